// Closing the window at random moments while real-time blocks arrive from a
// private sound server (about 43 a second): the stop always completes.
#include <gtest/gtest.h>

#include <test_support/sound.h>
#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <frmMainUnit.h>
#include <startup.h>

#include "frame_drawn.h"
#include "stress.h"

#include <chrono>

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;

TEST(CloseWhileStreaming, TheStopAlwaysCompletes)
{
    const int closes = stress::Rounds(40, 12);
    auto rng = stress::SeededRng("close while streaming");
    stress::Watchdog dog(20);

    SoundServer server;
    ASSERT_EQ(server.error(), "");
    SoundClient client(server);
    std::vector<std::int16_t> second(44100 * 2);
    for (std::size_t i = 0; i < second.size(); i += 2) {
        second[i] = static_cast<std::int16_t>((i / 2) % 200 * 100 - 10000);
        second[i + 1] = 6000;
    }
    auto player = server.play(second, 600);

    vcl::testing::EnsureApplication();
    long slowestMs = 0;
    int beforeFirstBlock = 0;
    for (int n = 0; n < closes; ++n) {
        dog.Step("close " + std::to_string(n));
        StartUp();
        ASSERT_NE(frmMain, nullptr);
        frmMain->Show();
        if (stress::Uniform(rng, 0, 3) == 0) {
            // Closed before the first block is back, or while it is.
            ++beforeFirstBlock;
            vcl::testing::RunFor(stress::Uniform(rng, 0, 25));
        } else {
            ASSERT_TRUE(vcl::testing::RunUntil([] { return stress::FrameDrawn(frmMain->pboxGraph); }, 10000))
                << "close " << n << ": no picture from the sound server";
            // Any phase of the 23.2 ms block period, a few periods in.
            vcl::testing::RunFor(stress::Uniform(rng, 0, 120));
        }
        const auto t0 = Clock::now();
        vcl::testing::DestroyAllForms();
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        slowestMs = std::max(slowestMs, ms);
        // A hang, not a slow machine: a stop takes a few block periods.
        EXPECT_LE(ms, 5000) << "close " << n << " took " << ms << " ms";
    }
    std::fprintf(stderr, "close while streaming: %d closes (%d before the first picture), slowest %ld ms\n", closes,
                 beforeFirstBlock, slowestMs);
}

}  // namespace
