#pragma once

#include "core/Clock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"
#include "voice/ModelStore.h"

#include <QList>

#include <QPair>
#include <gtest/gtest.h>

#include <memory>

#include <ostream>

namespace tavelo {

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const ModelStatus& status, std::ostream* out)
{
    static const char* const kinds[] = { "downloading", "paused", "failed", "notDownloaded", "ready" };
    *out << kinds[int(status.kind)] << '(' << status.done << ", " << status.total << ", "
         << status.bytesPerSecond << ", \"" << status.message.toStdString() << "\")";
}

} // namespace tavelo

namespace tavelo::test {

// One file of a repository the test hub serves.
struct HubFile {
    QString path;
    QByteArray content;
};

// A fresh home and data folder, a loopback model hub and virtual time for each test; the settings
// live in a temporary folder set up once per test binary.
class ModelStoreTest : public ::testing::Test {
protected:
    ModelStoreTest();
    ~ModelStoreTest() override;

    std::unique_ptr<ModelStore> makeStore(int memoryGB = 16);

    // Serves `files` under the repository of `model` (ETag "\"<path>-v1\"") and their listing;
    // `extraEntries` are added to the listing as they stand.
    void serveRepository(
        const LocalModelEntry& model, const QList<HubFile>& files, const QByteArray& extraEntries = {});
    static QByteArray listingPath(const LocalModelEntry& model);
    static QByteArray filePath(const LocalModelEntry& model, const QString& path);
    // The bytes of a generated file: `size` bytes of a pattern seeded by `seed`.
    static QByteArray pattern(int size, int seed);

    // Runs the event loop until `done` holds (real time, for the loopback hub).
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    bool waitForStatus(ModelStore& store, const LocalModelEntry& model, ModelStatus::Kind kind);

    static const LocalModelEntry& model2B();
    static const LocalModelEntry& model4B();
    static const LocalModelEntry& model9B();
    static QByteArray readFile(const QString& path);

    TempHome home_;
    VirtualClock clock_;
    ScopedClock scopedClock_ { clock_ };
    LoopbackHttpServer hub_;
};

} // namespace tavelo::test
