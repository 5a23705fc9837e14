// The window resized over and over while blocks complete back to back and
// the renderer draws: the graph, the markers and the pictures keep up, and
// nothing races (this suite also runs under ThreadSanitizer).
#include "double_window.h"
#include "pictures.h"
#include "stress.h"

#include <atomic>
#include <thread>

namespace {

TEST_F(DoubleWindowTest, ResizeStormWhileDrawing)
{
    const int resizes = stress::Rounds(1500, 300);
    auto rng = stress::SeededRng("resize storm");
    stress::Watchdog dog(30);

    frmMain->Show();
    ASSERT_TRUE(vcl::testing::RunUntil([] { return wd::queued() == 1; }));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread feeder([&] {
        std::vector<std::int16_t> block(2048);
        std::mt19937_64 local(42);
        while (!stop.load()) {
            for (auto& s : block)
                s = static_cast<std::int16_t>(local());
            if (CompleteBlock(block))
                ++blocks;
        }
    });

    for (int n = 0; n < resizes; ++n) {
        dog.Step("resize " + std::to_string(n));
        const int w = stress::Uniform(rng, 0, 1300), h = stress::Uniform(rng, 0, 1000);
        if (stress::Uniform(rng, 0, 2) == 0)
            frmMain->Width = w;
        else if (stress::Uniform(rng, 0, 1) == 0)
            frmMain->Height = h;
        else
            frmMain->SetBounds(frmMain->Left, frmMain->Top, w, h);
        vcl::testing::RunFor(stress::Uniform(rng, 0, 2));
    }
    stop = true;
    feeder.join();
    EXPECT_GT(blocks.load(), 0);

    // After the storm, one more block is drawn at the window's last size,
    // about the markers' last places.
    const int w = 700, h = 420;
    frmMain->SetBounds(frmMain->Left, frmMain->Top, w, h);
    ASSERT_TRUE(vcl::testing::RunUntil([&] {
        return frmMain->pboxGraph->Width == frmMain->Width - 58 && frmMain->pboxGraph->Height == frmMain->Height - 86;
    }));
    TPaintBox* box = frmMain->pboxGraph;
    const int leftZero = frmMain->lblLeft->Top + frmMain->lblLeft->Height / 2 - 1;
    const int rightZero = frmMain->lblRight->Top + frmMain->lblRight->Height / 2 - 1;
    const auto steady = SteadyBlock(-5000, 7000);
    ASSERT_TRUE(CompleteBlock(steady));
    std::string why;
    EXPECT_TRUE(Matches(box, ExpectedSteadyPicture(box->Width, box->Height, leftZero, rightZero, -5000, 7000), why))
        << why << " (graph " << box->Width << "x" << box->Height << ")";
    std::fprintf(stderr, "resize storm: %d resizes, %ld blocks\n", resizes, blocks.load());
}

}  // namespace
