// Pictures drawn by the renderer, read back pixel by pixel from the graph's
// surface, against the trace rule worked out here in integers.
#include <test_support/case_name.h>
#include "fixture.h"
#include "pictures.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct Steady {
    const char* name;
    int w, h, leftZero, rightZero, left, right;
};

const Steady kSteady[] = {
    {"ZerosAreTwoFlatLines", 512, 177, 44, 148, 0, 0},
    {"HalfScaleBelowTruncatesTowardZero", 512, 177, 44, 148, -16384, 0},
    {"LevelsAboveAndBelowTheGraphLeaveOnlyTheStrokes", 512, 177, 44, 148, 16384, -32768},
    {"QuarterScaleOnATallerGraph", 300, 200, 100, 150, 8192, -4096},
    {"NarrowAndShort", 37, 179, 60, 61, 32767, -32768},
    {"WideAndTall", 1000, 600, 5, 590, -100, 100},
    {"OnePixel", 1, 1, 0, 0, 0, 0},
    {"ZeroLinesFarOutside", 200, 180, -2000000000, 2000000000, 1, -1},
};

void PrintTo(const Steady& c, std::ostream* os)
{
    *os << c.name;
}

class SteadyPictureTest : public MainWindowTest, public ::testing::WithParamInterface<Steady> {};

TEST_P(SteadyPictureTest, MatchesTheTraceRule)
{
    const Steady& c = GetParam();
    CreateForms();
    TPaintBox* box = frmMain->pboxGraph;
    box->Width = c.w;
    box->Height = c.h;

    auto block = SteadyBlock(static_cast<std::int16_t>(c.left), static_cast<std::int16_t>(c.right));
    DrawThread thread(true, 1024);
    thread.Plot(box, c.leftZero, c.rightZero, block.data());

    std::string why;
    EXPECT_TRUE(Matches(box, ExpectedSteadyPicture(c.w, c.h, c.leftZero, c.rightZero, c.left, c.right), why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Renderer, SteadyPictureTest, ::testing::ValuesIn(kSteady), CaseName());

TEST_F(MainWindowTest, EveryPointOfBothTracesLiesWhereTheRulePutsIt)
{
    CreateForms();
    TPaintBox* box = frmMain->pboxGraph;
    for (const int w : {512, 333}) {
        SCOPED_TRACE(w);
        box->Width = w;
        box->Height = 177;
        // Left trace within rows 11..77, right within 123..173: they never cross.
        std::vector<std::int16_t> block(2048);
        for (int k = 0; k < 1024; ++k) {
            block[2 * k] = static_cast<std::int16_t>((k * 37 % 201 - 100) * 60);
            block[2 * k + 1] = static_cast<std::int16_t>((k * 53 % 181 - 90) * 50);
        }
        DrawThread thread(true, 1024);
        thread.Plot(box, 44, 148, block.data());

        // Each point starts a segment, so it is drawn; the last one is not.
        std::string why;
        const bool drawn = vcl::testing::RunUntil(
            [&] {
                const QImage s = Normalised(vcl::testing::Surface(box));
                if (s.width() != w)
                    return false;
                for (int i = 0; i < 1022; ++i) {
                    const bool left = i % 2 == 0;
                    const int x = trace_rule::Column(i, w);
                    const int y = Row(left ? 44 : 148, block[i], 177);
                    if (s.pixel(x, y) != (left ? kBlue : kGreen)) {
                        why = "point " + std::to_string(i) + " at " + std::to_string(x) + "," + std::to_string(y);
                        return false;
                    }
                }
                return true;
            },
            3000);
        EXPECT_TRUE(drawn) << why;
    }
}

TEST_F(MainWindowTest, APictureThatFailsLeavesTheGraphUnlocked)
{
    CreateForms();
    TPaintBox* box = frmMain->pboxGraph;
    box->Width = 1000000000;  // far wider than any surface can be
    box->Height = 1;
    auto block = SteadyBlock(0, 0);
    {
        DrawThread failing(true, 1024);
        failing.Plot(box, 44, 148, block.data());
        ASSERT_TRUE(vcl::testing::RunUntil([&] { return static_cast<bool>(failing.Finished); }, 3000));
        EXPECT_TRUE(failing.FatalException());
    }
    // The window's own painting takes the same lock, so it must be free.
    ASSERT_TRUE(box->Canvas->TryLock());
    box->Canvas->Unlock();

    box->Width = 512;
    box->Height = 177;
    DrawThread next(true, 1024);
    next.Plot(box, 44, 148, block.data());
    std::string why;
    EXPECT_TRUE(Matches(box, ExpectedSteadyPicture(512, 177, 44, 148, 0, 0), why)) << why;
}

// Its hand-off fields hold a block, but no Plot woke it: the stop request
// and the destructor's one wake-up end it without a picture.
TEST_F(MainWindowTest, ARendererStoppedBeforeAnyBlockNeverDraws)
{
    CreateForms();
    std::vector<short> block(2 * 1024, 1000);
    auto thread = std::make_unique<DrawThread>(true, 1024);
    DrawThreadProbe::handOff(*thread, frmMain->pboxGraph, block.data());
    thread->Terminate();
    thread.reset();
    EXPECT_TRUE(NeverDrawn(frmMain->pboxGraph));
}

TEST_F(MainWindowTest, ARendererStoppedWhileAsleepDrawsNoFurtherPicture)
{
    CreateForms();
    TPaintBox* box = frmMain->pboxGraph;
    auto block = SteadyBlock(0, 0);
    auto thread = std::make_unique<DrawThread>(true, 1024);
    thread->Plot(box, 44, 148, block.data());
    std::string why;
    const QImage first = ExpectedSteadyPicture(512, 177, 44, 148, 0, 0);
    ASSERT_TRUE(Matches(box, first, why)) << why;

    // Were another picture drawn on the way out, it would show these levels.
    const auto other = SteadyBlock(-8192, 8192);
    std::copy(other.begin(), other.end(), block.begin());
    thread->Terminate();
    thread.reset();
    EXPECT_EQ(FirstDifference(Normalised(vcl::testing::Surface(box)), first), "");
}

}  // namespace
