// The trace rule worked out in integers, as whole expected pictures, and
// ways to compare them with what a graph shows.
#pragma once

#include <test_support/colours.h>
#include <test_support/steady_picture.h>
#include <test_support/trace_rule.h>

#include <QImage>

#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <cstdint>
#include <string>
#include <vector>

// A block of 1024 stereo frames with every left sample `left` and every
// right sample `right`.
inline std::vector<std::int16_t> SteadyBlock(std::int16_t left, std::int16_t right)
{
    // 1024 frames of two samples make 2048 values, interleaved with the left one first, so the
    // loop steps by two.
    std::vector<std::int16_t> block(2048);
    for (std::size_t i = 0; i < block.size(); i += 2) {
        block[i] = left;
        block[i + 1] = right;
    }
    return block;
}

using colours::kBlack;
using colours::kBlue;
using colours::kGreen;
using colours::kWhite;

using trace_rule::Row;

using trace_rule::ExpectedSteadyPicture;

// One pixel format for every surface, so that pixel values can be compared directly with an
// expected picture.
inline QImage Normalised(const QImage& img)
{
    return img.convertToFormat(QImage::Format_RGB32);
}

// Empty when the pictures agree; otherwise the size of `got`, or the first differing pixel, row by
// row from the top.
inline std::string FirstDifference(const QImage& got, const QImage& want)
{
    // Sizes come first because the loops run over the bounds of `want` and would read outside a
    // smaller `got`.
    if (got.size() != want.size())
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height());
    // Only the pixels of `got` have their alpha forced to opaque, so `want` must be opaque
    // already.
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) | 0xFF000000) != want.pixel(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

// Compares afresh on each poll until the graph agrees or the time runs out; `why` then holds the
// last difference, or nothing on success.
inline bool Matches(TPaintBox* box, const QImage& want, std::string& why, int timeoutMs = 3000)
{
    const bool ok = vcl::testing::RunUntil(
        [&] {
            why = FirstDifference(Normalised(vcl::testing::Surface(box)), want);
            return why.empty();
        },
        timeoutMs);
    return ok;
}

// A single pure white pixel, whatever its alpha, counts as a picture; a null surface has no pixels
// and gives true.
inline bool NeverDrawn(TPaintBox* box)
{
    const QImage s = vcl::testing::Surface(box);
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if ((s.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                return false;
    return true;
}
