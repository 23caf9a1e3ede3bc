// The stop signals delivered to this very process: what is recorded, who is
// woken, and what the signals do before and after a watch.
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tests/unit/support/ThreadSupport.h"
#include "platform/Platform.h"
#include "platform/signal/StopSignals.h"

namespace {

using testsupport::Wakes;

std::atomic<int> g_testHandlerRuns{0};
extern "C" void testHandler(int) { ++g_testHandlerRuns; }

void setAction(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void (*actionOf(int sig))(int) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
}

class StopSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Stop();  // its watch is the platform's while it runs
        // As a program started from a terminal finds them: a shell that
        // starts the suite in the background ignores SIGINT.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) setAction(s, SIG_DFL);
        plat::StopSignals::resetForTest();
    }
    void TearDown() override {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) setAction(s, SIG_DFL);
        plat::StopSignals::resetForTest();
    }
};

TEST_F(StopSignalsTest, EachSignalIsRecordedOnceWakesTheLoopAndGivesItsStatus) {
    struct Case {
        int sig;
        int status;
    };
    for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(strsignal(c.sig));
        plat::StopSignals::resetForTest();
        setAction(c.sig, testHandler);  // what the signal did before the watch
        g_testHandlerRuns = 0;
        Wakes wakes;
        {
            plat::StopSignals watch([&] { wakes.wake(); });
            ASSERT_TRUE(watch.ok()) << watch.error();
            EXPECT_EQ(plat::StopSignals::received(), 0);
            ASSERT_EQ(raise(c.sig), 0);
            EXPECT_TRUE(wakes.waitFor(1)) << "the loop was not woken";
            EXPECT_EQ(plat::StopSignals::received(), c.sig);
            EXPECT_EQ(plat::StopSignals::exitStatus(plat::StopSignals::received()), c.status);
            EXPECT_EQ(plat::StopSignals::requested(), c.status);
            // Another stop signal while the first is handled: woken again,
            // but the first one stays the reason.
            const int other = c.sig == SIGTERM ? SIGINT : SIGTERM;
            ASSERT_EQ(raise(other), 0);
            EXPECT_TRUE(wakes.waitFor(2));
            EXPECT_EQ(plat::StopSignals::received(), c.sig);
            EXPECT_EQ(g_testHandlerRuns, 0) << "the earlier action ran during the watch";
        }
        EXPECT_EQ(actionOf(c.sig), &testHandler) << "the earlier action was not given back";
        ASSERT_EQ(raise(c.sig), 0);
        EXPECT_EQ(g_testHandlerRuns, 1);
        EXPECT_EQ(wakes.count(), 2) << "woken after the watch ended";
        setAction(c.sig, SIG_DFL);
    }
}

// A stop that is no signal (the display went away) comes in the same way:
// it wakes the loop and gives its own status, and whichever stop came
// first stays the reason.
TEST_F(StopSignalsTest, AStopWithoutASignalWakesTheLoopAndTheFirstStopStaysTheReason) {
    struct Case {
        const char* what;
        bool signalFirst;
        int status;
        int received;
    };
    for (const Case& c :
         {Case{"the stop, then SIGTERM", false, 1, 0}, Case{"SIGTERM, then the stop", true, 128 + SIGTERM, SIGTERM}}) {
        SCOPED_TRACE(c.what);
        plat::StopSignals::resetForTest();
        Wakes wakes;
        {
            plat::StopSignals watch([&] { wakes.wake(); });
            ASSERT_TRUE(watch.ok()) << watch.error();
            for (int step = 0; step < 2; ++step) {
                if ((step == 0) == c.signalFirst) {
                    ASSERT_EQ(raise(SIGTERM), 0);
                } else {
                    plat::StopSignals::requestStop(1);
                }
                EXPECT_TRUE(wakes.waitFor(step + 1)) << "the loop was not woken";
                EXPECT_EQ(plat::StopSignals::requested(), c.status) << "after step " << step;
            }
            EXPECT_EQ(plat::StopSignals::received(), c.received);
        }
        setAction(SIGTERM, SIG_DFL);
    }
}

TEST_F(StopSignalsTest, ASecondWatchIsRefusedAndTheFirstKeepsWatching) {
    Wakes wakes;
    plat::StopSignals first([&] { wakes.wake(); });
    ASSERT_TRUE(first.ok()) << first.error();
    {
        plat::StopSignals second([] {});
        EXPECT_FALSE(second.ok());
        EXPECT_NE(second.error().find("already caught"), std::string::npos) << second.error();
    }
    EXPECT_NE(actionOf(SIGTERM), SIG_DFL) << "the refused watch gave the signal away";
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(wakes.waitFor(1));
    EXPECT_EQ(plat::StopSignals::received(), SIGTERM);
}

TEST_F(StopSignalsTest, AnIgnoredHangupStaysIgnored) {
    setAction(SIGHUP, SIG_IGN);  // as nohup starts a program
    Wakes wakes;
    {
        plat::StopSignals watch([&] { wakes.wake(); });
        ASSERT_TRUE(watch.ok()) << watch.error();
        EXPECT_EQ(actionOf(SIGHUP), SIG_IGN);
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_EQ(plat::StopSignals::received(), 0);
        ASSERT_EQ(raise(SIGINT), 0);  // the others are still caught
        EXPECT_TRUE(wakes.waitFor(1));
        EXPECT_EQ(plat::StopSignals::received(), SIGINT);
    }
    EXPECT_EQ(actionOf(SIGHUP), SIG_IGN);
}

TEST_F(StopSignalsTest, ASignalBeforeTheWatchStillWakesTheLoopOnce) {
    Wakes first;
    {
        plat::StopSignals watch([&] { first.wake(); });
        ASSERT_TRUE(watch.ok());
    }
    // Recorded by nobody's watch: as if it came between two watches.
    setAction(SIGTERM, SIG_DFL);
    {
        plat::StopSignals watch([&] { first.wake(); });
        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_TRUE(first.waitFor(1));
    }
    Wakes second;
    plat::StopSignals watch([&] { second.wake(); });
    ASSERT_TRUE(watch.ok());
    EXPECT_TRUE(second.waitFor(1)) << "a watch made after the signal did not wake its loop";
    EXPECT_EQ(plat::StopSignals::received(), SIGTERM);
}

}  // namespace

namespace {

// In a child process, so this process keeps its own SIGPIPE action: writes
// to a pipe whose reader is closed, and exits 0 if the write failed with
// EPIPE.
int WriteToABrokenPipe(bool ignoreFirst) {
    const pid_t child = fork();
    if (child == 0) {
        setAction(SIGPIPE, SIG_DFL);
        if (ignoreFirst) plat::IgnoreBrokenPipes();
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        close(fds[0]);
        const ssize_t n = write(fds[1], "x", 1);
        _exit(n < 0 && errno == EPIPE ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(BrokenPipes, AWriteWithoutAReaderFailsWithEpipeInsteadOfEndingTheProcess) {
    const int before = WriteToABrokenPipe(false);
    ASSERT_TRUE(WIFSIGNALED(before)) << "the default action should end a writer";
    EXPECT_EQ(WTERMSIG(before), SIGPIPE);
    const int after = WriteToABrokenPipe(true);
    ASSERT_TRUE(WIFEXITED(after)) << "ended by signal " << (WIFSIGNALED(after) ? WTERMSIG(after) : 0);
    EXPECT_EQ(WEXITSTATUS(after), 0) << "the write did not fail with EPIPE";
}

}  // namespace
