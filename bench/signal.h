// The demo's test signal: sines of amplitude 6000 and 4500, 100 and 147
// frames long, interleaved left, right.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

inline std::vector<std::int16_t> TestBlock(int frames = 1024, double left = 6000, double right = 4500)
{
    std::vector<std::int16_t> v(2 * frames);
    const double pi = std::acos(-1.0);
    for (int n = 0; n < frames; ++n) {
        v[2 * n] = static_cast<std::int16_t>(std::lround(left * std::sin(2 * pi * n / 100.0)));
        v[2 * n + 1] = static_cast<std::int16_t>(std::lround(right * std::sin(2 * pi * n / 147.0)));
    }
    return v;
}
