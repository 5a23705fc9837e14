#include <display/x11_present.h>

#include <vcl/vcl_p.h>

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vcl::detail {

// The colours a picture is drawn in, with the points of each: few enough
// to look up by a linear search.
constexpr std::size_t kMaxColours = 8;

struct X11Present::Run {
    QRgb colour;
    std::vector<xcb_point_t> points;
};

struct X11Present::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
    std::size_t maxRequestBytes = 0;
    // Kept between pictures so that none allocates.
    std::vector<Run> runs;
    std::size_t colours = 0;          // runs[0, colours) are this picture's
    std::vector<std::uint64_t> seen;  // a bit a pixel: already seen this picture
    std::vector<std::uint32_t> rows;  // an indexed image's rows as RGB32, to put them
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
    const bool little = std::endian::native == std::endian::little;
    if (setup->image_byte_order != (little ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return nullptr;
    bool fourBytes = false;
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

bool X11Present::Suits(std::uint32_t window)
{
    xcb_connection_t* x = c_->xcb;
    const auto geometryCookie = xcb_get_geometry(x, window);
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
    const int w = image.width();
    const std::size_t rowBytes = std::size_t(w) * 4;
    const bool indexed = image.format() == QImage::Format_Indexed8;
    if (image.isNull() || top >= bottom || (!indexed && image.bytesPerLine() != static_cast<qsizetype>(rowBytes)))
        return;
    // As many rows a request as the server takes.
    const int perRequest = static_cast<int>(std::max<std::size_t>(1, c_->maxRequestBytes / rowBytes));
    for (int y = top; y < bottom; y += perRequest) {
        const int rows = std::min(perRequest, bottom - y);
        const void* data = image.constScanLine(y);
        if (indexed) {  // a byte a pixel here, four on the wire
            c_->rows.resize(std::size_t(rows) * std::size_t(w));
            RgbPixels(image, QRect(0, y, w, rows), c_->rows.data(), std::size_t(w));
            data = c_->rows.data();
        }
        xcb_put_image(c_->xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, window, c_->gc, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 24,
                      static_cast<std::uint32_t>(std::size_t(rows) * rowBytes), static_cast<const std::uint8_t*>(data));
    }
}

void X11Present::PutPixels(std::uint32_t window, const QImage& image, const TCanvas::Changes& changes)
{
    const int w = image.width(), h = image.height();
    if (image.isNull())
        return;
    Connection& c = *c_;
    for (std::size_t k = 0; k < c.colours; ++k)
        c.runs[k].points.clear();
    c.colours = 0;
    // Each pixel once, however often it was drawn and erased.
    const std::size_t words = (std::size_t(w) * std::size_t(h) + 63) / 64;
    if (c.seen.size() < words)
        c.seen.assign(words, 0);
    const auto* bits = image.constBits();
    const std::size_t stride = std::size_t(image.bytesPerLine());
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const std::array<QRgb, 256> rgb = indexed ? RgbTable(image) : std::array<QRgb, 256>{};
    QRgb lastColour = 0;
    Run* last = nullptr;
    // The words of `seen` set lie in [low, high]: cleared again as one run,
    // cheaper than remembering each.
    std::size_t low = words, high = 0;
    // False with more colours than are kept. Inlined: it runs for every
    // pixel of a picture.
    auto add = [&](TCanvas::Pixel p, const QRgb* was) __attribute__((always_inline))
    {
        const int x = TCanvas::PixelX(p), y = TCanvas::PixelY(p);
        if (x >= w || y >= h)
            return true;
        const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
        std::uint64_t& word = c.seen[i / 64];
        const std::uint64_t bit = std::uint64_t(1) << (i % 64);
        if (word & bit)
            return true;
        word |= bit;
        low = std::min(low, i / 64);
        high = std::max(high, i / 64);
        const QRgb colour = indexed ? rgb[bits[std::size_t(y) * stride + std::size_t(x)]]
                                    : reinterpret_cast<const QRgb*>(bits + std::size_t(y) * stride)[x];
        if (was && (colour & 0xffffff) == (*was & 0xffffff))
            return true;  // what the window holds already
        if (!last || colour != lastColour) {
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
            last = &c.runs[k];
            lastColour = colour;
        }
        last->points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        return true;
    };
    // The erased pixels first: one that a line now covers in the colour it
    // held before has not changed.
    bool fits = true;
    for (const auto& e : changes.erased)
        if (!(fits = add(e.pixel, changes.wasAsTaken ? &e.was : nullptr)))
            break;
    for (std::size_t i = 0; fits && i < changes.drawn.size(); ++i)
        fits = add(changes.drawn[i], nullptr);
    if (low <= high)
        std::fill(c.seen.begin() + std::ptrdiff_t(low), c.seen.begin() + std::ptrdiff_t(high) + 1, 0);
    if (!fits) {
        // More colours than a picture has: the image whole.
        Put(window, image, 0, h);
        return;
    }
    FillRuns(window);
}

void X11Present::FillRuns(std::uint32_t window)
{
    Connection& c = *c_;
    // A PolyPoint has a 12-byte head and 4 bytes a point.
    const std::size_t perRequest = std::max<std::size_t>(1, (c.maxRequestBytes + 24 - 12) / 4);
    for (std::size_t k = 0; k < c.colours; ++k) {
        const Run& r = c.runs[k];
        if (r.points.empty())
            continue;
        const std::uint32_t pixel = r.colour & 0xffffffu;
        xcb_change_gc(c.xcb, c.gc, XCB_GC_FOREGROUND, &pixel);
        for (std::size_t i = 0; i < r.points.size(); i += perRequest)
            xcb_poly_point(c.xcb, XCB_COORD_MODE_ORIGIN, window, c.gc,
                           static_cast<std::uint32_t>(std::min(perRequest, r.points.size() - i)), r.points.data() + i);
    }
}

void X11Present::Fill(std::uint32_t window, const QRect& rect, QRgb colour)
{
    const std::uint32_t pixel = colour & 0xffffffu;
    xcb_change_gc(c_->xcb, c_->gc, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t r{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                            static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())};
    xcb_poly_fill_rectangle(c_->xcb, window, c_->gc, 1, &r);
}

void X11Present::Flush()
{
    xcb_flush(c_->xcb);
}

}  // namespace vcl::detail
