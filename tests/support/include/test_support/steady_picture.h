// The graph's whole picture for a block of steady levels, by the trace rule
// in exact integers: what the program's tests find on the surface and the
// end-to-end tests on the screen.
#pragma once

#include <test_support/colours.h>
#include <test_support/trace_rule.h>

#include <QImage>

namespace trace_rule {

namespace detail {

inline void Put(QImage& img, int x, int y, QRgb c)
{
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        img.setPixel(x, y, c);
}

// One channel on a graph at most 1024 wide: a vertical stroke at x = 0 from
// the zero line to the level, then a horizontal line to the last point, its
// end pixel left out.
inline void SteadyTrace(QImage& img, int zero, int level, int lastIndex, QRgb c)
{
    const int y = Row(zero, level, img.height());
    for (int r = zero; r != y; r += (y > zero ? 1 : -1))
        Put(img, 0, r, c);
    const int xLast = Column(lastIndex, img.width());
    for (int x = 0; x < xLast; ++x)
        Put(img, x, y, c);
}

}  // namespace detail

// The white frame, and every left sample `left` and every right one `right`
// about their zero lines.
inline QImage ExpectedSteadyPicture(int w, int h, int leftZero, int rightZero, int left, int right)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colours::kBlack);
    for (int x = 0; x < w; ++x) {
        detail::Put(img, x, 0, colours::kWhite);
        detail::Put(img, x, h - 1, colours::kWhite);
    }
    for (int y = 0; y < h; ++y) {
        detail::Put(img, 0, y, colours::kWhite);
        detail::Put(img, w - 1, y, colours::kWhite);
    }
    detail::SteadyTrace(img, leftZero, left, 1022, colours::kBlue);
    detail::SteadyTrace(img, rightZero, right, 1023, colours::kGreen);
    return img;
}

}  // namespace trace_rule
