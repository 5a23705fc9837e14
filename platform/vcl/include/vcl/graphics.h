// TPen, TBrush, TFont and TCanvas: a small rasteriser over a pixel surface.
#pragma once

#include <vcl/classes.h>

#include <QImage>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class TPaintBox;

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

// Draws into an RGB32 surface. A paint box's canvas sizes the surface to the
// paint box at Lock time, reallocating only when that size changed; a
// standalone canvas has the size given. Lock/Unlock is a recursive lock that
// the paint box's own painting also takes; after the outermost Unlock the
// GUI thread is asked, at most one request pending, to show the rows that
// changed.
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

    // A copy of the surface, taken under the lock.
    QImage Snapshot();
    // Which pieces of the surface were drawn on: each row in tiles of 16
    // pixels (64 bytes, a cache line), a bit each.
    class Tiles {
    public:
        static constexpr int kWidth = 16;
        void Resize(int w, int h);
        void Clear();
        // Marks the tiles that [x0, x1) x [y0, y1) touches (on the surface).
        void Mark(int x0, int y0, int x1, int y1);
        // Marks the tiles `other` has marked (of the same size).
        void Add(const Tiles& other);
        int Height() const { return h_; }
        int WordsPerRow() const { return words_; }
        const std::uint64_t* Row(int y) const { return bits_.data() + std::size_t(y) * std::size_t(words_); }
        std::uint64_t* Row(int y) { return bits_.data() + std::size_t(y) * std::size_t(words_); }
        bool SameSize(int w, int h) const { return w_ == w && h_ == h; }

    private:
        int w_ = 0, h_ = 0, words_ = 0;
        std::vector<std::uint64_t> bits_;
    };
    // Rows [top, bottom) changed since the last call (all of them at first).
    // With `tiles`: when every change since lay within tiles known to the
    // canvas (lines, partial rectangles, and the same whole-surface
    // rectangle again, which then only erases what was drawn over it), they
    // are swapped into it and *exact is set; else *exact is cleared.
    std::pair<int, int> TakeChangedRows(Tiles* tiles = nullptr, bool* exact = nullptr);
    // Address of the pixels, for checking that pictures do not reallocate.
    const void* SurfaceData();
    int SurfaceWidth();
    int SurfaceHeight();

private:
    friend class TPaintBox;
    friend class PaintBoxWidget;
    void Entered();  // after the mutex is taken: depth, holder, surface size
    void FitSurface();
    void RequireSurface() const;
    void Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t rgb);
    void Span(std::int64_t maj0, std::int64_t min0, std::int64_t n, std::int64_t dmin, int smaj, int smin,
              bool xMajor, std::uint32_t rgb);

    // Runs f under the lock; calls between Lock and Unlock on the locking
    // thread (a picture's thousand LineTo calls) skip the mutex.
    template <class F>
    void Locked(F&& f);
    // Rows [top, bottom) were written.
    void Touch(std::int64_t top, std::int64_t bottom);

    TPaintBox* owner_ = nullptr;
    std::recursive_mutex mutex_;
    int depth_ = 0;         // lock depth, under mutex_
    // The thread between Lock and Unlock. Only that thread stores its own
    // id here, so a thread that reads its own id holds the lock.
    std::atomic<std::thread::id> holder_{};
    unsigned lockGen_ = 0;  // size generation the current picture was sized for
    TPen pen_;
    TBrush brush_;
    TPoint pos_;
    QImage image_;
    std::uint32_t* px_ = nullptr;  // image_'s pixels, cached: bits() detaches
    std::int64_t stride_ = 0;
    int w_ = 0, h_ = 0;             // image_'s size, cached likewise
    bool noSurface_ = false;        // a surface of a non-zero size could not be made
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
    // Puts back what frame f holds in row y's pixels [x0, x1).
    void EraseSpan(int y, int x0, int x1, const Frame& f);
    // Row ranges [top, bottom), empty when top >= bottom.
    std::int64_t drawnTop_ = 0, drawnBottom_ = 0;      // drawn over since frame_
    std::int64_t changedTop_ = 0, changedBottom_ = 0;  // changed since last shown
    // The same as tiles: a picture's lines are a few pixels each, where the
    // rows they cross are most of the surface. The tiles drawn over since
    // frame_ are all the same rectangle drawn again has to erase; they and
    // the changed ones (erased, or drawn while nothing was being tracked as
    // drawn over) are all a window has to be sent.
    Tiles drawnTiles_, changedTiles_;
    bool drawnTilesAll_ = false;   // drawnTiles_ holds everything drawn over
    bool changedTilesAll_ = false;  // changedTiles_ holds every change
    void Drawn(int x0, int y0, int x1, int y1);

    void Adopt(QImage image);
    std::atomic<bool> updatePending_{false};
};
