// The renderer's point arithmetic in double against the same rule worked
// out in integers: x = i × width / 1024 rounded down, y = zero − sample ×
// height / 32768 truncated toward zero. Both must agree for every sample.
#include "TraceRule.h"

#include <test_support/trace_rule.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 1024;

// Every sample at one height and zero line; the first miss, if any.
std::string FirstMiss(int height, int zero)
{
    const double scaleY = VerticalScale(height);
    for (int sample = -32768; sample <= 32767; ++sample) {
        const int got = TraceY(zero, static_cast<short>(sample), scaleY);
        if (got != trace_rule::Row(zero, sample, height))
            return "height " + std::to_string(height) + ", zero " + std::to_string(zero) + ", sample " +
                   std::to_string(sample) + ": " + std::to_string(got);
    }
    return "";
}

TEST(TraceRule, EverySampleLandsOnTheRowTheIntegerRuleGives)
{
    // Every graph height up to a 4K screen's, the zero line moving about the
    // top of the graph so that the rows cross zero...
    for (int h = 1; h <= 2160; ++h)
        ASSERT_EQ(FirstMiss(h, h * 37 % 400 - 100), "");
    // ...and heights no screen holds, with zero lines on, beside and far off
    // the graph.
    for (const int h : {65535, 1 << 24, (1 << 24) + 1, 123456789, INT_MAX})
        for (const int zero : {0, 44, h / 2, -h, INT_MAX, INT_MIN})
            ASSERT_EQ(FirstMiss(h, zero), "");
}

TEST(TraceRule, EveryPointLandsOnTheColumnTheIntegerRuleGives)
{
    std::vector<int> widths;
    for (int w = 1; w <= 4096; ++w)
        widths.push_back(w);
    for (const int w : {1 << 24, (1 << 24) + 1, 123456789, INT_MAX})
        widths.push_back(w);
    for (const int w : widths) {
        const double stepX = HorizontalStep(w, kCount);
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(TraceX(i, stepX), trace_rule::Column(i, w)) << "width " << w << ", point " << i;
        }
    }
}

TEST(TraceRule, TheFiguresOfAGraph177High)
{
    const double scaleY = VerticalScale(177);
    EXPECT_EQ(TraceY(44, 16384, scaleY), -44);   // 44 − 88.5
    EXPECT_EQ(TraceY(44, -16384, scaleY), 132);  // 44 + 88.5
    EXPECT_EQ(TraceY(44, -32768, scaleY), 221);
}

}  // namespace
