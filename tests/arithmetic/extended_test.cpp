// The extended format in integers, against the x87's own long double where
// there is one, and against values worked out by hand everywhere.
#include "Extended.h"
#include "MarkerRescale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// ±significand × 2^exponent, for messages.
std::string Show(const Extended& x)
{
    std::string shown = x.Negative() ? "-" : "+";
    shown += std::to_string(x.Significand());
    shown += 'p';
    shown += std::to_string(x.Exponent());
    return shown;
}

struct Case {
    const char* name;
    Extended got;
    bool negative;
    std::uint64_t significand;
    int exponent;
};

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

Extended TwoTo64()
{
    return Extended(1 << 30) * Extended(1 << 30) * Extended(1 << 4);
}

// n × 2^-90, exactly.
Extended TwoToMinus90(int n)
{
    const Extended twoTo30(1 << 30);
    return Extended(n) / twoTo30 / twoTo30 / twoTo30;
}

TEST(Extended, RoundsEachOperationToNearestWithTiesToEven)
{
    const Case cases[] = {
        {"one", Extended(1), false, kTop, -63},
        {"minusIntMin", Extended(-2147483647 - 1), true, kTop, -32},
        {"zeroIsPositive", Extended(0), false, 0, 0},
        // 1/7 = 0.001001…: the first bit dropped is 0, so it rounds down;
        // 1/3 = 0.0101… drops a 1 with more behind it, so it rounds up.
        {"oneSeventhDown", Extended(1) / Extended(7), false, 0x9249249249249249u, -66},
        {"oneThirdUp", Extended(1) / Extended(3), false, 0xAAAAAAAAAAAAAAABu, -65},
        {"negativeQuotient", Extended(-2) / Extended(3), true, 0xAAAAAAAAAAAAAAABu, -64},
        // 2^64 + 1 lies halfway between neighbours 2 apart and goes to the
        // even one below; 2^64 + 3 to the even one above.
        {"tieToEvenDown", TwoTo64() + Extended(1), false, kTop, 1},
        {"tieToEvenUp", TwoTo64() + Extended(3), false, kTop + 2, 1},
        // 2^64 − 1 + 1/2 is a tie that rounds up out of the significand.
        {"carryOut", TwoTo64() + Extended(-1) + Extended(1) / Extended(2), false, kTop, 1},
        {"exactCancellation", Extended(5) / Extended(7) + Extended(-5) / Extended(7), false, 0, 0},
        // Just past a halfway point by a part far below the kept bits: that
        // part alone decides the direction, in a sum and in a difference.
        {"sumJustPastHalfway", Extended(8) + TwoToMinus90((1 << 29) + 1), false, kTop + 1, -60},
        {"differenceJustPastHalfway", Extended(8) + TwoToMinus90(-((1 << 28) + 1)), false, 0xFFFFFFFFFFFFFFFFu, -61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.Negative(), c.negative) << Show(c.got);
        EXPECT_EQ(c.got.Significand(), c.significand) << Show(c.got);
        EXPECT_EQ(c.got.Exponent(), c.exponent) << Show(c.got);
    }
}

TEST(Extended, TruncatesTowardZeroAndSaturatesAtTheIntRange)
{
    EXPECT_EQ((Extended(7) / Extended(2)).Truncated(), 3);
    EXPECT_EQ((Extended(-7) / Extended(2)).Truncated(), -3);
    EXPECT_EQ((Extended(1) / Extended(3)).Truncated(), 0);
    EXPECT_EQ((Extended(-1) / Extended(3)).Truncated(), 0);
    EXPECT_EQ(Extended(2147483647).Truncated(), 2147483647);
    EXPECT_EQ(Extended(-2147483647 - 1).Truncated(), -2147483647 - 1);
    EXPECT_EQ((Extended(2147483647) * Extended(2)).Truncated(), 2147483647);
    EXPECT_EQ((Extended(-2147483647) * Extended(2)).Truncated(), -2147483647 - 1);
}

#if defined(__x86_64__) && LDBL_MANT_DIG == 64

// The x87 register as stored: 64-bit significand with its integer bit, then
// sign and 15-bit biased exponent.
bool Same(const Extended& x, long double y)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &y, sizeof bytes);
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    const bool negative = (signAndExponent & 0x8000) != 0;
    if (significand == 0)
        return x.Significand() == 0 && x.Negative() == negative;
    const int exponent = (signAndExponent & 0x7FFF) - 16383 - 63;
    return x.Negative() == negative && x.Significand() == significand && x.Exponent() == exponent;
}

// Every marker Top from 0 to 1000 on the graph at Top 8, and every old and
// new graph height from 177 to 1000: each of the three steps, bit for bit,
// and the marker's new Top.
TEST(Extended, MatchesTheX87InEveryStepOfEveryRescale)
{
    constexpr int kGraphTop = 8;
    constexpr int kFirstTop = 0, kLastTop = 1000, kLow = 177, kHigh = 1000;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> firstMiss(threads);
    std::vector<long long> compared(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            long long count = 0;  // kept here: neighbouring counters would share a cache line
            for (int top = kFirstTop + static_cast<int>(t); top <= kLastTop; top += static_cast<int>(threads)) {
                for (int from = kLow; from <= kHigh; ++from) {
                    const Extended q = Extended(top - kGraphTop) / Extended(from);
                    const long double xq = static_cast<long double>(top - kGraphTop) / from;
                    bool same = Same(q, xq);
                    for (int to = kLow; to <= kHigh && same; ++to) {
                        const Extended p = q * Extended(to);
                        const Extended s = p + Extended(kGraphTop);
                        const long double xp = xq * to;
                        const long double xs = xp + kGraphTop;
                        const int newTop = RescaledTop(top, kGraphTop, from, to);
                        same = Same(p, xp) && Same(s, xs) && newTop == static_cast<int>(xs);
                        ++count;
                        if (!same)
                            firstMiss[t] = "Top " + std::to_string(top) + ", " + std::to_string(from) + " to " +
                                           std::to_string(to) + ": " + Show(s) + " gives " + std::to_string(newTop) +
                                           ", the x87 " + std::to_string(static_cast<int>(xs));
                    }
                    if (!same && firstMiss[t].empty())
                        firstMiss[t] = "Top " + std::to_string(top) + " over " + std::to_string(from) + ": " + Show(q);
                    if (!same)
                        break;
                }
                if (!firstMiss[t].empty())
                    break;
            }
            compared[t] = count;
        });
    }
    for (auto& w : workers)
        w.join();
    long long total = 0;
    for (unsigned t = 0; t < threads; ++t) {
        EXPECT_EQ(firstMiss[t], "");
        total += compared[t];
    }
    const long long heights = kHigh - kLow + 1;
    EXPECT_EQ(total, (kLastTop - kFirstTop + 1) * heights * heights);
}

#endif

}  // namespace
