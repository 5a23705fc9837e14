#include "internal.h"

#include <QWidget>

#include <algorithm>
#include <bit>
#include <limits>

using i128 = __int128;

TCanvas::TCanvas(int width, int height)
{
    if (width > 0 && height > 0) {
        Adopt(QImage(width, height, QImage::Format_RGB32));
        noSurface_ = image_.isNull();
    }
}

TCanvas::TCanvas(TPaintBox* owner) : owner_(owner)
{
}

TCanvas::~TCanvas() = default;

void TCanvas::Lock()
{
    mutex_.lock();
    Entered();
}

bool TCanvas::TryLock()
{
    if (!mutex_.try_lock())
        return false;
    Entered();
    return true;
}

void TCanvas::Entered()
{
    if (depth_++ == 0) {
        holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        if (owner_)
            FitSurface();
    }
}

template <class F>
void TCanvas::Locked(F&& f)
{
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        f();
        return;
    }
    std::lock_guard lock(mutex_);
    f();
}

namespace {
void FillPixels(std::uint32_t* p, std::int64_t n, std::uint32_t rgb);
}  // namespace

// Empty row ranges are {max, min}, so that widening is a min and a max.
constexpr std::int64_t kNoTop = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNoBottom = std::numeric_limits<std::int64_t>::min();

inline void TCanvas::Touch(std::int64_t top, std::int64_t bottom)
{
    top = std::max<std::int64_t>(top, 0);
    bottom = std::min<std::int64_t>(bottom, h_);
    if (top >= bottom)
        return;
    drawnTop_ = std::min(drawnTop_, top);
    drawnBottom_ = std::max(drawnBottom_, bottom);
    changedTop_ = std::min(changedTop_, top);
    changedBottom_ = std::max(changedBottom_, bottom);
}

void TCanvas::Tiles::Resize(int w, int h)
{
    w_ = std::max(w, 0);
    h_ = std::max(h, 0);
    words_ = (w_ + kWidth * 64 - 1) / (kWidth * 64);
    bits_.assign(std::size_t(words_) * std::size_t(h_), 0);
}

void TCanvas::Tiles::Clear() { std::fill(bits_.begin(), bits_.end(), 0); }

void TCanvas::Tiles::Mark(int x0, int y0, int x1, int y1)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w_);
    y1 = std::min(y1, h_);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int t0 = x0 / kWidth, t1 = (x1 - 1) / kWidth;  // inclusive
    for (int w = t0 / 64; w <= t1 / 64; ++w) {
        const int lo = std::max(t0, w * 64) - w * 64, hi = std::min(t1, w * 64 + 63) - w * 64;
        const std::uint64_t ones = hi == 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (hi + 1)) - 1;
        const std::uint64_t mask = ones & ~((std::uint64_t(1) << lo) - 1);
        std::uint64_t* bits = bits_.data() + std::size_t(y0) * std::size_t(words_) + std::size_t(w);
        for (int y = y0; y < y1; ++y, bits += words_)
            *bits |= mask;
    }
}

void TCanvas::Tiles::Add(const Tiles& other)
{
    for (std::size_t i = 0; i < bits_.size() && i < other.bits_.size(); ++i)
        bits_[i] |= other.bits_[i];
}

std::pair<int, int> TCanvas::TakeChangedRows(Tiles* tiles, bool* exact)
{
    std::lock_guard lock(mutex_);
    if (exact)
        *exact = changedTilesAll_;
    if (tiles && changedTilesAll_) {
        // What the last erase changed, and the lines drawn since.
        changedTiles_.Add(drawnTiles_);
        std::swap(*tiles, changedTiles_);
    }
    if (!changedTiles_.SameSize(w_, h_))
        changedTiles_.Resize(w_, h_);
    else
        changedTiles_.Clear();
    changedTilesAll_ = true;
    if (changedTop_ >= changedBottom_)
        return {0, 0};
    const std::pair<int, int> rows(static_cast<int>(changedTop_), static_cast<int>(changedBottom_));
    changedTop_ = kNoTop;
    changedBottom_ = kNoBottom;
    return rows;
}

void TCanvas::Drawn(int x0, int y0, int x1, int y1)
{
    if (drawnTilesAll_)
        drawnTiles_.Mark(x0, y0, x1, y1);
    else if (changedTilesAll_)
        changedTiles_.Mark(x0, y0, x1, y1);  // the changes hold them as they come
}

void TCanvas::EraseSpan(int y, int x0, int x1, const Frame& f)
{
    std::uint32_t* row = px_ + std::int64_t(y) * stride_;
    if (y == f.t || y == f.b - 1) {
        FillPixels(row + x0, x1 - x0, f.pen);
        return;
    }
    const std::int64_t l = std::max<std::int64_t>(x0, f.l + 1), r = std::min<std::int64_t>(x1, f.r - 1);
    if (l < r)
        FillPixels(row + l, r - l, f.brush);
    if (f.l >= x0 && f.l < x1)
        row[f.l] = f.pen;
    if (f.r - 1 >= x0 && f.r - 1 < x1)
        row[f.r - 1] = f.pen;
}

void TCanvas::FitSurface()
{
    // Generation first: a size change after this read makes the picture stale.
    lockGen_ = owner_->sizeGen_.load();
    const int w = std::max(0, owner_->GetClientWidth());
    const int h = std::max(0, owner_->GetClientHeight());
    // After a size change the window may show the background in place of
    // the last picture, so the next one goes to the window whole.
    if (lockGen_ != owner_->shownGen_) {
        changedTop_ = 0;
        changedBottom_ = h_;
        changedTilesAll_ = false;
    }
    if (image_.width() == w && image_.height() == h)
        return;
    if (w == 0 || h == 0)
        Adopt(QImage());
    else
        Adopt(QImage(w, h, QImage::Format_RGB32));
    noSurface_ = w > 0 && h > 0 && image_.isNull();
}

void TCanvas::RequireSurface() const
{
    if (noSurface_)
        throw Exception("Canvas does not allow drawing");
}

void TCanvas::Adopt(QImage image)
{
    image_ = std::move(image);
    px_ = image_.isNull() ? nullptr : reinterpret_cast<std::uint32_t*>(image_.bits());
    stride_ = image_.isNull() ? 0 : image_.bytesPerLine() / 4;
    w_ = image_.width();
    h_ = image_.height();
    frame_.reset();
    drawnTop_ = kNoTop;
    drawnBottom_ = kNoBottom;
    changedTop_ = 0;
    changedBottom_ = h_;
    drawnTiles_.Resize(w_, h_);
    changedTiles_.Resize(w_, h_);
    drawnTilesAll_ = false;
    changedTilesAll_ = false;
}

void TCanvas::Unlock()
{
    if (--depth_ == 0) {
        holder_.store(std::thread::id(), std::memory_order_relaxed);
        if (owner_) {
            owner_->shownGen_ = lockGen_;
            owner_->PictureDone();
        }
    }
    mutex_.unlock();
}

void TCanvas::MoveTo(int x, int y) { pos_ = TPoint(x, y); }

namespace {
// A picture is mostly fill: wide stores where the processor has them. The
// clones are picked by an ifunc resolver during relocation, before
// ThreadSanitizer's runtime is up, which crashes there: one version then.
#if defined(__SANITIZE_THREAD__)
#define VCL_WIDE_STORES
#else
#define VCL_WIDE_STORES __attribute__((target_clones("avx2", "default")))
#endif
VCL_WIDE_STORES void FillPixels(std::uint32_t* p, std::int64_t n,
                                                                   std::uint32_t rgb)
{
    for (std::int64_t i = 0; i < n; ++i)
        p[i] = rgb;
}
}  // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    Locked([&] {
        RequireSurface();
        if (x1 > x2)
            std::swap(x1, x2);
        if (y1 > y2)
            std::swap(y1, y2);
        const std::int64_t W = w_, H = h_;
        if (W == 0 || H == 0 || x1 == x2 || y1 == y2)
            return;
        const Frame frame{x1, y1, x2, y2, vcl::detail::ToRgb(pen_.Color), vcl::detail::ToRgb(brush_.Color)};
        const bool whole = x1 <= 0 && y1 <= 0 && x2 >= W && y2 >= H;
        // The same whole-surface rectangle again: only what was drawn over
        // since differs from it, within its boxes or at least its rows.
        std::int64_t top = 0, bottom = H;
        if (whole && frame_ == frame) {
            if (drawnTilesAll_) {
                for (int y = 0; y < drawnTiles_.Height(); ++y) {
                    std::uint64_t* bits = drawnTiles_.Row(y);
                    std::uint64_t* changed = changedTiles_.Row(y);
                    for (int k = 0; k < drawnTiles_.WordsPerRow(); ++k) {
                        for (std::uint64_t m = bits[k]; m;) {
                            // A run of tiles, erased as one span.
                            const int b0 = std::countr_zero(m);
                            const int b1 = b0 + std::countr_one(m >> b0);
                            const int x0 = (k * 64 + b0) * Tiles::kWidth;
                            const int x1 = std::min<std::int64_t>((k * 64 + b1) * Tiles::kWidth, W);
                            EraseSpan(y, x0, x1, frame);
                            m = b1 == 64 ? 0 : m & ~((std::uint64_t(1) << b1) - 1);
                        }
                        if (bits[k]) {
                            changed[k] |= bits[k];
                            changedTop_ = std::min<std::int64_t>(changedTop_, y);
                            changedBottom_ = std::max<std::int64_t>(changedBottom_, y + 1);
                        }
                    }
                }
                drawnTiles_.Clear();
                drawnTop_ = kNoTop;
                drawnBottom_ = kNoBottom;
                return;
            }
            top = drawnTop_;
            bottom = drawnBottom_;
        }

        auto fill = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, std::uint32_t rgb) {
            l = std::max<std::int64_t>(l, 0);
            t = std::max(t, top);
            r = std::min(r, W);
            b = std::min(b, bottom);
            if (l >= r || t >= b)
                return;
            if (l == 0 && r == W && stride_ == W) {  // whole rows: one run
                FillPixels(px_ + t * stride_, (b - t) * W, rgb);
                return;
            }
            for (std::int64_t y = t; y < b; ++y)
                FillPixels(px_ + y * stride_ + l, r - l, rgb);
        };
        const std::int64_t l = x1, t = y1, r = x2, b = y2;
        if (l == 0 && r == W && stride_ == W) {
            // Sides at the surface's edges, as a graph's frame has them: the
            // inside rows as one run, then their two side pixels.
            const std::int64_t rt = std::max(t + 1, top), rb = std::min(b - 1, bottom);
            fill(0, rt, W, rb, frame.brush);
            for (std::int64_t y = std::max<std::int64_t>(rt, 0); y < std::min(rb, H); ++y) {
                px_[y * stride_] = frame.pen;
                px_[y * stride_ + W - 1] = frame.pen;
            }
            fill(l, t, r, t + 1, frame.pen);
            fill(l, b - 1, r, b, frame.pen);
        } else {
            fill(l + 1, t + 1, r - 1, b - 1, frame.brush);
            fill(l, t, r, t + 1, frame.pen);
            fill(l, b - 1, r, b, frame.pen);
            fill(l, t, l + 1, b, frame.pen);
            fill(r - 1, t, r, b, frame.pen);
        }
        if (whole) {
            Touch(top, bottom);
            frame_ = frame;
            drawnTop_ = kNoTop;
            drawnBottom_ = kNoBottom;
            drawnTiles_.Clear();
            drawnTilesAll_ = true;
            // Rows filled: the changes are no longer within tiles.
            changedTilesAll_ = false;
        } else {
            Touch(t, b);
            const std::int64_t cl = std::max<std::int64_t>(l, 0), cr = std::min(r, W);
            const std::int64_t ct = std::max<std::int64_t>(t, 0), cb = std::min(b, H);
            if (cl < cr && ct < cb)
                Drawn(int(cl), int(ct), int(cr), int(cb));
        }
    });
}

void TCanvas::LineTo(int x, int y)
{
    Locked([&] {
        RequireSurface();
        if (penColor_ != pen_.Color) {
            penColor_ = pen_.Color;
            penRgb_ = vcl::detail::ToRgb(pen_.Color);
        }
        Line(pos_.x, pos_.y, x, y, penRgb_);
        Touch(std::min<std::int64_t>(pos_.y, y), std::max<std::int64_t>(pos_.y, y) + 1);
        // The line lies within the box of its two ends.
        const std::int64_t l = std::max<std::int64_t>(std::min(pos_.x, x), 0);
        const std::int64_t r = std::min<std::int64_t>(std::int64_t(std::max(pos_.x, x)) + 1, w_);
        const std::int64_t t = std::max<std::int64_t>(std::min(pos_.y, y), 0);
        const std::int64_t b = std::min<std::int64_t>(std::int64_t(std::max(pos_.y, y)) + 1, h_);
        if (l < r && t < b)
            Drawn(int(l), int(t), int(r), int(b));
        pos_ = TPoint(x, y);
    });
}

void TCanvas::Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t rgb)
{
    if (!px_)
        return;
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (adx == 0 && ady == 0)
        return;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (adx >= ady)
        Span(x0, y0, adx, ady, sx, sy, true, rgb);
    else
        Span(y0, x0, ady, adx, sy, sx, false, rgb);
}

namespace {
i128 CeilDiv(i128 a, i128 b)  // b > 0
{
    i128 q = a / b;
    if (a % b != 0 && a > 0)
        ++q;
    return q;
}
}  // namespace

// Pixel i of n (end exclusive) lies at major maj0 + smaj*i and minor
// min0 + smin*Q(i), Q(i) = floor((2*dmin*i + n - 1) / (2n)): Bresenham with
// ties towards the start. Both clip ranges are solved in closed form, so the
// loop only visits pixels on the surface, whatever the coordinates.
void TCanvas::Span(std::int64_t maj0, std::int64_t min0, std::int64_t n, std::int64_t dmin, int smaj, int smin,
                   bool xMajor, std::uint32_t rgb)
{
    const std::int64_t L = xMajor ? w_ : h_;
    const std::int64_t M = xMajor ? h_ : w_;
    const std::int64_t majStep = xMajor ? smaj : smaj * stride_;
    const std::int64_t minStep = xMajor ? smin * stride_ : smin;
    const std::int64_t step2N = 2 * n, step2D = 2 * dmin;
    // Pixel offsets, not pointers: a step past a clipped end stays defined.
    auto at = [&](std::int64_t maj, std::int64_t mn) { return xMajor ? mn * stride_ + maj : maj * stride_ + mn; };
    // Draws `count` pixels from offset p, with the error term at rem.
    auto run = [&](std::int64_t p, std::int64_t rem, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            px_[p] = rgb;
            p += majStep;
            rem += step2D;
            if (rem >= step2N) {
                rem -= step2N;
                p += minStep;
            }
        }
    };
    // Both ends on the surface (the usual case): every pixel between is too,
    // so no clipping and no wide arithmetic.
    const std::int64_t majEnd = maj0 + smaj * n, minEnd = min0 + smin * dmin;
    if (maj0 >= 0 && maj0 < L && majEnd >= 0 && majEnd < L && min0 >= 0 && min0 < M && minEnd >= 0 && minEnd < M) {
        if (dmin <= 1) {
            // At most one minor step (a trace's steep segments one column
            // apart, flat ones): two straight runs, the step where the error
            // term above first reaches 2n.
            const std::int64_t k = dmin == 0 ? n : std::min(n, n / 2 + 1);
            std::int64_t p = at(maj0, min0);
            for (std::int64_t i = 0; i < k; ++i, p += majStep)
                px_[p] = rgb;
            p += minStep;
            for (std::int64_t i = k; i < n; ++i, p += majStep)
                px_[p] = rgb;
            return;
        }
        run(at(maj0, min0), n - 1, n);
        return;
    }
    i128 lo = 0, hi = n - 1;
    if (smaj > 0) {
        lo = std::max<i128>(lo, -maj0);
        hi = std::min<i128>(hi, L - 1 - maj0);
    } else {
        lo = std::max<i128>(lo, maj0 - (L - 1));
        hi = std::min<i128>(hi, maj0);
    }
    i128 qlo, qhi;
    if (smin > 0) {
        qlo = -min0;
        qhi = M - 1 - min0;
    } else {
        qlo = min0 - (M - 1);
        qhi = min0;
    }
    qlo = std::max<i128>(qlo, 0);
    if (qhi < qlo)
        return;
    const i128 twoN = i128(2) * n, twoD = i128(2) * dmin;
    if (dmin == 0) {
        if (qlo > 0)
            return;
    } else {
        lo = std::max(lo, CeilDiv(twoN * qlo - n + 1, twoD));
        hi = std::min(hi, CeilDiv(twoN * (qhi + 1) - n + 1, twoD) - 1);
    }
    if (lo > hi)
        return;
    const i128 num = twoD * lo + n - 1;
    const std::int64_t q = static_cast<std::int64_t>(num / twoN);
    const std::int64_t rem = static_cast<std::int64_t>(num % twoN);
    run(at(maj0 + smaj * static_cast<std::int64_t>(lo), min0 + smin * q), rem, static_cast<std::int64_t>(hi - lo + 1));
}

QImage TCanvas::Snapshot()
{
    std::lock_guard lock(mutex_);
    return image_.copy();
}

const void* TCanvas::SurfaceData()
{
    std::lock_guard lock(mutex_);
    return image_.constBits();
}

int TCanvas::SurfaceWidth()
{
    std::lock_guard lock(mutex_);
    return image_.width();
}

int TCanvas::SurfaceHeight()
{
    std::lock_guard lock(mutex_);
    return image_.height();
}
