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
    // A part of the surface, [x0, x1) x [y0, y1).
    struct Box {
        int x0, y0, x1, y1;
    };
    // At most this many boxes are kept; past them, changes count by rows.
    static constexpr std::size_t kMaxBoxes = 8192;
    // Rows [top, bottom) changed since the last call (all of them at first).
    // With `boxes`: when every change since lay within a few boxes (lines,
    // partial rectangles, and the same whole-surface rectangle again, which
    // then only erases what was drawn over it), they are swapped into it and
    // *exact is set; else *exact is cleared.
    std::pair<int, int> TakeChangedRows(std::vector<Box>* boxes = nullptr, bool* exact = nullptr);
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
    void EraseBox(const Box& b, const Frame& f);
    // Row ranges [top, bottom), empty when top >= bottom.
    std::int64_t drawnTop_ = 0, drawnBottom_ = 0;      // drawn over since frame_
    std::int64_t changedTop_ = 0, changedBottom_ = 0;  // changed since last shown
    // The same as boxes, while they are few: a picture's lines are a few
    // pixels each, where the rows they cross are most of the surface. The
    // boxes drawn over since frame_ are all the same rectangle drawn again
    // has to erase; the changed ones, all a window has to be sent.
    std::vector<Box> drawnBoxes_, changedBoxes_;
    bool drawnBoxesAll_ = false;   // drawnBoxes_ holds everything drawn over
    bool changedBoxesAll_ = false;  // changedBoxes_ holds every change
    void Drawn(const Box& b);

    void Adopt(QImage image);
    std::atomic<bool> updatePending_{false};
};
