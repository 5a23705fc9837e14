#include <test_support/watchdog.h>

#include <vcl/vcl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts pictures; suspends itself after each, as a renderer does. A round
// does not finish before `allowedRounds` lets it, so a test can hold one
// open for as long as it needs, however slowly it runs itself.
class Worker : public TThread {
public:
    explicit Worker(int workMicros = 0) : TThread(true), work_(workMicros) {}
    ~Worker() override
    {
        allowedRounds = std::numeric_limits<int>::max();  // a held round must not keep the thread
        StopAndWait();
    }
    std::atomic<int> executes{0}, rounds{0};
    std::atomic<bool> inRound{false};
    std::atomic<int> allowedRounds{std::numeric_limits<int>::max()};

protected:
    void Execute() override
    {
        ++executes;
        while (!Terminated) {
            inRound = true;
            if (work_)
                std::this_thread::sleep_for(std::chrono::microseconds(work_));
            while (rounds.load() >= allowedRounds.load())
                std::this_thread::sleep_for(100us);
            ++rounds;
            inRound = false;
            Suspend();
        }
    }

private:
    int work_;
};

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(TThread, CreatedSuspendedRunsOnlyAfterResume)
{
    WithWatchdog(30, [] {
        Worker w;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(w.executes.load(), 0);
        EXPECT_TRUE(w.Suspended);
        w.Resume();
        ASSERT_TRUE(WaitFor([&] { return w.rounds.load() == 1; }));
        EXPECT_EQ(w.executes.load(), 1);
        ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(w.Suspended); }));
        w.Resume();  // wakes the suspended thread for one more round
        ASSERT_TRUE(WaitFor([&] { return w.rounds.load() == 2; }));
    });
}

TEST(TThread, ResumeOfARunningThreadIsLost)
{
    WithWatchdog(30, [] {
        Worker w;
        w.allowedRounds = 0;  // the first round stays open until both Resumes are in
        w.Resume();
        ASSERT_TRUE(WaitFor([&] { return w.inRound.load(); }));
        EXPECT_FALSE(w.Suspended);
        w.Resume();  // lands while the round runs
        w.Resume();
        w.allowedRounds = 1;
        // A kept Resume would start a second round, held open for good, and
        // the thread would never go to sleep.
        ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(w.Suspended); }))
            << "a Resume of the running thread was kept";
        EXPECT_EQ(w.rounds.load(), 1);
        EXPECT_FALSE(w.inRound.load());
    });
}

TEST(TThread, EveryResumeOfASleepingThreadWakesIt)
{
    // Each Resume comes as soon as the thread is seen asleep, often while it
    // is still on its way into the wait: a lost wake-up hangs the hand-offs.
    WithWatchdog(60, [] {
        Worker w;
        const auto stopAt = std::chrono::steady_clock::now() + 2s;
        int handOffs = 0;
        while (handOffs < 20000 && std::chrono::steady_clock::now() < stopAt) {
            while (!w.Suspended || w.rounds.load() < handOffs)
                std::this_thread::yield();
            w.Resume();
            ++handOffs;
            ASSERT_TRUE(WaitFor([&] { return w.rounds.load() == handOffs; })) << "hand-off " << handOffs << " was lost";
        }
        EXPECT_GT(handOffs, 100);
    });
}

TEST(TThread, StopBeforeFirstWakeSkipsExecute)
{
    WithWatchdog(30, [] {
        {
            Worker w;
            w.Terminate();
            w.Resume();
            ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(w.Finished); }));
            EXPECT_EQ(w.executes.load(), 0);
        }
        auto* w = new Worker;
        w->Terminate();
        delete w;  // never resumed: the destructor's wake-up ends it
        auto* v = new Worker;
        delete v;
    });
}

TEST(TThread, TerminateWhileAsleepThenDeleteDrawsNothingMore)
{
    WithWatchdog(30, [] {
        Worker w;
        w.Resume();
        ASSERT_TRUE(WaitFor([&] { return w.rounds.load() == 1; }));
        w.Terminate();
        EXPECT_TRUE(w.Terminated);
        w.StopAndWait();
        w.StopAndWait();  // idempotent
        EXPECT_EQ(w.rounds.load(), 1);
        EXPECT_TRUE(w.Finished);
        EXPECT_FALSE(w.Suspended);
    });
}

TEST(TThread, DeleteAlwaysEndsTheThreadWhateverTheInterleaving)
{
    // Terminate, Resume and the destructor race the thread's own Suspend;
    // every lifetime must end. The watchdog turns a lost wake-up into a failure.
    WithWatchdog(60, [] {
        std::mt19937 rng(777);
        const auto stopAt = std::chrono::steady_clock::now() + 2s;
        int lifetimes = 0;
        while (lifetimes < 5000 && std::chrono::steady_clock::now() < stopAt) {
            auto* w = new Worker(rng() % 3 == 0 ? 20 : 0);
            const unsigned plan = rng();
            const bool stopFirst = (plan & 8) && !(plan & 1) && !(plan & 4);
            if (stopFirst)
                w->Terminate();
            if (plan & 1)
                w->Resume();
            if (plan & 2)
                std::this_thread::yield();
            if (plan & 4)
                w->Resume();
            if (plan & 8)
                w->Terminate();
            if (plan & 16)
                std::this_thread::sleep_for(std::chrono::microseconds(plan % 50));
            if (plan & 32)
                w->Resume();
            if (plan & 64) {
                w->StopAndWait();
                ASSERT_TRUE(w->Finished);
                if (stopFirst) {
                    ASSERT_EQ(w->executes.load(), 0);
                }
            }
            delete w;
            ++lifetimes;
        }
    });
}

class Thrower : public TThread {
public:
    Thrower() : TThread(true) {}
    ~Thrower() override { StopAndWait(); }

protected:
    void Execute() override { throw std::runtime_error("picture failed"); }
};

TEST(TThread, ExceptionInExecuteEndsThreadAndIsKept)
{
    WithWatchdog(30, [] {
        Thrower t;
        EXPECT_FALSE(t.FatalException());
        t.Resume();
        ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(t.Finished); }));
        std::exception_ptr e = t.FatalException();
        ASSERT_TRUE(e);
        try {
            std::rethrow_exception(e);
        } catch (const std::runtime_error& ex) {
            EXPECT_STREQ(ex.what(), "picture failed");
        }
    });
}

}  // namespace
