// Ctrl-C (SIGINT, SIGTERM, SIGHUP) during a run: the first asks the run to stop and is
// remembered; a second ends the process as the signal would have. At a password prompt it ends the
// program with the terminal's echo put back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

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

// A child process whose controlling terminal is a new pseudo-terminal; it asks for a password there
// and exits 0 when it read "secret". The parent holds the terminal's other side.
struct PromptChild {
    int master = -1;
    pid_t pid = -1;

    PromptChild() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        const std::string slave = ::ptsname(master);
        pid = ::fork();
        if (pid != 0) return;
        ::setsid();
        const int tty = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal now
        if (tty < 0) ::_exit(10);
        std::string line;
        try {
            if (!ok::ReadLineFromTerminalWithoutEcho("Password: ", 100, line)) ::_exit(11);
        } catch (...) {
            ::_exit(12);
        }
        ::_exit(line == "secret" ? 0 : 13);
    }
    ~PromptChild() {
        if (master >= 0) ::close(master);
    }
    bool Echoing() const {
        termios t{};
        return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    // Waits until the prompt has turned echo off; false when it never does.
    bool Prompting() const {
        for (int waited = 0; waited < 5000; ++waited) {
            if (!Echoing()) return true;
            ::usleep(1000);
        }
        return false;
    }
    int Wait() const {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

TEST(PasswordPrompt, ReadsWithoutEchoAndAnInterruptLeavesTheEchoOn) {
    {
        PromptChild child;
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(child.Prompting());
        ASSERT_EQ(::write(child.master, "secret\n", 7), 7);
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(child.Echoing());
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(ok::SignalName(signal));
        PromptChild child;
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(child.Prompting());
        ::kill(child.pid, signal);
        const int status = child.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended by the signal, as without a prompt";
        EXPECT_TRUE(child.Echoing()) << "the terminal is left without echo";
    }
}

}  // namespace
