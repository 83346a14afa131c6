#include "core/Fonts.h"
#include "project/Project.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavelo"));
    QApplication app(argc, argv);
    app.setFont(tavelo::uiFont(13));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavelo"));
    window.setMinimumSize(1120, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(tavelo::projectsRoot()));
    auto* list = new QListWidget;
    for (const tavelo::Project& project : tavelo::listProjects())
        list->addItem(QFileInfo(project.folder).fileName());
    layout->addWidget(list);
    window.show();
    return app.exec();
}
