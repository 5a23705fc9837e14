/*
 * Draws an image into an X11 window over Qt's own xcb connection, sending whole rows or just the
 * pixels that changed. Suits must accept a window before anything is drawn, since it creates the
 * graphics context that the drawing calls share. PutChanges and PutTiles compare the new picture
 * with a copy of what the window shows and gather the differences by colour through AddRuns. A row
 * with too many colours goes whole through Put, and FillRuns sends the rest. Requests may stay
 * buffered until Flush.
 */
#include "x11_present.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vcl::detail {

// The colours a picture is drawn in, with the rectangles of each: few enough
// to look up by a linear search.
constexpr std::size_t kMaxColours = 8;

// Runs at least this long go as rectangles, shorter ones as points: a
// trace's changes are mostly a pixel or two a row, and the server draws a
// point for a fraction of what a rectangle costs it.
constexpr int kRectFrom = 4;

struct X11Present::Run {
    QRgb colour;
    std::vector<xcb_rectangle_t> rects;
    std::vector<xcb_point_t> points;
};

struct X11Present::Connection {
    // Borrowed from Qt: the destructor frees only the graphics context and never disconnects.
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
    std::size_t maxRequestBytes = 0;
    // Kept between pictures so that none allocates.
    std::vector<Run> runs;
    std::size_t colours = 0;  // runs[0, colours) are this picture's
};

std::unique_ptr<X11Present> X11Present::ForApplication()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* xcb = x11 ? x11->connection() : nullptr;
    if (!xcb || xcb_connection_has_error(xcb))
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(xcb);
    // A QRgb is a native 32-bit word and the server reads image data in its own byte order, so
    // unequal orders would mix up the channels.
    const bool little = std::endian::native == std::endian::little;
    if (setup->image_byte_order != (little ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return nullptr;
    bool fourBytes = false;
    // Depth 24 may be packed or padded to 4 bytes a pixel; only the padded form, with rows aligned
    // to 32 bits, matches QImage's RGB32 rows.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24)
            fourBytes = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!fourBytes)
        return nullptr;
    auto c = std::make_unique<Connection>();
    c->xcb = xcb;
    // Requests are counted in 4-byte units; a PutImage has a 24-byte head.
    c->maxRequestBytes = std::size_t(xcb_get_maximum_request_length(xcb)) * 4 - 24;
    return std::unique_ptr<X11Present>(new X11Present(std::move(c)));
}

X11Present::X11Present(std::unique_ptr<Connection> c) : c_(std::move(c)) {}

X11Present::~X11Present()
{
    if (c_->gc && !xcb_connection_has_error(c_->xcb)) {
        xcb_free_gc(c_->xcb, c_->gc);
        xcb_flush(c_->xcb);
    }
}

// Also makes the graphics context, on the first window accepted. It waits for replies from the
// server, which the drawing calls do not.
bool X11Present::Suits(std::uint32_t window)
{
    xcb_connection_t* x = c_->xcb;
    const auto geometryCookie = xcb_get_geometry(x, window);
    // Both requests go out before either reply is awaited, so the check costs one round trip.
    const auto attributesCookie = xcb_get_window_attributes(x, window);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> g(xcb_get_geometry_reply(x, geometryCookie, nullptr),
                                                                  &free);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> a(
        xcb_get_window_attributes_reply(x, attributesCookie, nullptr), &free);
    if (!g || !a || g->depth != 24)
        return false;
    // A TrueColor visual with the bytes where RGB32 has them.
    bool trueColour = false;
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(x)); s.rem; xcb_screen_next(&s)) {
        if (s.data->root != g->root)
            continue;
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == a->visual)
                    trueColour = d.data->depth == 24 && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                                 v.data->red_mask == 0xff0000 && v.data->green_mask == 0x00ff00 &&
                                 v.data->blue_mask == 0x0000ff;
    }
    // X requires a graphics context and its drawable to share root and depth, so once the context
    // exists only windows of its root pass.
    if (!trueColour || (c_->gc && g->root != c_->root))
        return false;
    if (!c_->gc) {
        // One graphics context serves every window of this root and depth.
        c_->root = g->root;
        c_->gc = xcb_generate_id(x);
        xcb_create_gc(x, c_->gc, window, 0, nullptr);
    }
    return true;
}

void X11Present::Put(std::uint32_t window, const QImage& image, int top, int bottom)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height());
    const std::size_t rowBytes = std::size_t(image.width()) * 4;
    // A request's rows are sent as one block of memory, so a stride with padding cannot be used.
    if (image.isNull() || top >= bottom || image.bytesPerLine() != static_cast<qsizetype>(rowBytes))
        return;
    // As many rows a request as the server takes.
    const int perRequest = static_cast<int>(std::max<std::size_t>(1, c_->maxRequestBytes / rowBytes));
    // With 262116 bytes of room and an image 1000 pixels wide, a request takes 65 rows of 4000
    // bytes; 200 rows go as 65, 65, 65 and 5.
    for (int y = top; y < bottom; y += perRequest) {
        const int rows = std::min(perRequest, bottom - y);
        xcb_put_image(c_->xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, c_->gc, static_cast<std::uint16_t>(image.width()),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 24,
                      static_cast<std::uint32_t>(rows * rowBytes), image.constScanLine(y));
    }
}

namespace {

// The first pixel from x on where the rows differ, or w. Most of a changed
// row is the same as before: skip it four pixels at a time.
int FirstDifference(const QRgb* a, const QRgb* b, int x, int w)
{
    // memcpy makes the 8-byte loads legal at any alignment. With the first difference at pixel 6,
    // the block at 0 matches, the block at 4 breaks out, and the loop below steps on to 6.
    for (; x + 4 <= w; x += 4) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a + x, 8);
        std::memcpy(&a1, a + x + 2, 8);
        std::memcpy(&b0, b + x, 8);
        std::memcpy(&b1, b + x + 2, 8);
        if (((a0 ^ b0) | (a1 ^ b1)) != 0)
            break;
    }
    while (x < w && a[x] == b[x])
        ++x;
    return x;
}

}  // namespace

// Must precede a picture's first AddRuns, or the last picture's runs would be drawn again. clear()
// keeps the vectors' capacity.
void X11Present::BeginRuns()
{
    Connection& c = *c_;
    for (Run& r : c.runs) {
        r.rects.clear();
        r.points.clear();
    }
    c.colours = 0;
}

// Records the changed pixels of [from, to) in row y, then copies that span into was. Gives false
// when the picture would need a ninth colour; was is then untouched. Runs already noted for the
// row stay, and FillRuns later draws them over the row the caller sent by Put, in the same
// colours.
bool X11Present::AddRuns(const QRgb* now, QRgb* was, int y, int from, int to)
{
    Connection& c = *c_;
    for (int x = from; x < to;) {
        x = FirstDifference(now, was, x, to);
        if (x == to)
            break;
        // A run of changed pixels of one colour.
        const QRgb colour = now[x];
        const int x0 = x;
        // An unchanged pixel ends the run even if its colour is the same. The pixel at x0 passes
        // both tests, so x always advances.
        while (x < to && now[x] == colour && now[x] != was[x])
            ++x;
        std::size_t k = 0;
        while (k < c.colours && c.runs[k].colour != colour)
            ++k;
        if (k == c.colours) {
            if (c.colours == kMaxColours)
                return false;
            if (c.runs.size() == c.colours)
                c.runs.push_back({});
            c.runs[k].colour = colour;
            ++c.colours;
        }
        Run& run = c.runs[k];
        if (x - x0 >= kRectFrom) {
            run.rects.push_back({static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y),
                                 static_cast<std::uint16_t>(x - x0), 1});
        } else {
            for (int p = x0; p < x; ++p)
                run.points.push_back({static_cast<std::int16_t>(p), static_cast<std::int16_t>(y)});
        }
    }
    // From here was holds what the window will show once FillRuns has run, ready for the next
    // comparison.
    std::memcpy(was + from, now + from, std::size_t(to - from) * 4);
    return true;
}

// shown must have the image's size and format, or nothing is drawn. It must also hold what the
// window really shows, since rows equal to it are skipped.
void X11Present::PutChanges(std::uint32_t window, const QImage& image, QImage& shown, int top, int bottom)
{
    const int w = image.width();
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height());
    if (image.isNull() || top >= bottom || shown.size() != image.size() || shown.format() != image.format())
        return;
    BeginRuns();
    for (int y = top; y < bottom; ++y) {
        const auto* now = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* was = reinterpret_cast<QRgb*>(shown.scanLine(y));
        if (std::memcmp(now, was, std::size_t(w) * 4) != 0 && !AddRuns(now, was, y, 0, w)) {
            Put(window, image, y, y + 1);
            std::memcpy(was, now, std::size_t(w) * 4);
        }
    }
    FillRuns(window);
}

// Like PutChanges, but looks only at the spans the tile bits mark; a change elsewhere goes
// unnoticed unless its row falls back to Put.
void X11Present::PutTiles(std::uint32_t window, const QImage& image, QImage& shown, const TCanvas::Tiles& tiles)
{
    const int w = image.width(), h = image.height();
    if (image.isNull() || shown.size() != image.size() || shown.format() != image.format() ||
        tiles.Height() != h)
        return;
    BeginRuns();
    // Rows by pointer: QImage's own accessors check for sharing on every call.
    const auto* nowBits = image.constBits();
    auto* wasBits = shown.bits();
    const std::size_t nowStride = std::size_t(image.bytesPerLine()), wasStride = std::size_t(shown.bytesPerLine());
    for (int y = 0; y < h; ++y) {
        const std::uint64_t* bits = tiles.Row(y);
        const auto* now = reinterpret_cast<const QRgb*>(nowBits + std::size_t(y) * nowStride);
        auto* was = reinterpret_cast<QRgb*>(wasBits + std::size_t(y) * wasStride);
        for (int k = 0; k < tiles.WordsPerRow(); ++k) {
            for (std::uint64_t m = bits[k]; m;) {
                // Takes the lowest group of set bits as one span. With bits 1 to 3 set, b0 is 1
                // and b1 is 1 + 3 = 4, so the span covers tiles 1, 2 and 3. A group that crosses
                // into the next word makes two spans.
                const int b0 = std::countr_zero(m);
                const int b1 = b0 + std::countr_one(m >> b0);
                const int x0 = (k * 64 + b0) * TCanvas::Tiles::kWidth;
                const int x1 = std::min((k * 64 + b1) * TCanvas::Tiles::kWidth, w);
                if (!AddRuns(now, was, y, x0, x1)) {
                    Put(window, image, y, y + 1);
                    std::memcpy(was, now, std::size_t(w) * 4);
                    m = 0;
                    k = tiles.WordsPerRow();
                    break;
                }
                // Drops the bits below b1; shifting by 64 would be undefined, hence the separate
                // case.
                m = b1 == 64 ? 0 : m & ~((std::uint64_t(1) << b1) - 1);
            }
        }
    }
    FillRuns(window);
}

void X11Present::FillRuns(std::uint32_t window)
{
    Connection& c = *c_;
    // A PolyFillRectangle or PolyPoint has a 12-byte head, then 8 bytes a
    // rectangle or 4 a point.
    const std::size_t rectsPerRequest = std::max<std::size_t>(1, (c.maxRequestBytes + 24 - 12) / 8);
    // With maxRequestBytes at 262116, 262128 bytes are left after the head: 32766 rectangles or
    // 65532 points.
    const std::size_t pointsPerRequest = std::max<std::size_t>(1, (c.maxRequestBytes + 24 - 12) / 4);
    for (std::size_t k = 0; k < c.colours; ++k) {
        const Run& r = c.runs[k];
        if (r.rects.empty() && r.points.empty())
            continue;
        // The top byte of a QRgb is no part of a 24-bit pixel.
        const std::uint32_t pixel = r.colour & 0xffffffu;
        xcb_change_gc(c.xcb, c.gc, XCB_GC_FOREGROUND, &pixel);
        for (std::size_t i = 0; i < r.rects.size(); i += rectsPerRequest)
            xcb_poly_fill_rectangle(c.xcb, window, c.gc,
                                    static_cast<std::uint32_t>(std::min(rectsPerRequest, r.rects.size() - i)),
                                    r.rects.data() + i);
        for (std::size_t i = 0; i < r.points.size(); i += pointsPerRequest)
            xcb_poly_point(c.xcb, XCB_COORD_MODE_ORIGIN, window, c.gc,
                           static_cast<std::uint32_t>(std::min(pointsPerRequest, r.points.size() - i)),
                           r.points.data() + i);
    }
}

// Updates no copy of the picture, so a caller that keeps one for PutChanges or PutTiles must
// change it to match.
void X11Present::Fill(std::uint32_t window, const QRect& rect, QRgb colour)
{
    const std::uint32_t pixel = colour & 0xffffffu;
    xcb_change_gc(c_->xcb, c_->gc, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t r{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                            static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())};
    xcb_poly_fill_rectangle(c_->xcb, window, c_->gc, 1, &r);
}

void X11Present::Flush() { xcb_flush(c_->xcb); }

}  // namespace vcl::detail
