// ProcessBlock with the hand-off, per block: the time the program's
// callback takes for one completed block, on the device's own thread, with
// the renderer asleep when the block comes (as at 43 blocks a second), for
// the argument's microseconds: a millisecond, and a block period. The
// device is the scripted wave-input double; the window is the program's own.
#include <benchmark/benchmark.h>

#include <vcl/testing.h>
#include <vcl/vcl.h>
#include <winmm/double.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>

#include <about.h>
#include <frmMainUnit.h>

#include "hooks.h"
#include "signal.h"

namespace wd = wavein_double;

namespace {

void BM_ProcessBlock(benchmark::State& state)
{
    vcl::testing::EnsureApplication();
    wd::reset();
    Application->CreateForm(&frmMain);
    Application->CreateForm(&AboutBox);
    hooks::graphCanvas = frmMain->pboxGraph->Canvas;
    const std::vector<std::int16_t> block = TestBlock();
    for (auto _ : state) {
        const std::uint64_t n = hooks::blockCount.load(), pictures = hooks::pictureCount.load();
        if (!wd::complete(block)) {
            state.SkipWithError("no block queued");
            break;
        }
        const hooks::Block& b = hooks::blocks[n % hooks::Capacity];
        state.SetIterationTime((b.returned - b.done) * 1e-9);
        // Let the picture finish and the window show it before the next block.
        const std::int64_t give_up = hooks::NowNs() + 2000000000;
        while (hooks::pictureCount.load() < pictures + 1 && hooks::NowNs() < give_up)
            std::this_thread::yield();
        if (hooks::pictureCount.load() < pictures + 1) {
            state.SkipWithError("the renderer drew no picture of the block");
            break;
        }
        // ... and go back to sleep: a block handed off before that is
        // dropped, by design.
        std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
        QCoreApplication::processEvents();
    }
    state.counters["pictures"] = double(hooks::pictureCount.load());
    vcl::testing::DestroyAllForms();
    wd::reset();
}

// The floor under the hand-off: waking a sleeping thread at all. The
// renderer's own thread class, asleep in Suspend as the renderer is between
// blocks, woken by Resume; only the Resume call is timed, which is what the
// device's thread pays. After the argument's microseconds asleep: a
// millisecond, and a block period, which on some virtual machines is
// long enough for the sleeper's processor to come back cold and costly to
// wake. The sleeper's own processor time a wake-up, from its return from
// the wait to its next, is counted beside it: what the renderer pays.
class Sleeper : public TThread {
public:
    Sleeper() : TThread(true) {}
    ~Sleeper() override { StopAndWait(); }
    std::atomic<int> wakes{0};
    std::atomic<clockid_t> clock{};

protected:
    void Execute() override
    {
        clockid_t own;
        pthread_getcpuclockid(pthread_self(), &own);
        clock = own;
        while (!Terminated) {
            ++wakes;
            Suspend();
        }
    }
};

void BM_WakeSleepingThread(benchmark::State& state)
{
    Sleeper sleeper;
    sleeper.Resume();
    std::int64_t sleeperNs = 0, last = -1;
    for (auto _ : state) {
        while (!sleeper.Suspended)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
        // Well into its wait by now: its time so far includes the last cycle's.
        const std::int64_t now = hooks::ClockNs(sleeper.clock.load());
        if (last >= 0)
            sleeperNs += now - last;
        last = now;
        const int wakes = sleeper.wakes.load();
        const std::int64_t t0 = hooks::NowNs();
        sleeper.Resume();
        state.SetIterationTime((hooks::NowNs() - t0) * 1e-9);
        while (sleeper.wakes.load() == wakes)
            std::this_thread::yield();
    }
    if (state.iterations() > 1)
        state.counters["sleeper_us"] = double(sleeperNs) / 1000.0 / double(state.iterations() - 1);
}

}  // namespace

BENCHMARK(BM_WakeSleepingThread)->Arg(1000)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WakeSleepingThread)->Arg(kBlockPeriodUs)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// One block per iteration with a pause between: a fixed count keeps it short.
BENCHMARK(BM_ProcessBlock)->Arg(1000)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlock)->Arg(kBlockPeriodUs)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
