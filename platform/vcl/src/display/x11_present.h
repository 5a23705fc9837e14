// Pictures put straight on a native X window with core requests: PutImage
// for whole rows, PolyPoint for the pixels a picture changed.
// Through Qt's backing store each picture costs a round trip to the server,
// two copies and a repaint of the window; at 43 pictures a second that is
// most of the program's own work.
#pragma once

#include <vcl/graphics.h>

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace vcl::detail {

class X11Present {
public:
    // Null unless the application runs on X and the server's 24-bit images
    // are 32 bits a pixel in the processor's byte order, as RGB32 is.
    static std::unique_ptr<X11Present> ForApplication();
    ~X11Present();
    X11Present(const X11Present&) = delete;
    X11Present& operator=(const X11Present&) = delete;

    // Whether RGB32 pixels can be put on the window as they are: 24 bits
    // deep, of a TrueColor visual with red, green and blue where RGB32 has
    // them. Asks the server; once a window.
    bool Suits(std::uint32_t window);
    // Whole rows [top, bottom) of an RGB32 or indexed image as wide as the
    // window.
    void Put(std::uint32_t window, const QImage& image, int top, int bottom);
    // The pixels of `image` a picture changed, as points of one colour
    // each: the erased ones that now differ from what they held, in the
    // colour they hold now, then the lines' pixels in the order drawn, in
    // their lines' colours. A picture's changes are its traces' pixels, old
    // and new, some kilobytes where the rows they cross would be hundreds
    // as an image. With more colours than a picture has, the image goes
    // whole.
    void PutPixels(std::uint32_t window, const QImage& image, const TCanvas::Changes& changes);
    void Fill(std::uint32_t window, const QRect& rect, QRgb colour);
    void Flush();

private:
    struct Connection;
    struct Run;
    explicit X11Present(std::unique_ptr<Connection> c);
    void FillRuns(std::uint32_t window);
    std::unique_ptr<Connection> c_;
};

}  // namespace vcl::detail
