#include <test_support/case_name.h>
#include <test_support/colours.h>
#include <test_support/watchdog.h>

#include <vcl/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>
#include <utility>

namespace {

using vcl::testing::Snapshot;

using Pixels = std::set<std::pair<int, int>>;

using colours::kBlack;
using colours::kBlue;
using colours::kGreen;
using colours::kWhite;

// Textbook Bresenham with an error term, end pixel left out.
Pixels ReferenceLine(long long x0, long long y0, long long x1, long long y1, int w, int h)
{
    Pixels out;
    const long long dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    auto put = [&](long long x, long long y) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            out.insert({static_cast<int>(x), static_cast<int>(y)});
    };
    long long x = x0, y = y0;
    if (dx >= dy) {
        long long err = 2 * dy - dx;
        for (long long i = 0; i < dx; ++i, x += sx) {
            put(x, y);
            if (err > 0) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
        }
    } else {
        long long err = 2 * dx - dy;
        for (long long i = 0; i < dy; ++i, y += sy) {
            put(x, y);
            if (err > 0) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
        }
    }
    return out;
}

Pixels PixelsOf(const QImage& img, QRgb colour)
{
    Pixels out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour)
                out.insert({x, y});
    return out;
}

// The colours lines are drawn in: the usual few, or one of its own for each
// line, which after a few hundred is more than a surface of a byte a pixel
// holds, so that it widens in the middle of the pictures.
struct LineColourCase {
    const char* name;
    bool fresh;
};
const LineColourCase kLineColourCases[] = {{"UsualColours", false}, {"AColourALine", true}};

struct LineColours {
    bool fresh = false;
    int next = 0;
    std::set<TColor> used;
    // A line's pen, `usual` unless fresh; and its pixel as read back.
    std::pair<TColor, QRgb> Pick(TColor usual, QRgb usualRgb)
    {
        if (!fresh)
            return {usual, usualRgb};
        const int n = ++next;
        const int r = n * 37 % 256, g = n / 256 % 256, b = n % 256;  // distinct while n < 65536
        const TColor c = r | g << 8 | b << 16;
        used.insert(c);
        return {c, 0xFF000000u | std::uint32_t(r << 16 | g << 8 | b)};
    }
};

class CanvasProperties : public ::testing::TestWithParam<LineColourCase> {};
INSTANTIATE_TEST_SUITE_P(Lines, CanvasProperties, ::testing::ValuesIn(kLineColourCases), CaseName());

// Blackens the surface; the pen keeps its colour.
void Clear(TCanvas& c, int w, int h)
{
    const TColor pen = c.Pen->Color;
    c.Brush->Color = clBlack;
    c.Pen->Color = clBlack;
    c.Rectangle(0, 0, w, h);
    c.Pen->Color = pen;
}

TEST(CanvasRectangle, FramesInsideAndFillsWithBrush)
{
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 1}, {1, 4}, {7, 5}, {40, 23}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        TCanvas c(w, h);
        c.Brush->Color = clBlue;
        c.Pen->Color = clBlue;
        c.Rectangle(0, 0, w, h);  // unknown start state
        c.Brush->Color = clBlack;
        c.Pen->Color = clWhite;
        c.Rectangle(0, 0, w, h);
        const QImage img = Snapshot(c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                ASSERT_EQ(img.pixel(x, y), frame ? kWhite : kBlack) << x << "," << y;
            }
    }
}

// A model of the surface drawn pixel by pixel: rectangles by their
// definition, lines by the reference.
struct Model {
    QImage img;
    Model(int w, int h) : img(w, h, QImage::Format_RGB32) { img.fill(0); }
    void Put(long long x, long long y, QRgb c)
    {
        if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
            img.setPixel(static_cast<int>(x), static_cast<int>(y), c);
    }
    void Rect(long long l, long long t, long long r, long long b, QRgb pen, QRgb brush)
    {
        for (long long y = std::max(t, 0LL); y < std::min<long long>(b, img.height()); ++y)
            for (long long x = std::max(l, 0LL); x < std::min<long long>(r, img.width()); ++x)
                Put(x, y, (x == l || x == r - 1 || y == t || y == b - 1) ? pen : brush);
    }
    void Line(int x0, int y0, int x1, int y1, QRgb c)
    {
        for (auto [x, y] : ReferenceLine(x0, y0, x1, y1, img.width(), img.height()))
            Put(x, y, c);
    }
};

// A whole-surface rectangle drawn again redraws only the rows drawn over
// since; whatever came between, the surface must be what drawing every step
// in full gives.
TEST_P(CanvasProperties, RedrawnFramesMatchFullDrawingWhateverCameBetween)
{
    struct Colours {
        TColor pen, brush;
        QRgb penRgb, brushRgb;
    };
    const Colours colours[] = {
        {clWhite, clBlack, kWhite, kBlack}, {clBlue, clBlack, kBlue, kBlack}, {clWhite, clGreen, kWhite, kGreen}};
    std::mt19937 rng(7);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {40, 23}, {64, 64}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        LineColours lines;
        lines.fresh = GetParam().fresh;
        TCanvas c(w, h);
        Model m(w, h);
        Clear(c, w, h);
        m.Rect(0, 0, w, h, kBlack, kBlack);
        for (int step = 0; step < 1000; ++step) {
            const int kind = any(0, 9);
            if (kind <= 3) {  // a whole-surface frame, mostly the same one
                const Colours& k = colours[kind == 0 ? any(0, 2) : 0];
                const int l = kind == 1 ? -1 : 0, b = kind == 2 ? h + 2 : h;
                c.Pen->Color = k.pen;
                c.Brush->Color = k.brush;
                c.Rectangle(l, 0, w, b);
                m.Rect(l, 0, w, b, k.penRgb, k.brushRgb);
            } else if (kind == 4) {  // part of the surface
                const int l = any(-3, w), t = any(-3, h), r = l + any(1, w), b = t + any(1, h);
                c.Pen->Color = clGreen;
                c.Brush->Color = clBlue;
                c.Rectangle(l, t, r, b);
                m.Rect(l, t, r, b, kGreen, kBlue);
            } else {  // lines, some running off the surface
                const int x0 = any(-5, w + 5), y0 = any(-5, h + 5), x1 = any(-5, w + 5), y1 = any(-5, h + 5);
                const auto [pen, rgb] = lines.Pick(kind % 2 ? clBlue : clGreen, kind % 2 ? kBlue : kGreen);
                c.Pen->Color = pen;
                c.MoveTo(x0, y0);
                c.LineTo(x1, y1);
                m.Line(x0, y0, x1, y1, rgb);
            }
            ASSERT_EQ(Snapshot(c), m.img) << "step " << step << ", kind " << kind;
        }
        if (lines.fresh) {
            EXPECT_GT(lines.used.size(), 300u);  // so the surface widened
        }
    }
}

TEST(CanvasRectangle, ReportsTheRowsThatChangedSinceTheLastTake)
{
    TCanvas c(20, 10);
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(0, 10));  // a new surface: all of it
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(0, 0));
    c.Pen->Color = clWhite;
    c.Brush->Color = clBlack;
    c.Rectangle(0, 0, 20, 10);
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(0, 10));
    c.Pen->Color = clBlue;
    c.MoveTo(2, 7);
    c.LineTo(9, 4);
    c.MoveTo(0, 5);
    c.LineTo(5, 5);
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(4, 8));
    c.MoveTo(3, 2);
    c.LineTo(30, 2);  // runs off the surface
    c.Pen->Color = clWhite;
    c.Rectangle(0, 0, 20, 10);  // the same frame: the rows drawn over since it are redrawn
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(2, 8));
    c.Brush->Color = clGreen;
    c.Rectangle(0, 0, 20, 10);  // another fill: all of it
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(0, 10));
    c.Rectangle(0, 0, 20, 10);  // nothing drawn over: nothing changes
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(0, 0));
    c.MoveTo(0, -5);
    c.LineTo(5, -1);  // above the surface
    c.Rectangle(4, 8, 6, 30);
    EXPECT_EQ(c.TakeChangedRows(), std::make_pair(8, 10));
}

// When the canvas says it knows every change pixel by pixel, every pixel
// that differs from the last take is among them, and its lines' pixels,
// laid down in the order given in their colours, end as the surface holds
// them; a picture's usual steps (the same frame again, then lines) keep it
// so.
TEST_P(CanvasProperties, ChangedPixelsHoldEveryChange)
{
    std::mt19937 rng(11);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {40, 23}, {64, 64}, {1100, 4}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        LineColours lines;
        lines.fresh = GetParam().fresh;
        TCanvas c(w, h);
        TCanvas::Changes changes;
        bool exact = true;
        c.TakeChangedRows(&changes, &exact);
        EXPECT_FALSE(exact);  // a new surface: all of it
        QImage last = Snapshot(c);
        int exactTakes = 0, pictures = 0;
        for (int step = 0; step < 1000; ++step) {
            const int kind = any(0, 11);
            if (kind <= 3) {  // a picture's frame, mostly the same one
                c.Pen->Color = kind == 0 ? clBlue : clWhite;
                c.Brush->Color = clBlack;
                c.Rectangle(kind == 1 ? -1 : 0, 0, w, h);
                ++pictures;
            } else if (kind == 4) {
                const int l = any(-3, w), t = any(-3, h);
                c.Pen->Color = clGreen;
                c.Brush->Color = clBlue;
                c.Rectangle(l, t, l + any(1, w), t + any(1, h));
            } else if (kind <= 9) {  // lines, some running off the surface
                c.Pen->Color = lines.Pick(kind % 2 ? clBlue : clGreen, 0).first;
                c.MoveTo(any(-5, w + 5), any(-5, h + 5));
                c.LineTo(any(-5, w + 5), any(-5, h + 5));
            } else {
                const auto rows = c.TakeChangedRows(&changes, &exact);
                std::set<TCanvas::Pixel> known(changes.drawn.begin(), changes.drawn.end());
                std::set<TCanvas::Pixel> erased;
                for (const auto& e : changes.erased) {
                    known.insert(e.pixel);
                    // The colour it held (when first erased) is the one the
                    // last take left there.
                    if (!erased.insert(e.pixel).second)
                        continue;
                    if (exact && changes.wasAsTaken) {
                        ASSERT_EQ(e.was | 0xFF000000, last.pixel(TCanvas::PixelX(e.pixel), TCanvas::PixelY(e.pixel)))
                            << "step " << step;
                    }
                }
                const QImage now = Snapshot(c);
                if (exact) {
                    // A window sent the lines in this order ends as the
                    // surface: where they cross, the later one.
                    ASSERT_TRUE(changes.drawn.empty() || (!changes.colours.empty() && changes.colours[0].from == 0));
                    std::map<TCanvas::Pixel, std::uint32_t> laid;
                    for (std::size_t k = 0; k < changes.colours.size(); ++k) {
                        const std::size_t to =
                            k + 1 < changes.colours.size() ? changes.colours[k + 1].from : changes.drawn.size();
                        ASSERT_LE(changes.colours[k].from, to);
                        ASSERT_LE(to, changes.drawn.size());
                        for (std::size_t i = changes.colours[k].from; i < to; ++i)
                            laid[changes.drawn[i]] = changes.colours[k].rgb;
                    }
                    for (const auto& [p, rgb] : laid)
                        ASSERT_EQ(rgb | 0xFF000000, now.pixel(TCanvas::PixelX(p), TCanvas::PixelY(p)))
                            << "step " << step << ": pixel " << TCanvas::PixelX(p) << "," << TCanvas::PixelY(p);
                }
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        if (now.pixel(x, y) == last.pixel(x, y))
                            continue;
                        ASSERT_TRUE(y >= rows.first && y < rows.second) << "step " << step << ": row " << y;
                        if (!exact)
                            continue;
                        ASSERT_TRUE(known.count(TCanvas::PackPixel(x, y)))
                            << "step " << step << ": pixel " << x << "," << y;
                    }
                exactTakes += exact;
                last = now;
            }
        }
        EXPECT_GT(exactTakes, 0);
        // A trace's pictures: the same frame, two polylines, taken.
        for (int n = 0; n < 3; ++n) {
            c.Pen->Color = clWhite;
            c.Brush->Color = clBlack;
            c.Rectangle(0, 0, w, h);
            c.Pen->Color = clBlue;
            c.MoveTo(0, h / 2);
            for (int x = 0; x < w; ++x)
                c.LineTo(x, (x * 7 + n) % h);
            c.TakeChangedRows(&changes, &exact);
        }
        EXPECT_TRUE(exact);
        if (lines.fresh) {
            EXPECT_GT(lines.used.size(), 300u);  // so the surface widened
        }
        (void)pictures;
    }
}

// Lines clipped away whole, in colour after colour, keep no pixels, and so
// leave no colours to be sent either, however many there are.
TEST(CanvasLine, LinesClippedAwayLeaveNoColoursBehind)
{
    TCanvas c(16, 8);
    TCanvas::Changes changes;
    bool exact = false;
    c.Pen->Color = clWhite;
    c.Brush->Color = clBlack;
    c.Rectangle(0, 0, 16, 8);
    c.TakeChangedRows(&changes, &exact);
    c.Rectangle(0, 0, 16, 8);
    for (int i = 0; i < 10000; ++i) {
        c.Pen->Color = i % 2 ? clBlue : clGreen;
        c.MoveTo(-10, -5);
        c.LineTo(-3, -20);
    }
    c.Pen->Color = clBlue;
    c.MoveTo(1, 1);
    c.LineTo(5, 1);
    c.TakeChangedRows(&changes, &exact);
    ASSERT_TRUE(exact);
    ASSERT_EQ(changes.drawn.size(), 4u);
    ASSERT_EQ(changes.colours.size(), 1u);
    EXPECT_EQ(changes.colours[0].from, 0u);
    EXPECT_EQ(changes.colours[0].rgb | 0xFF000000, Snapshot(c).pixel(1, 1));
}

// A picture with more line pixels than are kept, lines on the surface and
// lines clipped at both ends: it is drawn whole all the same, its changes
// go by rows, and the pictures after it are known pixel by pixel again.
TEST(CanvasLine, PastTheKeptPixelsChangesGoByRows)
{
    constexpr int w = 400, h = 300;
    TCanvas c(w, h);
    TCanvas::Changes changes;
    bool exact = false;
    auto frame = [&] {
        c.Pen->Color = clWhite;
        c.Brush->Color = clBlack;
        c.Rectangle(0, 0, w, h);
    };
    frame();
    c.TakeChangedRows(&changes, &exact);
    frame();
    c.Pen->Color = clBlue;
    constexpr int lines = int(TCanvas::kMaxPixels) / (h - 2) + 2;
    static_assert(lines < w - 2);
    for (int x = 1; x <= lines; ++x) {
        c.MoveTo(x, x % 2 ? 0 : -10);
        c.LineTo(x, x % 2 ? h - 1 : h + 10);
    }
    EXPECT_EQ(c.TakeChangedRows(&changes, &exact), std::make_pair(0, h));
    EXPECT_FALSE(exact);
    const QImage drawn = Snapshot(c);
    for (int x = 1; x <= lines; ++x)
        for (int y = 1; y < h - 1; ++y)
            ASSERT_EQ(drawn.pixel(x, y), kBlue) << x << "," << y;
    EXPECT_EQ(drawn.pixel(lines + 1, h / 2), kBlack);
    // The frame redrawn by rows, then as usual: the one after it erases
    // pixel by pixel.
    for (int n = 0; n < 2; ++n) {
        frame();
        c.Pen->Color = clGreen;
        c.MoveTo(5, 5);
        c.LineTo(50, 20);
        c.TakeChangedRows(&changes, &exact);
    }
    EXPECT_TRUE(exact);
    EXPECT_EQ(PixelsOf(Snapshot(c), kGreen), ReferenceLine(5, 5, 50, 20, w, h));
}

// A new surface is black, and stays so where nothing is drawn, whatever
// colour is drawn first.
TEST(CanvasSurface, IsBlackUntilDrawnOn)
{
    TCanvas c(20, 10);
    c.Pen->Color = clBlue;
    c.MoveTo(0, 0);
    c.LineTo(5, 0);
    c.Brush->Color = clGreen;
    c.Pen->Color = clWhite;
    c.Rectangle(10, 5, 15, 10);
    const QImage img = Snapshot(c);
    EXPECT_EQ(PixelsOf(img, kBlue), ReferenceLine(0, 0, 5, 0, 20, 10));
    EXPECT_EQ(PixelsOf(img, kGreen).size(), 3u * 3u);
    EXPECT_EQ(PixelsOf(img, kBlack).size(), 20u * 10u - 5u - 5u * 5u);
}

TEST(CanvasRectangle, ClipsAndExcludesRightAndBottomEdges)
{
    TCanvas c(10, 10);
    Clear(c, 10, 10);
    c.Brush->Color = clGreen;
    c.Pen->Color = clWhite;
    c.Rectangle(-5, 6, 4, 100);  // frame at x = -5 and x = 3, y = 6 and y = 99
    const QImage img = Snapshot(c);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            QRgb want = kBlack;
            if (y >= 6 && x <= 3)
                want = (x == 3 || y == 6) ? kWhite : kGreen;
            ASSERT_EQ(img.pixel(x, y), want) << x << "," << y;
        }
    c.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // everything inside the frame
    EXPECT_EQ(PixelsOf(Snapshot(c), kGreen).size(), 100u);
}

struct LineCase {
    int x0, y0, x1, y1;
};

TEST(CanvasLine, MatchesReferenceForTypicalLines)
{
    const int w = 16, h = 12;
    const std::vector<LineCase> cases = {
        {0, 0, 10, 0}, {10, 3, 0, 3}, {4, 0, 4, 11}, {4, 11, 4, 0},    {0, 0, 11, 11},   {11, 0, 0, 11},
        {0, 0, 15, 4}, {15, 4, 0, 0}, {2, 1, 5, 11}, {5, 11, 2, 1},    {-20, -3, 40, 9}, {7, -30, 9, 50},
        {3, 3, 4, 4},  {3, 3, 3, 4},  {0, 5, 16, 5}, {-1, -1, 16, 12}, {15, 11, 20, 20}};
    // A trace's segments: one column (or row) apart, steep or flat, every
    // length that fits and every direction.
    std::vector<LineCase> all = cases;
    for (int d = -11; d <= 11; ++d)
        for (int step = -1; step <= 1; ++step) {
            all.push_back({7, 5, 7 + step, std::clamp(5 + d, 0, h - 1)});
            all.push_back({7, 5, std::clamp(7 + d, 0, w - 1), 5 + step});
        }
    for (const LineCase& lc : all) {
        SCOPED_TRACE(testing::Message() << lc.x0 << "," << lc.y0 << " -> " << lc.x1 << "," << lc.y1);
        TCanvas c(w, h);
        Clear(c, w, h);
        c.Pen->Color = clBlue;
        c.MoveTo(lc.x0, lc.y0);
        c.LineTo(lc.x1, lc.y1);
        EXPECT_EQ(c.PenPos(), TPoint(lc.x1, lc.y1));
        EXPECT_EQ(PixelsOf(Snapshot(c), kBlue), ReferenceLine(lc.x0, lc.y0, lc.x1, lc.y1, w, h));
    }
}

TEST(CanvasLine, StartDrawnEndNot)
{
    TCanvas c(8, 8);
    Clear(c, 8, 8);
    c.Pen->Color = clWhite;
    c.MoveTo(1, 1);
    c.LineTo(5, 1);
    const QImage img = Snapshot(c);
    EXPECT_EQ(img.pixel(1, 1), kWhite);
    EXPECT_EQ(img.pixel(4, 1), kWhite);
    EXPECT_EQ(img.pixel(5, 1), kBlack);
    c.LineTo(5, 1);  // zero length: nothing
    EXPECT_EQ(Snapshot(c).pixel(5, 1), kBlack);
}

// Lines a pixel long, most of a quiet trace, in each direction from each
// pixel of the surface and each just off it: the start alone is drawn and
// kept for the window, or nothing is.
TEST(CanvasLine, OnePixelLinesDrawAndKeepTheirStartAlone)
{
    const int w = 5, h = 4;
    for (int y = -1; y <= h; ++y)
        for (int x = -1; x <= w; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    SCOPED_TRACE(testing::Message() << x << "," << y << " -> " << x + dx << "," << y + dy);
                    TCanvas c(w, h);
                    Clear(c, w, h);
                    TCanvas::Changes changes;
                    bool exact = false;
                    c.TakeChangedRows(&changes, &exact);
                    c.Pen->Color = clBlue;
                    c.MoveTo(x, y);
                    c.LineTo(x + dx, y + dy);
                    EXPECT_EQ(c.PenPos(), TPoint(x + dx, y + dy));
                    const Pixels drawn = ReferenceLine(x, y, x + dx, y + dy, w, h);
                    EXPECT_EQ(PixelsOf(Snapshot(c), kBlue), drawn);
                    c.TakeChangedRows(&changes, &exact);
                    ASSERT_TRUE(exact);
                    Pixels kept;
                    for (const TCanvas::Pixel p : changes.drawn)
                        kept.insert({TCanvas::PixelX(p), TCanvas::PixelY(p)});
                    EXPECT_EQ(changes.drawn.size(), drawn.size());
                    EXPECT_EQ(kept, drawn);
                    if (!drawn.empty()) {
                        ASSERT_FALSE(changes.colours.empty());
                        EXPECT_EQ(changes.colours[0].from, 0u);
                        EXPECT_EQ(changes.colours[0].rgb | 0xFF000000, kBlue);
                    }
                }
}

TEST(CanvasLine, MatchesReferenceForRandomLinesAndLongOnes)
{
    std::mt19937 rng(12345);
    const int w = 23, h = 17;
    for (int n = 0; n < 3000; ++n) {
        const int range = n < 2900 ? 40 : 5'000'000;
        std::uniform_int_distribution<int> d(-range, range);
        const int x0 = d(rng), y0 = d(rng);
        int x1 = d(rng), y1 = d(rng);
        if (n >= 2900) {  // long lines that cross the surface
            x1 = 2 * 11 - x0 + (n % 3);
            y1 = 2 * 8 - y0 - (n % 5);
        }
        TCanvas c(w, h);
        Clear(c, w, h);
        c.Pen->Color = clGreen;
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
        ASSERT_EQ(PixelsOf(Snapshot(c), kGreen), ReferenceLine(x0, y0, x1, y1, w, h))
            << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
}

TEST(CanvasLine, ExtremeCoordinatesAreClippedWithoutStepping)
{
    // Without clipping before stepping these would walk four billion pixels.
    WithWatchdog(20, [] {
        const int w = 100, h = 60;
        TCanvas c(w, h);
        Clear(c, w, h);
        c.Pen->Color = clWhite;
        c.MoveTo(INT_MIN, 0);
        c.LineTo(INT_MAX, 0);
        Pixels row;
        for (int x = 0; x < w; ++x)
            row.insert({x, 0});
        EXPECT_EQ(PixelsOf(Snapshot(c), kWhite), row);

        Clear(c, w, h);
        c.MoveTo(7, INT_MAX);
        c.LineTo(7, INT_MIN);
        Pixels col;
        for (int y = 0; y < h; ++y)
            col.insert({7, y});
        EXPECT_EQ(PixelsOf(Snapshot(c), kWhite), col);

        Clear(c, w, h);
        c.MoveTo(INT_MIN, INT_MIN);
        c.LineTo(INT_MAX, INT_MAX);
        Pixels diag;
        for (int k = 0; k < h; ++k)
            diag.insert({k, k});
        EXPECT_EQ(PixelsOf(Snapshot(c), kWhite), diag);

        // Lines that miss the surface entirely, in every direction.
        Clear(c, w, h);
        for (auto lc : std::vector<LineCase>{{INT_MIN, INT_MIN, INT_MAX, INT_MIN},
                                             {INT_MAX, INT_MIN, INT_MIN, INT_MAX / 2},
                                             {INT_MIN, INT_MAX, INT_MAX, INT_MAX - 7},
                                             {-1, INT_MIN, -1, INT_MAX},
                                             {INT_MIN, 1000, INT_MAX, 2000}}) {
            c.MoveTo(lc.x0, lc.y0);
            c.LineTo(lc.x1, lc.y1);
        }
        EXPECT_TRUE(PixelsOf(Snapshot(c), kWhite).empty());

        // A steep huge line keeps its slope where it crosses the surface.
        Clear(c, w, h);
        c.MoveTo(50, INT_MIN + 60);
        c.LineTo(51, INT_MAX);  // x steps once, half-way along: at y = 30
        const Pixels p = PixelsOf(Snapshot(c), kWhite);
        ASSERT_EQ(p.size(), static_cast<std::size_t>(h));
        for (auto [x, y] : p)
            EXPECT_EQ(x, y >= 30 ? 51 : 50) << y;
    });
}

TEST(CanvasLine, TinyAndEmptySurfaces)
{
    TCanvas empty(0, 0);
    empty.Brush->Color = clWhite;
    empty.Rectangle(0, 0, 10, 10);
    empty.MoveTo(INT_MIN, INT_MIN);
    empty.LineTo(INT_MAX, INT_MAX);
    EXPECT_TRUE(Snapshot(empty).isNull());

    TCanvas one(1, 1);
    Clear(one, 1, 1);
    one.Pen->Color = clWhite;
    one.MoveTo(0, 0);
    one.LineTo(0, 1);
    EXPECT_EQ(Snapshot(one).pixel(0, 0), kWhite);
    Clear(one, 1, 1);
    one.MoveTo(1, 0);
    one.LineTo(-5, 0);  // starts off the surface, crosses it
    EXPECT_EQ(Snapshot(one).pixel(0, 0), kWhite);
    Clear(one, 1, 1);
    one.MoveTo(-5, 0);
    one.LineTo(0, 0);  // ends on it: end pixel not drawn
    EXPECT_EQ(Snapshot(one).pixel(0, 0), kBlack);
}

}  // namespace
