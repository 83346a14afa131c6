#include "ModelTestEnvironment.h"

#include "automation/LocalModel.h"
#include "voice/ModelCatalog.h"
#include "voice/ModelFolders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tavelo::test {
namespace {

using Kind = ModelStatus::Kind;

void makeFile(const QString& path, int size = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

class ModelFoldersTest : public ModelStoreTest {
protected:
    ModelFolders folders_ { ModelFolders::defaultModelsRoot(), ModelFolders::defaultHubCacheRoot() };
    QString folder(const LocalModelEntry& model) const { return folders_.folder(model); }
    QString snapshots(const LocalModelEntry& model) const
    {
        return folders_.hubCacheFolder(model) + "/snapshots";
    }
};

TEST_F(ModelFoldersTest, FoldersFollowTheHomeAndDataFolders)
{
    EXPECT_EQ(folders_.modelsRoot(), home_.path() + "/.local/share/Tavelo/Models");
    EXPECT_EQ(folder(model4B()), home_.path() + "/.local/share/Tavelo/Models/unsloth--Qwen3.5-4B-GGUF");
    EXPECT_EQ(folders_.hubCacheFolder(model9B()),
        home_.path() + "/.cache/huggingface/hub/models--unsloth--Qwen3.5-9B-GGUF");
    EXPECT_EQ(folders_.incomingPath(model2B()),
        home_.path() + "/.local/share/Tavelo/Models/.incoming/unsloth--Qwen3.5-2B-GGUF.part");
}

TEST_F(ModelFoldersTest, StartupStatusesFromTheDisk)
{
    struct Case {
        const char* name;
        std::function<void()> make; // sets up the 4B model
        ModelStatus expected;
    };
    const LocalModelEntry& model = model4B();
    const QList<Case> cases {
        { "nothing", [] {}, ModelStatus::notDownloaded() },
        { ".complete alone", [&] { makeFile(folder(model) + "/.complete"); }, ModelStatus::ready() },
        { ".partial alone", [&] { makeFile(folder(model) + "/.partial"); },
            ModelStatus::paused(0, model.bytes) },
        { ".partial and .complete",
            [&] {
                makeFile(folder(model) + "/.partial");
                makeFile(folder(model) + "/.complete");
                makeFile(folder(model) + "/a.bin", 40);
            },
            ModelStatus::paused(40, model.bytes) },
        { "subfolder files not counted",
            [&] {
                makeFile(folder(model) + "/.partial");
                makeFile(folder(model) + "/config.json", 10);
                makeFile(folder(model) + "/weights/part.bin", 1000);
            },
            ModelStatus::paused(10, model.bytes) },
        { "hub cache with config.json and safetensors",
            [&] {
                makeFile(snapshots(model) + "/abc123/config.json", 2);
                makeFile(snapshots(model) + "/abc123/model.safetensors", 2);
            },
            ModelStatus::ready() },
        { "hub cache without safetensors", [&] { makeFile(snapshots(model) + "/abc123/config.json", 2); },
            ModelStatus::notDownloaded() },
        { "hub cache without config.json",
            [&] { makeFile(snapshots(model) + "/abc123/model.safetensors", 2); },
            ModelStatus::notDownloaded() },
        { "hub cache safetensors only in a subfolder",
            [&] {
                makeFile(snapshots(model) + "/abc123/config.json", 2);
                makeFile(snapshots(model) + "/abc123/sub/model.safetensors", 2);
            },
            ModelStatus::notDownloaded() },
        { "hub cache with the Q4_K_M model file",
            [&] {
                makeFile(snapshots(model) + "/abc123/Qwen3.5-4B-Q4_K_M.gguf", 2);
                makeFile(snapshots(model) + "/abc123/mmproj-F16.gguf", 2);
            },
            ModelStatus::ready() },
        { "hub cache with only a projector or another quantisation",
            [&] {
                makeFile(snapshots(model) + "/abc123/Qwen3.5-4B-Q8_0.gguf", 2);
                makeFile(snapshots(model) + "/abc123/mmproj-F16.gguf", 2);
            },
            ModelStatus::notDownloaded() },
        { "hidden revision does not count",
            [&] {
                makeFile(snapshots(model) + "/.tmp/config.json", 2);
                makeFile(snapshots(model) + "/.tmp/model.safetensors", 2);
            },
            ModelStatus::notDownloaded() },
        { "any revision qualifies, whatever the listing order",
            [&] {
                makeFile(snapshots(model) + "/.aaa/note", 2);
                makeFile(snapshots(model) + "/0000-incomplete/config.json", 2);
                makeFile(snapshots(model) + "/ffff-complete/config.json", 2);
                makeFile(snapshots(model) + "/ffff-complete/model-00001.safetensors", 2);
            },
            ModelStatus::ready() },
    };
    for (const Case& c : cases) {
        QDir(folders_.modelsRoot()).removeRecursively();
        QDir(folders_.hubCacheRoot()).removeRecursively();
        c.make();
        const ModelStatusMap statuses = folders_.startupStatuses();
        EXPECT_EQ(statuses.size(), 3) << c.name;
        EXPECT_EQ(statuses.value(model.id), c.expected) << c.name;
        EXPECT_EQ(statuses.value(model2B().id), ModelStatus::notDownloaded()) << c.name;
    }
}

TEST_F(ModelFoldersTest, StoreStartsFromTheDiskAndEmptiesIncoming)
{
    makeFile(folder(model2B()) + "/.complete");
    makeFile(folder(model9B()) + "/.partial");
    makeFile(folder(model9B()) + "/config.json", 123);
    makeFile(folders_.incomingPath(model9B()), 500);
    const auto store = makeStore();
    EXPECT_EQ(store->statusOf(model2B().id), ModelStatus::ready());
    EXPECT_EQ(store->statusOf(model4B().id), ModelStatus::notDownloaded());
    EXPECT_EQ(store->statusOf(model9B().id), ModelStatus::paused(123, model9B().bytes));
    EXPECT_FALSE(QFileInfo::exists(folders_.incomingFolder()));
}

} // namespace
} // namespace tavelo::test

namespace tavelo::test {
namespace {

// The local planner reads the shared store through its catalogue seam.
TEST_F(ModelFoldersTest, TheSharedStoreIsTheLocalPlannersCatalogue)
{
    makeFile(folder(model9B()) + "/.complete");
    ModelStore& store = ModelStore::shared(); // first use in this binary: reads this test's home
    const LocalModelCatalog& catalog = store;
    EXPECT_EQ(catalog.catalog(), modelCatalog());
    EXPECT_TRUE(store.isReady(model9B().id));
    EXPECT_EQ(localModelInUse(catalog), model9B()); // the only ready model
    EXPECT_TRUE(isLocalModelReady(catalog));
    qputenv("TAVELO_LOCAL_MODEL", "2b");
    EXPECT_EQ(chosenLocalModel(catalog), model2B());
    EXPECT_FALSE(isLocalModelReady(catalog));
    qunsetenv("TAVELO_LOCAL_MODEL");
}

} // namespace
} // namespace tavelo::test
