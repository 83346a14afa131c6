// Sends one tour line request to the chat-completions planner against a loopback service whose
// reply carries a narration of MEGABYTES, and prints how long the request took to end (with its
// line or its error), the process's peak memory and the longest time the GUI thread went without
// turning its event loop. The service runs on its own thread, as a remote one would.
//
//   bench_plannerreply [MEGABYTES]   (default 100)

#include "ProcessStatus.h"
#include "automation/OpenAICompatiblePlanner.h"
#include "automation/PlannerFailure.h"
#include "automation/TourWriting.h"
#include "support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <future>
#include <iostream>

namespace {

// The body: a chat answer whose content is prose, sentence after sentence, one line each.
const QByteArray bodyStart = "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"";
const QByteArray bodyEnd = "\"}}]}";
const QByteArray sentence = "Send every invoice in one click and see who paid at a glance.\\n";

QByteArray bodyPiece(qint64 size, qint64 offset, qint64 length)
{
    QByteArray piece;
    piece.reserve(length);
    for (qint64 at = offset; at < offset + length;) {
        if (at < bodyStart.size()) {
            const qint64 n = std::min(bodyStart.size() - at, offset + length - at);
            piece += bodyStart.mid(at, n);
            at += n;
        } else if (at >= size - bodyEnd.size()) {
            const qint64 from = at - (size - bodyEnd.size());
            const qint64 n = std::min(bodyEnd.size() - from, offset + length - at);
            piece += bodyEnd.mid(from, n);
            at += n;
        } else {
            const qint64 from = (at - bodyStart.size()) % sentence.size();
            const qint64 n
                = std::min({ sentence.size() - from, offset + length - at, size - bodyEnd.size() - at });
            piece += sentence.mid(from, n);
            at += n;
        }
    }
    return piece;
}

QCoro::Task<void> askOnce(tavelo::DemoPlanner& planner, QString* line, QString* failure, QEventLoop* done)
{
    tavelo::PlannerFailures failures;
    try {
        auto writing = tavelo::writeTourLine(planner, tavelo::TourLineKind::sectionLine,
            QStringLiteral("Acme sends invoices."), std::nullopt, {}, {}, failures);
        *line = co_await std::move(writing);
    } catch (const std::exception& error) {
        *failure = QString::fromUtf8(error.what());
    }
    if (failures.lastError) *failure = failures.lastError->message();
    done->quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    // Whole sentences between the JSON's start and end.
    const qint64 size = bodyStart.size() + bodyEnd.size()
        + std::max<qint64>(1, (megabytes * 1'000'000) / sentence.size()) * sentence.size();

    std::promise<QString> address;
    QThread serviceThread;
    QObject::connect(&serviceThread, &QThread::started, [&address, size] {
        auto* service = new tavelo::test::LoopbackHttpServer;
        QObject::connect(
            QThread::currentThread(), &QThread::finished, service, [service] { delete service; });
        service->route("/v1/chat/completions", [size](const tavelo::test::HttpRequest&) {
            tavelo::test::HttpResponse response;
            response.headers = { { "Content-Type", "application/json" } };
            response.bodySize = size;
            response.bodySource
                = [size](qint64 offset, qint64 length) { return bodyPiece(size, offset, length); };
            return response;
        });
        address.set_value(QString::fromLatin1(service->origin()) + QStringLiteral("/v1"));
    });
    serviceThread.start();
    const QString base = address.get_future().get();

    tavelo::OpenAICompatiblePlanner planner(QString(), base, QStringLiteral("bench"), false);
    QString line;
    QString failure;
    QEventLoop done;

    // The GUI thread's pulse: a timer that should fire every 5 ms.
    QElapsedTimer pulse;
    qint64 longestStallMs = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(
        &beat, &QTimer::timeout, [&] { longestStallMs = std::max(longestStallMs, pulse.restart()); });

    const qint64 baselineKB = statusKilobytes("VmRSS");
    QElapsedTimer timer;
    timer.start();
    pulse.start();
    beat.start();
    // Started from the loop, so that its end always finds the loop running.
    QTimer::singleShot(0, [&] { askOnce(planner, &line, &failure, &done); });
    done.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A stall that lasted until the end is seen by no beat.
    longestStallMs = std::max(longestStallMs, pulse.elapsed());
    beat.stop();
    const qint64 peakKB = statusKilobytes("VmHWM");
    serviceThread.quit();
    serviceThread.wait();

    std::cout << "plannerreply_size: " << size / 1'000'000 << " MB\n";
    std::cout << "plannerreply_outcome: "
              << (failure.isEmpty() ? "line of " + std::to_string(line.size()) + " characters"
                                    : failure.toStdString())
              << "\n";
    std::cout << "plannerreply_seconds: " << seconds << " s\n";
    std::cout << "plannerreply_peak_rss: " << peakKB / 1024 << " MB\n";
    std::cout << "plannerreply_memory_growth: " << (peakKB - baselineKB) / 1024 << " MB\n";
    std::cout << "plannerreply_longest_gui_stall: " << longestStallMs << " ms" << std::endl;
    return 0;
}
