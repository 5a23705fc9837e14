// The resize rule's marker rescale at the figures the window shows, the same
// on every target.
#include "MarkerRescale.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int kGraphTop = 8;

TEST(MarkerRescale, KeepsTheStoredMarkersAtTheStoredHeightAndScalesThemToAnother)
{
    EXPECT_EQ(RescaledTop(39, kGraphTop, 177, 177), 39);
    EXPECT_EQ(RescaledTop(143, kGraphTop, 177, 177), 143);
    EXPECT_EQ(RescaledTop(39, kGraphTop, 177, 200), 43);
    EXPECT_EQ(RescaledTop(143, kGraphTop, 177, 200), 160);
}

TEST(MarkerRescale, TruncatesEachTimeSoThereAndBackLosesAPixel)
{
    const int grown = RescaledTop(39, kGraphTop, 177, 200);
    EXPECT_EQ(grown, 43);
    EXPECT_EQ(RescaledTop(grown, kGraphTop, 200, 177), 38);
}

// (Top − 8) / 177 × 177 + 8 comes out just below Top for these, and only
// these, of the markers on the graph.
TEST(MarkerRescale, AnUnchangedHeightMovesExactlyTheDriftSetUpAPixel)
{
    std::set<int> moved;
    for (int top = kGraphTop; top <= kGraphTop + 177; ++top) {
        const int after = RescaledTop(top, kGraphTop, 177, 177);
        if (after != top) {
            EXPECT_EQ(after, top - 1) << "Top " << top;
            moved.insert(top);
        }
    }
    EXPECT_EQ(moved, (std::set<int>{57, 64, 106, 117, 120, 128}));
}

TEST(MarkerRescale, AGraphThatHadNoHeightLeavesTheMarkerWhereItIs)
{
    EXPECT_EQ(RescaledTop(100, kGraphTop, 0, 177), 100);
}

}  // namespace
