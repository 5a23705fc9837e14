// The demo's test signal, as the harness's `play DIR demo` plays it: a sine
// on each channel, interleaved left, right.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct DemoSine {
    int amplitude;
    int period;  // frames
};
inline constexpr DemoSine kDemoLeft{6000, 100}, kDemoRight{4500, 147};

// How long a block of 1024 frames lasts at 44100 Hz: the time the
// renderer sleeps between pictures.
inline constexpr int kBlockPeriodUs = 1024 * 1000000 / 44100;

inline std::vector<std::int16_t> TestBlock(int frames = 1024)
{
    std::vector<std::int16_t> v(2 * frames);
    const double pi = std::acos(-1.0);
    auto sample = [&](DemoSine s, int n) {
        return static_cast<std::int16_t>(std::lround(s.amplitude * std::sin(2 * pi * n / s.period)));
    };
    for (int n = 0; n < frames; ++n) {
        v[2 * n] = sample(kDemoLeft, n);
        v[2 * n + 1] = sample(kDemoRight, n);
    }
    return v;
}
