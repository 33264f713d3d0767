// Ctrl-C (SIGINT, SIGTERM, SIGHUP) during a run: the first asks the run to stop and is
// remembered; a second ends the process as the signal would have.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/std_streams.h"

namespace {

TEST(StopOnInterruptDeathTest, TheFirstSignalStopsTheRunAndASecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int second : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(ok::SignalName(second));
        EXPECT_EXIT(
            {
                std::atomic<bool> stop{false};
                ok::StopOnInterrupt(&stop);
                if (ok::InterruptSignal() != 0) ::_exit(2);
                ::raise(SIGTERM);
                if (!stop.load() || ok::InterruptSignal() != SIGTERM) ::_exit(3);
                ::raise(second);
                ::_exit(4);  // still running: the second signal was caught as well
            },
            ::testing::KilledBySignal(second), "");
    }
    EXPECT_EQ(ok::SignalName(SIGINT), "SIGINT");
    EXPECT_EQ(ok::SignalName(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
