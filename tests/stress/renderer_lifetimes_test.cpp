// Renderer lifetimes with hand-offs, stop requests and deletion at random
// moments against each other: every deletion must end the thread, and no
// picture may leave the graph locked.
#include "double_window.h"
#include "stress.h"

#include <DrawThread.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void SleepUs(int us)
{
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

TEST_F(DoubleWindowTest, EveryRendererLifetimeEnds)
{
    const int lifetimes = stress::Rounds(2000, 300);
    auto rng = stress::SeededRng("renderer lifetimes");
    stress::Watchdog dog(10);
    TPaintBox* box = frmMain->pboxGraph;

    std::vector<std::vector<short>> blocks(4, std::vector<short>(2048));
    for (auto& b : blocks)
        for (auto& s : b)
            s = static_cast<short>(stress::Uniform(rng, -32768, 32767));

    long slowestDeleteUs = 0;
    for (int n = 0; n < lifetimes; ++n) {
        dog.Step("renderer lifetime " + std::to_string(n));
        // Every choice is drawn up front so the feeder needs no shared state.
        const int plots = stress::Uniform(rng, 0, 6);
        std::vector<int> gaps(plots);
        std::vector<int> which(plots);
        for (int k = 0; k < plots; ++k) {
            gaps[k] = stress::Uniform(rng, 0, 3) == 0 ? 0 : stress::Uniform(rng, 0, 400);
            which[k] = stress::Uniform(rng, 0, 3);
        }
        const int beforeStop = stress::Uniform(rng, 0, 1200);
        const int beforeDelete = stress::Uniform(rng, 0, 3) == 0 ? 0 : stress::Uniform(rng, 0, 600);
        const bool stopFirst = stress::Uniform(rng, 0, 3) != 0;  // else the destructor alone stops it
        const bool feederDoneFirst = stress::Uniform(rng, 0, 1) == 0;
        const int leftZero = stress::Uniform(rng, -50, 230), rightZero = stress::Uniform(rng, -50, 230);

        auto* renderer = new DrawThread(true, 1024);
        // The capture thread's side: hand-offs until the stop has reset the
        // device, some of them after the stop request.
        std::thread feeder([&] {
            for (int k = 0; k < plots; ++k) {
                SleepUs(gaps[k]);
                renderer->Plot(box, leftZero, rightZero, blocks[which[k]].data());
            }
        });
        if (feederDoneFirst)
            feeder.join();
        SleepUs(beforeStop);
        if (stopFirst)
            renderer->Terminate();
        if (!feederDoneFirst)
            feeder.join();
        SleepUs(beforeDelete);

        const auto t0 = Clock::now();
        delete renderer;
        const long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        slowestDeleteUs = std::max(slowestDeleteUs, us);
        ASSERT_LT(us, 1'000'000) << "deleting renderer " << n << " took " << us << " us";

        // A renderer that ended mid-picture must not have kept the lock the
        // window's own painting takes.
        ASSERT_TRUE(box->Canvas->TryLock()) << "graph left locked after lifetime " << n;
        box->Canvas->Unlock();

        if (n % 16 == 0)
            vcl::testing::RunFor(0);
    }
    std::fprintf(stderr, "renderer lifetimes: %d, slowest delete %ld us\n", lifetimes, slowestDeleteUs);
}

}  // namespace
