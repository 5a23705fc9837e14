// Bounded random pictures: graph sizes 0 to 4096, zero lines anywhere in the
// 32-bit range, any sample values.
#include "double_window.h"
#include "picture_check.h"
#include "stress.h"

#include <cmath>

namespace {

// One draw in four picks from the table, whose sizes sit at and around powers of two; the rest are
// uniform.
int GraphSize(std::mt19937_64& rng)
{
    static const int edges[] = {0, 1, 2, 3, 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 4095, 4096};
    // Uniform includes both ends, hence the minus one: 14 entries give indexes 0 to 13.
    if (stress::Uniform(rng, 0, 3) == 0)
        return edges[stress::Uniform(rng, 0, int(std::size(edges)) - 1)];
    return stress::Uniform(rng, 0, stress::kMaxGraph);
}

int ZeroLine(std::mt19937_64& rng, int h)
{
    switch (stress::Uniform(rng, 0, 4)) {
    case 0: return stress::Uniform(rng, INT_MIN, INT_MAX);
    case 1:
        // Offsets point inward from each limit, so neither sum can overflow int.
        return stress::Uniform(rng, 0, 1) ? INT_MIN + stress::Uniform(rng, 0, 70000)
                                          : INT_MAX - stress::Uniform(rng, 0, 70000);
    case 2: return stress::Uniform(rng, -2 * h - 2, 3 * h + 2);
    // Takes draws 3 and 4, so two in five zero lines fall on the graph or just past its edge; h =
    // 0 still leaves the valid range -1 to 0.
    default: return stress::Uniform(rng, -1, h);
    }
}

void FillSamples(std::mt19937_64& rng, std::vector<short>& s)
{
    // Mode, level and period are drawn once per call, so one shape fills the whole block.
    const int mode = stress::Uniform(rng, 0, 3);
    const int a = stress::Uniform(rng, -32768, 32767);
    const double period = stress::Uniform(rng, 2, 3000);
    for (std::size_t i = 0; i < s.size(); ++i) {
        switch (mode) {
        case 0: s[i] = static_cast<short>(stress::Uniform(rng, -32768, 32767)); break;
        case 1: s[i] = stress::Uniform(rng, 0, 1) ? 32767 : -32768; break;
        case 2: s[i] = static_cast<short>(a); break;
        // i / 2 gives both samples of a pair the same value, and the period counts pairs: period 4
        // yields 0, 32767, 0, -32767.
        default: s[i] = static_cast<short>(std::lround(32767 * std::sin(6.2831853 * double(i / 2) / period))); break;
        }
    }
}

TEST_F(DoubleWindowTest, AnyGraphSizeZeroLinesAndSamplesDrawASoundPicture)
{
    const int inputs = stress::Rounds(500, 120);
    auto rng = stress::SeededRng("random pictures");
    stress::Watchdog dog(60);
    DrawThread renderer(true, 1024);
    stress::PictureInput in;
    for (int n = 0; n < inputs; ++n) {
        in.width = GraphSize(rng);
        in.height = GraphSize(rng);
        // Needs the height drawn above, since two of ZeroLine's ranges scale with it.
        in.leftZero = ZeroLine(rng, in.height);
        in.rightZero = ZeroLine(rng, in.height);
        FillSamples(rng, in.samples);
        dog.Step("picture " + std::to_string(n));
        // One renderer draws every input, so each picture follows one of unrelated size.
        const std::string why = stress::DrawAndCheck(renderer, frmMain->pboxGraph, in);
        ASSERT_EQ(why, "") << "input " << n << ": graph " << in.width << "x" << in.height << ", zero lines "
                           << in.leftZero << " and " << in.rightZero;
    }
    std::fprintf(stderr, "random pictures: %d\n", inputs);
}

}  // namespace
