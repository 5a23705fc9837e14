// TPen, TBrush, TFont and TCanvas: a small rasteriser over a pixel surface.
#pragma once

#include <vcl/classes.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class QImage;
class TPaintBox;

namespace vcl::detail {
struct Access;
}

class TPen {
public:
    TColor Color = clBlack;
};

class TBrush {
public:
    TColor Color = clWhite;
};

// Height < 0 is the character height in pixels, > 0 the cell height.
class TFont {
public:
    String Name = "MS Sans Serif";
    int Height = -11;
    TColor Color = clWindowText;
    int Charset = 1;  // DEFAULT_CHARSET
    friend bool operator==(const TFont&, const TFont&) = default;
};

// Draws into a surface of a byte a pixel, each an index into the colours
// drawn (a pixel a colour past 256 of them). A paint box's canvas sizes the
// surface to the paint box at Lock time, reallocating only when that size
// changed; a standalone canvas has the size given. Lock/Unlock is a
// recursive lock that the paint box's own painting also takes; after the
// outermost Unlock the picture is shown: on X put on the paint box's window
// by the unlocking thread, elsewhere by the GUI thread, asked at most once
// at a time to show the rows that changed.
class TCanvas {
public:
    // A standalone canvas, for drawing without a widget.
    TCanvas(int width, int height);
    explicit TCanvas(TPaintBox* owner);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen* const Pen = &pen_;
    TBrush* const Brush = &brush_;

    void Lock();
    void Unlock();
    bool TryLock();

    // Drawing throws Exception when no surface of the paint box's size can
    // be had (the canvas has no drawing context).
    // Fills with the brush, frames with the pen; x2 and y2 are exclusive.
    void Rectangle(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    // One-pixel line from the pen position: start drawn, end not.
    void LineTo(int x, int y);
    TPoint PenPos() const { return pos_; }

    // A pixel of the surface, packed as y << 16 | x.
    using Pixel = std::uint32_t;
    static constexpr Pixel PackPixel(int x, int y) { return Pixel(y) << 16 | Pixel(x); }
    static constexpr int PixelX(Pixel p) { return int(p & 0xffff); }
    static constexpr int PixelY(Pixel p) { return int(p >> 16); }
    // At most this many line pixels are kept a picture; past them, and for
    // anything drawn but lines and the same frame again, changes count by
    // rows alone.
    static constexpr std::size_t kMaxPixels = 1 << 16;
    // The pixels a picture changed: those erased, with the colour each held
    // before, and those lines set since, in the order drawn (some of either
    // more than once).
    struct Changes {
        struct Erased {
            Pixel pixel;
            std::uint32_t was;  // RGB
        };
        // drawn[from] up to the next colour's `from` were drawn in rgb.
        struct Colour {
            std::size_t from;
            std::uint32_t rgb;
        };
        std::vector<Erased> erased;
        std::vector<Pixel> drawn;
        std::vector<Colour> colours;
        // Whether each erased pixel held `was` at the last take too (no line
        // came between that take and the erase): only then does an erased
        // pixel that holds `was` again show what the window holds.
        bool wasAsTaken = true;
    };
    // Rows [top, bottom) changed since the last call (all of them at first).
    // With `changes`: when every change since is known pixel by pixel
    // (lines, and the same whole-surface rectangle again, which then only
    // erases the lines drawn over it), the erased ones are swapped into it
    // and the drawn ones copied, and *exact is set; else *exact is cleared.
    std::pair<int, int> TakeChangedRows(Changes* changes = nullptr, bool* exact = nullptr);
    // A window was given rows of the surface as it is now, between takes
    // (a repaint): the pixels erased since can no longer be judged by the
    // colour they held at the last take.
    void Repainted();
    // Address of the pixels, for checking that pictures do not reallocate.
    const void* SurfaceData();
    int SurfaceWidth();

private:
    friend struct vcl::detail::Access;
    struct Private;  // the surface and its lock, shared with the paint box's widget
    void Entered();  // after the mutex is taken: depth, holder, surface size
    void FitSurface();
    void RequireSurface() const;
    void Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t rgb);
    template <class T>
    void Span(std::int64_t maj0, std::int64_t min0, std::int64_t n, std::int64_t dmin, int smaj, int smin, bool xMajor,
              T ink);
    // The part of such a line on the surface, where an end lies off it.
    template <class T>
    void ClippedSpan(std::int64_t maj0, std::int64_t min0, std::int64_t n, std::int64_t dmin, int smaj, int smin,
                     bool xMajor, T ink);

    // Runs f under the lock; calls between Lock and Unlock on the locking
    // thread (a picture's thousand LineTo calls) skip the mutex.
    template <class F>
    void Locked(F&& f);
    // Rows [top, bottom) were written.
    void Touch(std::int64_t top, std::int64_t bottom);

    std::unique_ptr<Private> d_;
    TPaintBox* owner_ = nullptr;
    int depth_ = 0;  // lock depth, under the lock
    // The thread between Lock and Unlock. Only that thread stores its own
    // id here, so a thread that reads its own id holds the lock.
    std::atomic<std::thread::id> holder_{};
    unsigned lockGen_ = 0;  // size generation the current picture was sized for
    TPen pen_;
    TBrush brush_;
    TPoint pos_;
    // The surface's pixels, cached (bits() detaches), and its row length in
    // pixels. A pixel is a byte, an index into palette_: a picture's lines
    // then cross a quarter of the cache lines, which, with the thread asleep
    // between pictures, is most of what drawing one costs. Past 256
    // colours the surface widens to RGB32 until its size next changes.
    void* bits_ = nullptr;
    std::int64_t stride_ = 0;
    bool wide_ = false;
    std::array<std::uint32_t, 256> palette_{};  // RGB of each index in use
    int colours_ = 0;
    std::uint32_t inkRgb_ = 0, ink_ = 0;  // the last colour looked up, and its pixel
    bool inkKnown_ = false;
    // The pixel value of an RGB colour: its index, a new one if need be,
    // or the colour itself on a wide surface.
    std::uint32_t Ink(std::uint32_t rgb);
    std::uint32_t NewInk(std::uint32_t rgb);  // Ink past the last colour looked up
    std::uint32_t RgbOf(std::uint32_t pixel) const { return wide_ ? pixel : palette_[pixel]; }
    void Widen();
    int w_ = 0, h_ = 0;       // the surface's size, cached likewise
    bool noSurface_ = false;  // a surface of a non-zero size could not be made
    std::uint32_t penRgb_ = 0;
    std::optional<TColor> penColor_;  // the colour penRgb_ was made from
    // The last rectangle that covered the whole surface: outside the rows
    // drawn over since, the surface still holds just that rectangle, so
    // drawing it again only redraws those rows. Most of a picture is fill.
    struct Frame {
        std::int64_t l, t, r, b;
        std::uint32_t pen, brush;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    std::optional<Frame> frame_;
    template <class T>
    void Fill(T* px, const Frame& frame);

    // Row ranges [top, bottom), empty when top >= bottom.
    std::int64_t drawnTop_ = 0, drawnBottom_ = 0;      // drawn over since frame_
    std::int64_t changedTop_ = 0, changedBottom_ = 0;  // changed since last shown
    // Line pixels, with room for kMaxPixels, taken a run at a time: a run's
    // pixels go through a pointer of its own, which stays in a register
    // where a vector's end would be reloaded after every byte stored to the
    // surface.
    class KeptPixels {
    public:
        KeptPixels() : data_(std::make_unique_for_overwrite<Pixel[]>(kMaxPixels)) {}
        std::size_t size() const { return size_; }
        void clear() { size_ = 0; }
        const Pixel* begin() const { return data_.get(); }
        const Pixel* end() const { return data_.get() + size_; }
        Pixel operator[](std::size_t i) const { return data_[i]; }
        // The next n slots, which the caller has made sure there is room for.
        Pixel* Take(std::size_t n)
        {
            Pixel* at = data_.get() + size_;
            size_ += n;
            return at;
        }

    private:
        std::unique_ptr<Pixel[]> data_;
        std::size_t size_ = 0;
    };
    // The same pixel by pixel: a picture's lines are a few thousand pixels,
    // where the rows they cross are most of the surface. The line pixels
    // drawn since frame_ are all the same rectangle drawn again has to
    // erase; they and the pixels erased since the last take are all a
    // window has to be sent.
    KeptPixels drawnPixels_;
    std::vector<Changes::Colour> drawnColours_;  // the colours of drawnPixels_
    std::vector<Changes::Erased> erasedPixels_;
    bool drawnPixelsAll_ = false;    // drawnPixels_ holds everything drawn over frame_
    bool drawnSinceTake_ = false;    // a line pixel was kept since the last take
    bool erasedAsTaken_ = true;      // every erased pixel's `was` is its colour at the last take
    bool changedPixelsAll_ = false;  // drawn and erased pixels hold every change since the last take
    // Room for `n` more line pixels, or tracking by pixel ends.
    bool RoomFor(std::int64_t n);
    // Where a run of `n` line pixels is kept, or null once they are not.
    Pixel* Keep(std::int64_t n) { return RoomFor(n) ? drawnPixels_.Take(std::size_t(n)) : nullptr; }

    void Adopt(QImage image);
};
