#include "autodemo/AutoDemoRunner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavelo {
namespace {

TEST(RunnerStateTest, ANewRunnerIsIdle)
{
    AutoDemoRunner runner;
    EXPECT_FALSE(runner.isRunning());
    EXPECT_TRUE(runner.status().isEmpty());
    EXPECT_TRUE(runner.logLines().isEmpty());
    EXPECT_FALSE(runner.stopRequested());
    EXPECT_EQ(runner.browser(), nullptr);
    EXPECT_TRUE(runner.preview().isNull());
    EXPECT_FALSE(runner.watching());
    EXPECT_TRUE(runner.subject().isEmpty());
    // The published fields are readable by name, as views bind them.
    EXPECT_EQ(runner.property("isRunning").toBool(), false);
    EXPECT_TRUE(runner.property("log").isValid());
    EXPECT_TRUE(runner.property("preview").isValid());
}

TEST(RunnerStateTest, PlainLinesSetTheStatusAndOtherLinesDoNot)
{
    AutoDemoRunner runner;
    QSignalSpy statusSpy(&runner, &AutoDemoRunner::statusChanged);
    QSignalSpy logSpy(&runner, &AutoDemoRunner::logChanged);

    runner.log("Reading example.com…");
    runner.logDetail("Model ready in 3s");
    runner.logProblem("Couldn't find \"Save\"");
    runner.log("Planning the steps…");

    const QList<AutoDemoLogLine> lines = runner.logLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].text, "Reading example.com…");
    EXPECT_FALSE(lines[1].isError);
    EXPECT_TRUE(lines[2].isError);
    EXPECT_EQ(runner.status(), "Planning the steps…");
    EXPECT_EQ(statusSpy.count(), 2);
    EXPECT_EQ(logSpy.count(), 4);
    // Every line has an identity of its own.
    EXPECT_NE(lines[0].id, lines[3].id);
    EXPECT_FALSE(lines[0].id.isNull());
}

} // namespace
} // namespace tavelo
