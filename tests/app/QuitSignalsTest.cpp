#include "app/QuitSignals.h"
#include "support/AwaitTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace tavelo;
using namespace tavelo::test;

namespace {

void elsewhere(int) { }

// Fault: SIGTERM (the session logging out) or SIGINT ended the application where it stood.
TEST(QuitSignals, TermAndIntArriveAsASignalAndTheOldHandlersComeBack)
{
    for (const int number : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(number);
        struct sigaction before = {};
        before.sa_handler = elsewhere;
        sigemptyset(&before.sa_mask);
        ASSERT_EQ(sigaction(number, &before, nullptr), 0);
        {
            QuitSignals quit;
            QSignalSpy received(&quit, &QuitSignals::received);
            ASSERT_EQ(raise(number), 0);
            ASSERT_TRUE(spinUntil([&] { return received.count() == 1; }));
            EXPECT_EQ(received.front().front().toInt(), number);
            // Each one is told, a second as the first.
            ASSERT_EQ(raise(number), 0);
            EXPECT_TRUE(spinUntil([&] { return received.count() == 2; }));
        }
        struct sigaction after = {};
        ASSERT_EQ(sigaction(number, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, &elsewhere);
        signal(number, SIG_DFL);
    }
}

} // namespace
