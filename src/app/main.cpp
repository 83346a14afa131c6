#include "app/AppModel.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/Updater.h"
#include "app/views/DesktopStage.h"
#include "app/views/MainWindow.h"
#include "automation/LocalModelLlama.h"
#include "capture/SoundServer.h"
#include "core/Fonts.h"
#include "editor/ExportJob.h"
#include "home/UrlOpener.h"
#include "kit/Theme.h"
#include "media/FfmpegLog.h"
#include "media/FrameCompositor.h"
#include "project/Project.h"
#include "voice/ModelStore.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

int main(int argc, char** argv)
{
    // Before any thread exists: every later connection to the sound server then names it, and
    // none of them changes the process's umask on the way (see SoundServer.h).
    tavelo::pinSoundServer();
    // FFmpeg and x264 speak through the media category from the start, not on the error output.
    tavelo::ffmpeg::sendLogToMediaCategory();
    // Recording needs X11 (XShm, XComposite, the window list): in a Wayland
    // session Qt would otherwise pick its Wayland platform, from which no other
    // program's window can be seen. Wayland stays the fallback, so that without
    // any X server the application still opens and says why.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    // WebEngine views (the auto demo's browser) need shared GL contexts, set
    // before the app exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The settings file (theme, selected model, sheet choices) is found through
    // these names, so they are set before anything reads a setting.
    QCoreApplication::setOrganizationName(QStringLiteral("Tavelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavelo"));
    QApplication app(argc, argv);
    // Matches the desktop entry that scripts/run installs, for the switcher's
    // name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavelo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/tavelo.svg")));
    app.setFont(tavelo::uiFont(13));
    tavelo::Theme::shared();
    tavelo::FrameCompositor::setRenderLogging(app.arguments().contains(QStringLiteral("--render")));

    // One copy per library: a second start shows the running window instead of opening the same
    // projects beside it.
    tavelo::SingleInstance instance(tavelo::projectsRoot());
    if (!instance.isPrimary()) return 0;

    int status = 0;
    {
        // The updater starts before the window shows; what it finds arrives through
        // the event loop, after the window listens.
        tavelo::Updater updater;
        updater.checkAtLaunch();

        tavelo::AppModel model;
        tavelo::DesktopUrlOpener urls;
        tavelo::MainWindow window(model, updater, tavelo::ModelStore::shared(), urls);
        tavelo::DesktopStage stage(model);
        window.restorePlacement(QSettings());
        window.show();
        QObject::connect(&instance, &tavelo::SingleInstance::activationRequested, &window, [&window] {
            // While a take runs the window stays out of the picture.
            if (window.isHidden()) return;
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.raise();
            window.activateWindow();
        });

        // Quit, and the session ending the process, end a take as Stop does before leaving.
        bool leaving = false;
        const auto leave = [&] {
            if (leaving) return;
            leaving = true;
            [](tavelo::AppModel& model, tavelo::MainWindow& window) -> QCoro::Task<void> {
                auto ending = model.endTakeBeforeQuit();
                co_await std::move(ending);
                window.close();
                QCoreApplication::quit();
            }(model, window);
        };
        QObject::connect(&window, &tavelo::MainWindow::quitRequested, leave);
        tavelo::QuitSignals signalled;
        QObject::connect(&signalled, &tavelo::QuitSignals::received, leave);

        status = app.exec();
        QSettings settings;
        window.savePlacement(settings);
        // Exports still running end here, while everything they draw with still stands.
        tavelo::ExportJob::cancelAllAndWait();
        // So does the local AI's answer under way: its threads would go on in the model runtime's
        // code while the process unloads it.
        tavelo::finishLocalModelWork();
    }
    // The model releases an open editor with deleteLater. Ending it here, while Qt still stands,
    // stops its preview's render thread, which would otherwise go on composing a frame while the
    // process's globals are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
