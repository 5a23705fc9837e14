#include <vcl/vcl_p.h>

#include <algorithm>
#include <cstring>
#include <limits>

using Int128 = __int128;

namespace {
// A surface of one byte a pixel, black until drawn on.
QImage IndexedSurface(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    if (!image.isNull()) {
        image.setColorTable(QList<QRgb>(256, qRgb(0, 0, 0)));
        image.fill(0);
    }
    return image;
}
}  // namespace

namespace vcl::detail {
std::array<std::uint32_t, 256> RgbTable(const QImage& image)
{
    std::array<std::uint32_t, 256> rgb;
    rgb.fill(0xff000000u);
    const QList<QRgb> table = image.colorTable();
    std::copy_n(table.begin(), std::min<qsizetype>(table.size(), 256), rgb.begin());
    return rgb;
}

void RgbPixels(const QImage& image, const QRect& r, std::uint32_t* out, std::size_t stride)
{
    const auto w = std::size_t(r.width());
    if (image.format() != QImage::Format_Indexed8) {
        for (int y = r.top(); y <= r.bottom(); ++y, out += stride)
            std::memcpy(out, reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)) + r.left(), w * 4);
        return;
    }
    const std::array<std::uint32_t, 256> rgb = RgbTable(image);
    for (int y = r.top(); y <= r.bottom(); ++y, out += stride) {
        const uchar* in = image.constScanLine(y) + r.left();
        for (std::size_t x = 0; x < w; ++x)
            out[x] = rgb[in[x]];
    }
}

QImage AsRgb32(const QImage& image)
{
    QImage wide(image.size(), QImage::Format_RGB32);
    if (!wide.isNull())  // RGB32 rows hold no padding
        RgbPixels(image, image.rect(), reinterpret_cast<std::uint32_t*>(wide.bits()), std::size_t(image.width()));
    return wide;
}
}  // namespace vcl::detail

TCanvas::TCanvas(int width, int height) : d_(std::make_unique<Private>())
{
    erasedPixels_.reserve(kMaxPixels);
    if (width > 0 && height > 0) {
        Adopt(IndexedSurface(width, height));
        noSurface_ = d_->image.isNull();
    }
}

TCanvas::TCanvas(TPaintBox* owner) : d_(std::make_unique<Private>()), owner_(owner)
{
    erasedPixels_.reserve(kMaxPixels);
}

TCanvas::~TCanvas() = default;

void TCanvas::Lock()
{
    d_->mutex.lock();
    Entered();
}

bool TCanvas::TryLock()
{
    if (!d_->mutex.try_lock())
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
    std::lock_guard lock(d_->mutex);
    f();
}

namespace {
void FillPixels(std::uint32_t* p, std::int64_t n, std::uint32_t rgb);
void FillPixels(std::uint8_t* p, std::int64_t n, std::uint8_t index);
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

std::pair<int, int> TCanvas::TakeChangedRows(Changes* changes, bool* exact)
{
    std::lock_guard lock(d_->mutex);
    if (exact)
        *exact = changedPixelsAll_;
    if (changes) {
        changes->erased.clear();
        changes->drawn.clear();
        changes->colours.clear();
        if (changedPixelsAll_) {
            // What the erases since the last take took away, and the lines
            // drawn since.
            std::swap(changes->erased, erasedPixels_);
            changes->drawn.insert(changes->drawn.end(), drawnPixels_.begin(), drawnPixels_.end());
            changes->colours.insert(changes->colours.end(), drawnColours_.begin(), drawnColours_.end());
            changes->wasAsTaken = erasedAsTaken_;
        }
    }
    erasedPixels_.clear();
    drawnSinceTake_ = false;
    erasedAsTaken_ = true;
    // Lines drawn before this take and not yet erased were reported by it;
    // should more come before the erase, they go again: harmless.
    changedPixelsAll_ = drawnPixelsAll_;
    if (changedTop_ >= changedBottom_)
        return {0, 0};
    const std::pair<int, int> rows(static_cast<int>(changedTop_), static_cast<int>(changedBottom_));
    changedTop_ = kNoTop;
    changedBottom_ = kNoBottom;
    return rows;
}

void TCanvas::Repainted()
{
    std::lock_guard lock(d_->mutex);
    erasedAsTaken_ = false;
}

bool TCanvas::RoomFor(std::int64_t n)
{
    if (drawnPixelsAll_ && drawnPixels_.size() + std::size_t(n) > kMaxPixels) {
        drawnPixelsAll_ = false;
        changedPixelsAll_ = false;
    }
    drawnSinceTake_ = drawnSinceTake_ || (drawnPixelsAll_ && n > 0);
    return drawnPixelsAll_;
}

void TCanvas::FitSurface()
{
    // Generation first: a size change after this read makes the picture stale.
    const auto& box = vcl::detail::Access::D(owner_);
    lockGen_ = box.sizeGen.load();
    const int w = std::max(0, owner_->GetClientWidth());
    const int h = std::max(0, owner_->GetClientHeight());
    // After a size change the window may show the background in place of
    // the last picture, so the next one goes to the window whole.
    if (lockGen_ != box.shownGen) {
        changedTop_ = 0;
        changedBottom_ = h_;
        changedPixelsAll_ = false;
    }
    if (d_->image.width() == w && d_->image.height() == h)
        return;
    if (w == 0 || h == 0)
        Adopt(QImage());
    else
        Adopt(IndexedSurface(w, h));
    noSurface_ = w > 0 && h > 0 && d_->image.isNull();
}

namespace {
[[noreturn]] void NoSurface()
{
    throw Exception("Canvas does not allow drawing");
}
}  // namespace

// Small and out of the way, like Ink's cached case and RoomFor: a
// picture's thousand lines each pass through them.
void TCanvas::RequireSurface() const
{
    if (noSurface_) [[unlikely]]
        NoSurface();
}

void TCanvas::Adopt(QImage image)
{
    d_->image = std::move(image);
    bits_ = d_->image.isNull() ? nullptr : d_->image.bits();
    wide_ = d_->image.format() == QImage::Format_RGB32;
    stride_ = d_->image.isNull() ? 0 : d_->image.bytesPerLine() / (wide_ ? 4 : 1);
    // Index 0 stays the black a new surface is filled with.
    palette_[0] = 0;
    colours_ = 1;
    inkKnown_ = false;
    w_ = d_->image.width();
    h_ = d_->image.height();
    frame_.reset();
    drawnTop_ = kNoTop;
    drawnBottom_ = kNoBottom;
    changedTop_ = 0;
    changedBottom_ = h_;
    drawnPixels_.clear();
    drawnColours_.clear();
    drawnPixelsAll_ = false;
    changedPixelsAll_ = false;
}

std::uint32_t TCanvas::Ink(std::uint32_t rgb)
{
    return inkKnown_ && inkRgb_ == rgb ? ink_ : NewInk(rgb);
}

std::uint32_t TCanvas::NewInk(std::uint32_t rgb)
{
    std::uint32_t ink = rgb;
    if (!wide_) {
        int i = 0;
        while (i < colours_ && palette_[std::size_t(i)] != rgb)
            ++i;
        if (i == int(palette_.size())) {
            Widen();
        } else {
            if (i == colours_) {
                palette_[std::size_t(i)] = rgb;
                ++colours_;
                d_->image.setColor(i, 0xff000000u | rgb);
            }
            ink = std::uint32_t(i);
        }
    }
    inkRgb_ = rgb;
    ink_ = ink;
    inkKnown_ = true;
    return ink;
}

void TCanvas::Widen()
{
    // The same picture, a pixel a colour from now on: every tracked change
    // and the frame stay as they are.
    QImage wide = vcl::detail::AsRgb32(d_->image);
    if (wide.isNull() && !d_->image.isNull()) {
        noSurface_ = true;
        NoSurface();
    }
    d_->image = std::move(wide);
    bits_ = d_->image.isNull() ? nullptr : d_->image.bits();
    stride_ = d_->image.isNull() ? 0 : d_->image.bytesPerLine() / 4;
    wide_ = true;
    inkKnown_ = false;
}

void TCanvas::Unlock()
{
    if (--depth_ == 0) {
        holder_.store(std::thread::id(), std::memory_order_relaxed);
        if (owner_) {
            auto& box = vcl::detail::Access::D(owner_);
            box.shownGen = lockGen_;
            box.PictureDone();
        }
    }
    d_->mutex.unlock();
}

void TCanvas::MoveTo(int x, int y)
{
    pos_ = TPoint(x, y);
}

namespace {
// A picture is mostly fill: wide stores where the processor has them, an
// AVX2 version beside the plain one on x86-64 (other targets have one
// width). The clones are picked by an ifunc resolver during relocation,
// before ThreadSanitizer's runtime is up, which crashes there: one version
// then.
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define VCL_WIDE_STORES
#else
#define VCL_WIDE_STORES __attribute__((target_clones("avx2", "default")))
#endif
VCL_WIDE_STORES void FillPixels(std::uint32_t* p, std::int64_t n, std::uint32_t rgb)
{
    for (std::int64_t i = 0; i < n; ++i)
        p[i] = rgb;
}
void FillPixels(std::uint8_t* p, std::int64_t n, std::uint8_t index)
{
    std::memset(p, index, std::size_t(n));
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
        const std::int64_t width = w_, height = h_;
        if (width == 0 || height == 0 || x1 == x2 || y1 == y2)
            return;
        const Frame frame{x1, y1, x2, y2, vcl::detail::ToRgb(pen_.Color), vcl::detail::ToRgb(brush_.Color)};
        // Both looked up before either is drawn: the second may widen the surface.
        Ink(frame.pen);
        Ink(frame.brush);
        if (wide_)
            Fill(static_cast<std::uint32_t*>(bits_), frame);
        else
            Fill(static_cast<std::uint8_t*>(bits_), frame);
    });
}

template <class T>
void TCanvas::Fill(T* px, const Frame& frame)
{
    const std::int64_t width = w_, height = h_;
    const T pen = T(Ink(frame.pen)), brush = T(Ink(frame.brush));
    const bool whole = frame.l <= 0 && frame.t <= 0 && frame.r >= width && frame.b >= height;
    // The same whole-surface rectangle again: only what was drawn over
    // since differs from it, within its boxes or at least its rows.
    std::int64_t top = 0, bottom = height;
    if (whole && frame_ == frame) {
        if (drawnPixelsAll_) {
            // What the frame holds at each line pixel: its sides in the
            // pen's colour, the rest in the brush's.
            if (drawnSinceTake_)
                erasedAsTaken_ = false;
            const bool keep = changedPixelsAll_ && erasedPixels_.size() + drawnPixels_.size() <= kMaxPixels;
            if (!keep)
                changedPixelsAll_ = false;
            // The surface has gone cold while the renderer slept, and each
            // trace's pixels mostly lie on rows of their own: loads are asked
            // for a few pixels ahead so that they overlap instead of queueing.
            constexpr std::size_t kAhead = 16;
            const std::size_t n = drawnPixels_.size();
            for (std::size_t i = 0; i < n; ++i) {
                if (i + kAhead < n) {
                    const Pixel next = drawnPixels_[i + kAhead];
                    __builtin_prefetch(&px[std::int64_t(PixelY(next)) * stride_ + PixelX(next)], 1);
                }
                const Pixel p = drawnPixels_[i];
                const std::int64_t x = PixelX(p), y = PixelY(p);
                const bool side = x == frame.l || x == frame.r - 1 || y == frame.t || y == frame.b - 1;
                T& pixel = px[y * stride_ + x];
                if (keep)
                    erasedPixels_.push_back({p, RgbOf(pixel)});
                pixel = side ? pen : brush;
            }
            drawnPixels_.clear();
            drawnColours_.clear();
            Touch(drawnTop_, drawnBottom_);
            drawnTop_ = kNoTop;
            drawnBottom_ = kNoBottom;
            return;
        }
        top = drawnTop_;
        bottom = drawnBottom_;
    }

    auto fill = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, T ink) {
        l = std::max<std::int64_t>(l, 0);
        t = std::max(t, top);
        r = std::min(r, width);
        b = std::min(b, bottom);
        if (l >= r || t >= b)
            return;
        if (l == 0 && r == width && stride_ == width) {  // whole rows: one run
            FillPixels(px + t * stride_, (b - t) * width, ink);
            return;
        }
        for (std::int64_t y = t; y < b; ++y)
            FillPixels(px + y * stride_ + l, r - l, ink);
    };
    const std::int64_t l = frame.l, t = frame.t, r = frame.r, b = frame.b;
    if (l == 0 && r == width) {
        // Sides at the surface's edges, as a graph's frame has them: the
        // inside rows, then their two side pixels.
        const std::int64_t rt = std::max(t + 1, top), rb = std::min(b - 1, bottom);
        fill(0, rt, width, rb, brush);
        for (std::int64_t y = std::max<std::int64_t>(rt, 0); y < std::min(rb, height); ++y) {
            px[y * stride_] = pen;
            px[y * stride_ + width - 1] = pen;
        }
        fill(l, t, r, t + 1, pen);
        fill(l, b - 1, r, b, pen);
    } else {
        fill(l + 1, t + 1, r - 1, b - 1, brush);
        fill(l, t, r, t + 1, pen);
        fill(l, b - 1, r, b, pen);
        fill(l, t, l + 1, b, pen);
        fill(r - 1, t, r, b, pen);
    }
    if (whole) {
        Touch(top, bottom);
        frame_ = frame;
        drawnTop_ = kNoTop;
        drawnBottom_ = kNoBottom;
        drawnPixels_.clear();
        drawnColours_.clear();
        // Pixels can be tracked where the surface's size can be packed.
        drawnPixelsAll_ = width <= 0x10000 && height <= 0x10000;
        // Rows filled: the changes are no longer known by pixel.
        changedPixelsAll_ = false;
    } else {
        Touch(t, b);
        // Not by pixel: the next frame redraws the rows drawn over.
        drawnPixelsAll_ = false;
        changedPixelsAll_ = false;
    }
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
        pos_ = TPoint(x, y);
    });
}

void TCanvas::Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t rgb)
{
    if (!bits_)
        return;
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (adx == 0 && ady == 0)
        return;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const std::uint32_t ink = Ink(rgb);
    // The colour of the pixels kept from here on, for a window sent them in
    // order. A colour that kept none gives way, so that lines clipped away
    // whole add nothing.
    if (drawnPixelsAll_ && (drawnColours_.empty() || drawnColours_.back().rgb != rgb)) [[unlikely]] {
        if (!drawnColours_.empty() && drawnColours_.back().from == drawnPixels_.size())
            drawnColours_.back().rgb = rgb;
        else
            drawnColours_.push_back({drawnPixels_.size(), rgb});
    }
    auto span = [&](auto inkOfSize) {
        if (adx >= ady)
            Span(x0, y0, adx, ady, sx, sy, true, inkOfSize);
        else
            Span(y0, x0, ady, adx, sy, sx, false, inkOfSize);
    };
    if (wide_)
        span(ink);
    else
        span(std::uint8_t(ink));
}

namespace {
Int128 CeilDiv(Int128 a, Int128 b)  // b > 0
{
    Int128 q = a / b;
    if (a % b != 0 && a > 0)
        ++q;
    return q;
}

// A line's steps along its major and minor axes: as surface offsets, and
// as packed pixels (a step of x, or of y << 16).
struct Steps {
    std::int64_t maj, min;
    std::int32_t majPacked, minPacked;
};

Steps StepsOf(bool xMajor, int smaj, int smin, std::int64_t stride)
{
    return xMajor ? Steps{smaj, smin * stride, smaj, smin * 0x10000} : Steps{smaj * stride, smin, smaj * 0x10000, smin};
}

// The pixel at (maj, mn) along a line's axes, as a surface offset and packed.
std::int64_t OffsetOf(bool xMajor, std::int64_t maj, std::int64_t mn, std::int64_t stride)
{
    return xMajor ? mn * stride + maj : maj * stride + mn;
}
TCanvas::Pixel PackedOf(bool xMajor, std::int64_t maj, std::int64_t mn)
{
    return xMajor ? TCanvas::PackPixel(int(maj), int(mn)) : TCanvas::PackPixel(int(mn), int(maj));
}

// Draws `count` pixels from offset p (packed pixel q) with the error term
// at rem, and keeps them at `kept` unless it is null. Offsets, not
// pointers: a step past a clipped end stays defined.
template <class T>
void Run(T* px, T ink, std::int64_t p, TCanvas::Pixel q, std::int64_t rem, std::int64_t count, std::int64_t step2N,
         std::int64_t step2D, const Steps& s, TCanvas::Pixel* kept)
{
    for (std::int64_t i = 0; i < count; ++i) {
        px[p] = ink;
        if (kept)
            *kept++ = q;
        p += s.maj;
        q += TCanvas::Pixel(s.majPacked);
        rem += step2D;
        if (rem >= step2N) {
            rem -= step2N;
            p += s.min;
            q += TCanvas::Pixel(s.minPacked);
        }
    }
}
}  // namespace

// Pixel i of n (end exclusive) lies at major maj0 + smaj*i and minor
// min0 + smin*Q(i), Q(i) = floor((2*dmin*i + n - 1) / (2n)): Bresenham with
// ties towards the start.
template <class T>
[[gnu::always_inline]] inline void TCanvas::Span(std::int64_t maj0, std::int64_t min0, std::int64_t n,
                                                 std::int64_t dmin, int smaj, int smin, bool xMajor, T ink)
{
    const std::int64_t majSize = xMajor ? w_ : h_;
    const std::int64_t minSize = xMajor ? h_ : w_;
    const std::int64_t majEnd = maj0 + smaj * n, minEnd = min0 + smin * dmin;
    // Both ends on the surface (the usual case): every pixel between is too,
    // so no clipping and no wide arithmetic. The rest is out of line, so
    // that this case keeps its values in registers.
    if (!(maj0 >= 0 && maj0 < majSize && majEnd >= 0 && majEnd < majSize && min0 >= 0 && min0 < minSize &&
          minEnd >= 0 && minEnd < minSize)) [[unlikely]] {
        ClippedSpan(maj0, min0, n, dmin, smaj, smin, xMajor, ink);
        return;
    }
    T* const px = static_cast<T*>(bits_);
    const Steps s = StepsOf(xMajor, smaj, smin, stride_);
    std::int64_t p = OffsetOf(xMajor, maj0, min0, stride_);
    Pixel q = PackedOf(xMajor, maj0, min0);
    Pixel* kept = Keep(n);
    if (dmin > 1) {
        Run(px, ink, p, q, n - 1, n, 2 * n, 2 * dmin, s, kept);
        return;
    }
    // At most one minor step (a trace's steep segments one column apart,
    // flat ones): two straight runs, the step where the error term above
    // first reaches 2n.
    const std::int64_t k = dmin == 0 ? n : std::min(n, n / 2 + 1);
    for (std::int64_t i = 0; i < k; ++i, p += s.maj, q += Pixel(s.majPacked)) {
        px[p] = ink;
        if (kept)
            *kept++ = q;
    }
    p += s.min;
    q += Pixel(s.minPacked);
    for (std::int64_t i = k; i < n; ++i, p += s.maj, q += Pixel(s.majPacked)) {
        px[p] = ink;
        if (kept)
            *kept++ = q;
    }
}

// Both clip ranges are solved in closed form, so that only pixels on the
// surface are visited, whatever the coordinates.
template <class T>
void TCanvas::ClippedSpan(std::int64_t maj0, std::int64_t min0, std::int64_t n, std::int64_t dmin, int smaj, int smin,
                          bool xMajor, T ink)
{
    const std::int64_t majSize = xMajor ? w_ : h_;
    const std::int64_t minSize = xMajor ? h_ : w_;
    Int128 lo = 0, hi = n - 1;
    if (smaj > 0) {
        lo = std::max<Int128>(lo, -maj0);
        hi = std::min<Int128>(hi, majSize - 1 - maj0);
    } else {
        lo = std::max<Int128>(lo, maj0 - (majSize - 1));
        hi = std::min<Int128>(hi, maj0);
    }
    Int128 qlo, qhi;
    if (smin > 0) {
        qlo = -min0;
        qhi = minSize - 1 - min0;
    } else {
        qlo = min0 - (minSize - 1);
        qhi = min0;
    }
    qlo = std::max<Int128>(qlo, 0);
    if (qhi < qlo)
        return;
    const Int128 twoN = Int128(2) * n, twoD = Int128(2) * dmin;
    if (dmin == 0) {
        if (qlo > 0)
            return;
    } else {
        lo = std::max(lo, CeilDiv(twoN * qlo - n + 1, twoD));
        hi = std::min(hi, CeilDiv(twoN * (qhi + 1) - n + 1, twoD) - 1);
    }
    if (lo > hi)
        return;
    const Int128 num = twoD * lo + n - 1;
    const std::int64_t q = static_cast<std::int64_t>(num / twoN);
    const std::int64_t rem = static_cast<std::int64_t>(num % twoN);
    const std::int64_t count = static_cast<std::int64_t>(hi - lo + 1);
    const std::int64_t majFirst = maj0 + smaj * static_cast<std::int64_t>(lo), minFirst = min0 + smin * q;
    Run(static_cast<T*>(bits_), ink, OffsetOf(xMajor, majFirst, minFirst, stride_),
        PackedOf(xMajor, majFirst, minFirst), rem, count, 2 * n, 2 * dmin, StepsOf(xMajor, smaj, smin, stride_),
        Keep(count));
}

const void* TCanvas::SurfaceData()
{
    std::lock_guard lock(d_->mutex);
    return d_->image.constBits();
}

int TCanvas::SurfaceWidth()
{
    std::lock_guard lock(d_->mutex);
    return d_->image.width();
}
