#include "core/Fonts.h"
#include "kit/Theme.h"
#include "media/FrameCompositor.h"
#include "project/Project.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    // Recording needs X11 (XShm, XComposite, the window list): in a Wayland session Qt would
    // otherwise pick its Wayland platform, from which no other program's window can be seen. Wayland
    // stays the fallback, so that without any X server the application still opens and says why.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    // WebEngine views (the auto demo's browser) need shared GL contexts, set before the app exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The settings file (theme, selected model, sheet choices) is found through these names, so
    // they are set before anything reads a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavelo"));
    QApplication app(argc, argv);
    app.setFont(tavelo::uiFont(13));
    tavelo::Theme::shared();
    tavelo::FrameCompositor::setRenderLogging(app.arguments().contains(QStringLiteral("--render")));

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
