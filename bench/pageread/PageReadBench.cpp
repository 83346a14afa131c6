// Reading speed of the demo browser on a large generated page: 20,000 elements, 400 candidate
// controls (some inside shadow roots) and 50 KB of text. Prints ms per readPage without and with a
// screenshot, and per scanSite.

#include "automation/browser/DemoBrowser.h"
#include "core/Clock.h"
#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <optional>

using namespace tavelo;

namespace {

// Builds an HTML page in memory, serves it over loopback, loads it into a browser window and
// averages the time of repeated reads and scans. The browser's operations are coroutines, so the
// await helpers spin a nested event loop until each one ends, which lets main run and time them
// like ordinary calls. Loading and one untimed read come before the measurements.
constexpr int sectionCount = 100;
constexpr int elementsPerSection = 200;
constexpr int shadowSections = 20;

// Starts at vocabulary entry section * 7 % 15 and cuts the text to exactly `length`, even inside a
// word: section 1 starts at "caption", and 20 characters give "caption team browser". A length of
// 0 gives empty text.
QByteArray words(int section, int length)
{
    static const char* vocabulary[] = { "fast", "export", "timeline", "record", "narrate", "share", "zoom",
        "caption", "team", "browser", "project", "window", "cursor", "voice", "render" };
    QByteArray text;
    for (int i = 0; text.size() < length; ++i) {
        text += vocabulary[(section * 7 + i) % 15];
        text += ' ';
    }
    return text.left(length);
}

// Each section: a heading, four controls (one of them inside a shadow root for the first
// sections), and nested filler elements carrying about 500 characters of text.
QByteArray generatedPage()
{
    QByteArray body = "<header style='position:sticky;top:0;height:56px;background:#fff'><nav>"
                      "<a href='/'>Home</a></nav></header>";
    for (int s = 0; s < sectionCount; ++s) {
        const QByteArray n = QByteArray::number(s);
        QByteArray section = "<section id=s" + n + "><h2>Section " + n + " " + words(s, 20) + "</h2>";
        int elements = 2;
        section += "<button>Action " + n + "</button>";
        section += "<a href='/page/" + n + "'>Read more " + n + "</a>";
        section += "<input placeholder='Field " + n + "'>";
        elements += 3;
        if (s < shadowSections) {
            section += "<div class=host data-n=" + n + "></div>";
            elements += 1 + 10; // the host and its shadow content
        } else {
            section += "<div role=tab tabindex=0>Tab " + n + "</div>";
            elements += 1;
        }
        int textLeft = 500;
        // Rows add three elements each, so the target can be overshot: a section without a host
        // goes from 6 to 201 in 65 rows. The first 20 rows use up the 500 characters, 25 at a
        // time, and later spans are empty.
        while (elements < elementsPerSection) {
            const int piece = textLeft > 0 ? 25 : 0;
            textLeft -= piece;
            section += "<div class=row><span>" + words(s + elements, piece) + "</span><i></i></div>";
            elements += 3;
        }
        body += section + "</section>";
    }
    // The script stands after the sections, so every host is already parsed when it runs.
    body += R"(<script>
      for (const host of document.querySelectorAll('.host')) {
        const root = host.attachShadow({mode: 'open'});
        root.innerHTML = '<div><span>Shadow part ' + host.dataset.n + '</span></div>' +
          '<button>Shadow action ' + host.dataset.n + '</button>' +
          '<div></div><div></div><div></div><div></div><div></div><p></p>';
      }
    </script>)";
    return "<!doctype html><html><head><meta charset=utf-8><title>Generated</title>"
           "<meta name=description content='A generated page for reading speed'>"
           "<style>body{margin:0;font:15px sans-serif} .row{display:inline}</style></head><body>"
        + body + "</body></html>";
}

template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto run = [](QCoro::Task<T> inner, std::optional<T>* out, QEventLoop* done) -> QCoro::Task<void> {
        out->emplace(co_await std::move(inner));
        done->quit();
    };
    auto running = run(std::move(task), &result, &loop);
    // A task that ends without suspending has called quit() before the loop starts, where it has
    // no effect; exec() would then never return.
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

void awaitVoid(QCoro::Task<void> task)
{
    // std::optional cannot hold void, so the task is wrapped in one that returns a bool.
    await([](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task)));
}

// Gives the mean, so `runs` must be at least 1: 20 runs in 500,000,000 ns make 25 ms.
template <typename Operation> double millisecondsPerRun(int runs, Operation operation)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i) {
        operation();
    }
    return timer.nsecsElapsed() / 1e6 / runs;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is constructed, so this must come first; a value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // WebEngine wants it before the application
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and becomes 1 run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    auto* server = new test::LoopbackHttpServer;
    server->serve("/generated", generatedPage());
    auto* browser = new DemoBrowser(false);
    browser->window()->show();
    awaitVoid(browser->loadPage(server->url(QStringLiteral("/generated"))));

    const PageState first = await(browser->readPage(true));
    // getElementsByTagName does not enter shadow roots, so this count leaves their contents out.
    const QVariant count = await(
        browser->runScript(QStringLiteral("document.getElementsByTagName('*').length"), ScriptWorld::page));
    std::fprintf(stderr, "page: %d elements in the document, %lld controls read, %lld characters of text\n",
        count.toInt(), static_cast<long long>(first.elements.size()),
        static_cast<long long>(first.visibleText.size()));

    const double plain = millisecondsPerRun(runs, [&] { await(browser->readPage(false)); });
    const double withShot = millisecondsPerRun(runs, [&] { await(browser->readPage(true)); });
    const double scan = millisecondsPerRun(runs, [&] { await(browser->scanSite()); });
    std::printf("pageread_ms: %.1f ms\n", plain);
    std::printf("pageread_screenshot_ms: %.1f ms\n", withShot);
    std::printf("scansite_ms: %.1f ms\n", scan);

    // Both go while `app` still exists, since a widget must not outlive QApplication.
    delete browser;
    delete server;
    return 0;
}
