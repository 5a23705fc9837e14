// Where the renderer puts a block's samples on the graph. Each step is exact
// in double for every graph size and zero line in the int range: with 1024
// samples stepX is width / 2^10 and scaleY is height / 2^15, so every product
// and difference below needs at most 47 of the 53 significant bits.
#pragma once

#include <limits>

// Full scale of a 16-bit sample: 2^-15.
inline constexpr float kSampleScale = 0.000030517578125f;

inline double VerticalScale(int clientHeight)
{
    return static_cast<double>(clientHeight) * kSampleScale;
}

inline double HorizontalStep(int clientWidth, int sampleCount)
{
    return static_cast<double>(clientWidth) / sampleCount;
}

// trunc toward zero, saturated to the int range: zero lines anywhere in the
// 32-bit range must not overflow the conversion; such points are off the
// graph and clipped either way.
inline int TruncToInt(double v)
{
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    if (!(v > lo))
        return std::numeric_limits<int>::min();
    if (!(v < hi))
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

inline int TraceX(int i, double stepX)
{
    return TruncToInt(i * stepX);
}

inline int TraceY(int zero, short sample, double scaleY)
{
    return TruncToInt(zero - sample * scaleY);
}
