// One picture of the renderer from arbitrary input (graph size, zero lines,
// samples), and what must hold of any picture: colours only where they may
// be, every segment's start pixel where the trace rule puts it, nothing of a
// trace outside the box its points span. Out-of-surface writes are caught by
// AddressSanitizer in the sanitizer build.
#pragma once

#include <test_support/trace_rule.h>
#include <QImage>

#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <DrawThread.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace stress {

constexpr int kMaxGraph = 4096;

struct PictureInput {
    int width = 0, height = 0;
    int leftZero = 0, rightZero = 0;
    std::vector<short> samples = std::vector<short>(2048);
};

// For a byte-string fuzzer: sizes, zero lines, then samples (missing ones 0).
inline PictureInput PictureFromBytes(const std::uint8_t* data, std::size_t size)
{
    PictureInput in;
    auto take = [&](void* out, std::size_t n) {
        const std::size_t k = std::min(n, size);
        std::memset(out, 0, n);
        if (k)
            std::memcpy(out, data, k);
        data += k;
        size -= k;
    };
    std::uint16_t w, h;
    take(&w, 2);
    take(&h, 2);
    take(&in.leftZero, 4);
    take(&in.rightZero, 4);
    take(in.samples.data(), in.samples.size() * sizeof(short));
    in.width = w % (kMaxGraph + 1);
    in.height = h % (kMaxGraph + 1);
    return in;
}

struct Point {
    std::int64_t x, y;
    friend bool operator==(const Point&, const Point&) = default;
};

// The pen's path of one trace: the zero line at x = 0, then 512 points.
inline std::vector<Point> TracePath(const PictureInput& in, int first, int zero)
{
    std::vector<Point> path{{0, zero}};
    for (int i = first; i < 1024 - (first == 0 ? 1 : 0); i += 2)
        path.push_back({trace_rule::Column(i, in.width), trace_rule::Row(zero, in.samples[i], in.height)});
    return path;
}

// Draws `in` with `renderer` onto `box` and waits for the picture; "" if the
// picture is sound, else the first thing wrong with it.
inline std::string DrawAndCheck(DrawThread& renderer, TPaintBox* box, PictureInput& in)
{
    box->Width = in.width;
    box->Height = in.height;

    // The pen ends every picture on the right trace's last point, which has
    // x >= 0: a pen parked at INT_MIN shows when the picture is complete.
    TCanvas* canvas = box->Canvas;
    canvas->Lock();
    canvas->MoveTo(INT_MIN, INT_MIN);
    canvas->Unlock();
    // A hand-off to a renderer still finishing its last picture is dropped
    // by design: hand over only once it is asleep.
    if (!vcl::testing::RunUntil([&] { return static_cast<bool>(renderer.Suspended); }, 20000))
        return "the renderer never went back to sleep";
    renderer.Plot(box, in.leftZero, in.rightZero, in.samples.data());
    const bool drawn = vcl::testing::RunUntil(
        [&] {
            canvas->Lock();
            const bool moved = canvas->PenPos().x != INT_MIN;
            canvas->Unlock();
            return moved;
        },
        20000);
    if (!drawn)
        return "the picture was never finished";

    const QImage s = vcl::testing::Surface(box).convertToFormat(QImage::Format_RGB32);
    const int W = in.width, H = in.height;
    if (W == 0 || H == 0)
        return s.isNull() || s.width() * s.height() == 0 ? "" : "a surface for an empty graph";
    if (s.width() != W || s.height() != H)
        return "surface " + std::to_string(s.width()) + "x" + std::to_string(s.height());

    constexpr QRgb black = 0xFF000000, white = 0xFFFFFFFF, blue = 0xFF0000FF, green = 0xFF008000;
    const auto left = TracePath(in, 0, in.leftZero), right = TracePath(in, 1, in.rightZero);
    auto span = [](const std::vector<Point>& p) {
        std::array<std::int64_t, 4> b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        for (const Point& q : p) {
            b[0] = std::min(b[0], q.x);
            b[1] = std::min(b[1], q.y);
            b[2] = std::max(b[2], q.x);
            b[3] = std::max(b[3], q.y);
        }
        return b;
    };
    const auto lb = span(left), rb = span(right);
    auto within = [](const std::array<std::int64_t, 4>& b, int x, int y) {
        return x >= b[0] && y >= b[1] && x <= b[2] && y <= b[3];
    };

    for (int y = 0; y < H; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        for (int x = 0; x < W; ++x) {
            const QRgb c = row[x] | 0xFF000000;
            const bool frame = x == 0 || y == 0 || x == W - 1 || y == H - 1;
            const bool ok =
                c == (frame ? white : black) || (c == blue && within(lb, x, y)) || (c == green && within(rb, x, y));
            if (!ok)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(c & 0xFFFFFF);
        }
    }
    // Each segment draws its start pixel; the right trace is drawn last.
    auto starts = [&](const std::vector<Point>& p, bool mayBeCovered, const char* name) -> std::string {
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            if (p[k] == p[k + 1] || p[k].x < 0 || p[k].y < 0 || p[k].x >= W || p[k].y >= H)
                continue;
            const QRgb c = s.pixel(int(p[k].x), int(p[k].y)) | 0xFF000000;
            if (c != (std::string(name) == "left" ? blue : green) && !(mayBeCovered && c == green))
                return std::string(name) + " point " + std::to_string(k) + " missing";
        }
        return "";
    };
    if (auto why = starts(left, true, "left"); !why.empty())
        return why;
    return starts(right, false, "right");
}

}  // namespace stress
