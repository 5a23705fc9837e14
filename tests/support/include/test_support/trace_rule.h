// The trace rule in exact integers, independent of the program's doubles:
// a sample's row and a point's column on a graph of the given size.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace trace_rule {

// trunc(zero − sample × height / 32768), saturated to int as the renderer's
// conversion is. C++'s division truncates toward zero, as the rule does.
constexpr int Row(int zero, int sample, int height)
{
    const std::int64_t exact = (std::int64_t{zero} * 32768 - std::int64_t{sample} * height) / 32768;
    return static_cast<int>(std::clamp<std::int64_t>(exact, INT_MIN, INT_MAX));
}

// i × width / 1024, rounded down.
constexpr int Column(int i, int width)
{
    return static_cast<int>(std::int64_t{i} * width / 1024);
}

}  // namespace trace_rule
