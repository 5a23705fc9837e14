#include <display/x11_present.h>

#include <vcl/vcl_p.h>

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <optional>

namespace vcl::detail {

// The colours a picture's erased pixels hold now, with the points of each:
// few enough to look up by a linear search.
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
    std::size_t colours = 0;  // runs[0, colours) are this picture's erased pixels
    // The lines' pixels in the order drawn, and their runs of one colour.
    struct DrawnRun {
        QRgb colour;
        std::size_t begin, end;
    };
    std::vector<xcb_point_t> drawn;
    std::vector<DrawnRun> drawnRuns;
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
    const auto* bits = image.constBits();
    const std::size_t stride = std::size_t(image.bytesPerLine());
    const bool indexed = image.format() == QImage::Format_Indexed8;
    const std::array<QRgb, 256> rgb = indexed ? RgbTable(image) : std::array<QRgb, 256>{};
    auto inside = [&](TCanvas::Pixel p) { return TCanvas::PixelX(p) < w && TCanvas::PixelY(p) < h; };
    // The erased pixels first, each in the colour it holds now, unless the
    // window holds that already; a line may have been drawn over one since,
    // and is sent after it.
    QRgb lastColour = 0;
    Run* last = nullptr;
    for (const auto& e : changes.erased) {
        if (!inside(e.pixel))
            continue;
        const std::size_t x = std::size_t(TCanvas::PixelX(e.pixel)), y = std::size_t(TCanvas::PixelY(e.pixel));
        const QRgb colour = indexed ? rgb[bits[y * stride + x]] : reinterpret_cast<const QRgb*>(bits + y * stride)[x];
        if (changes.wasAsTaken && (colour & 0xffffff) == (e.was & 0xffffff))
            continue;
        if (!last || colour != lastColour) {
            std::size_t k = 0;
            while (k < c.colours && c.runs[k].colour != colour)
                ++k;
            if (k == c.colours) {
                if (c.colours == kMaxColours) {
                    // More colours than a picture has: the image whole.
                    Put(window, image, 0, h);
                    return;
                }
                if (c.runs.size() == c.colours)
                    c.runs.push_back({});
                c.runs[k].colour = colour;
                ++c.colours;
            }
            last = &c.runs[k];
            lastColour = colour;
        }
        last->points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
    }
    // Then the lines' pixels as drawn, in order, each in its line's colour:
    // where lines cross, the later one is what the surface holds. No pixel
    // is looked up or marked: a line pixel the window already shows in its
    // colour goes again, which costs the server less than finding it costs
    // here.
    c.drawn.clear();
    c.drawnRuns.clear();
    if (!changes.drawn.empty() && (changes.colours.empty() || changes.colours.front().from != 0)) {
        Put(window, image, 0, h);  // pixels of no known colour
        return;
    }
    for (std::size_t k = 0; k < changes.colours.size(); ++k) {
        const std::size_t to = std::min(
            k + 1 < changes.colours.size() ? changes.colours[k + 1].from : changes.drawn.size(), changes.drawn.size());
        const std::size_t begin = c.drawn.size();
        for (std::size_t i = changes.colours[k].from; i < to; ++i)
            if (const TCanvas::Pixel p = changes.drawn[i]; inside(p))
                c.drawn.push_back(
                    {static_cast<std::int16_t>(TCanvas::PixelX(p)), static_cast<std::int16_t>(TCanvas::PixelY(p))});
        if (c.drawn.size() > begin)
            c.drawnRuns.push_back({changes.colours[k].rgb, begin, c.drawn.size()});
    }
    FillRuns(window);
}

void X11Present::FillRuns(std::uint32_t window)
{
    Connection& c = *c_;
    // A PolyPoint has a 12-byte head and 4 bytes a point.
    const std::size_t perRequest = std::max<std::size_t>(1, (c.maxRequestBytes + 24 - 12) / 4);
    std::optional<std::uint32_t> foreground;
    auto points = [&](QRgb colour, const xcb_point_t* first, std::size_t n) {
        const std::uint32_t pixel = colour & 0xffffffu;
        if (foreground != pixel) {
            xcb_change_gc(c.xcb, c.gc, XCB_GC_FOREGROUND, &pixel);
            foreground = pixel;
        }
        for (std::size_t i = 0; i < n; i += perRequest)
            xcb_poly_point(c.xcb, XCB_COORD_MODE_ORIGIN, window, c.gc,
                           static_cast<std::uint32_t>(std::min(perRequest, n - i)), first + i);
    };
    for (std::size_t k = 0; k < c.colours; ++k)
        if (!c.runs[k].points.empty())
            points(c.runs[k].colour, c.runs[k].points.data(), c.runs[k].points.size());
    for (const auto& r : c.drawnRuns)
        points(r.colour, c.drawn.data() + r.begin, r.end - r.begin);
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
