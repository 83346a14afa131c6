#include "core/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString projectsRootPath()
{
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty()) movies = QDir::homePath();
    return movies + QStringLiteral("/Tavelo");
}

} // namespace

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
    const QString root = projectsRootPath();
    layout->addWidget(new QLabel(root));
    auto* list = new QListWidget;
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    list->addItems(folders);
    layout->addWidget(list);
    window.show();
    return app.exec();
}
