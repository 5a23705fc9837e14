// TPaintBox: the canvas's pictures onto the screen, through Qt or straight
// to the X window.
#include <vcl/vcl_p.h>

#include <display/x11_present.h>

#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>

using namespace vcl::detail;

PaintBoxWidget::~PaintBoxWidget()
{
    // Qt deletes a child with its parent, which may go before the paint box
    // (a box owned by something other than the form it is placed on).
    if (auto* box = static_cast<TPaintBox*>(control)) {
        std::lock_guard lock(Access::D(box->Canvas).mutex);
        ForgetWindow(box);
    }
}

void PaintBoxWidget::ForgetWindow(TPaintBox* box)
{
    if (Access::D(box).direct == this)
        Access::D(box).direct = nullptr;
    window_ = 0;
    x11Checked_ = false;
}

bool PaintBoxWidget::event(QEvent* e)
{
    // On another screen, which Qt may scale otherwise, Qt (6.4) scales the
    // top-level's X window but leaves this one's X geometry in the old
    // screen's pixels: it would show only part of the picture, or cover
    // what is beside it.
    if (e->type() == QEvent::ScreenChangeInternal && internalWinId())
        if (QWindow* own = windowHandle(); own && nativeParentWidget()) {
            const QRect placed(mapTo(nativeParentWidget(), QPoint(0, 0)), size());
            if (own->geometry() != placed)
                own->setGeometry(placed);
        }
    // Off a scaled screen: the next paint sees whether direct puts suit
    // again (the check below forgets the window and asks for that paint).
    if (e->type() == QEvent::ScreenChangeInternal && x11Scaled_ && devicePixelRatioF() == 1.0) {
        x11_ = std::move(x11Scaled_);
        setAttribute(Qt::WA_PaintOnScreen);
    }
    // A native window made anew (its top-level's destroyed and created
    // again): the old one is gone, and the new one may not suit direct puts.
    // On another screen the window may not suit them either.
    if ((e->type() == QEvent::WinIdChange || e->type() == QEvent::ScreenChangeInternal) && x11_)
        if (auto* box = static_cast<TPaintBox*>(control)) {
            {
                std::lock_guard lock(Access::D(box->Canvas).mutex);
                ForgetWindow(box);
            }
            update();
        }
    return PressWidget::event(e);
}

void PaintBoxWidget::PaintOnX(std::unique_ptr<X11Present> present)
{
    if (!present)
        return;
    x11_ = std::move(present);
    // Room once, for both: the erased pixels are swapped with the canvas's
    // each picture and the drawn ones copied in.
    changes_.erased.reserve(TCanvas::kMaxPixels);
    changes_.drawn.reserve(TCanvas::kMaxPixels);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
}

QPaintEngine* PaintBoxWidget::paintEngine() const
{
    return x11_ ? nullptr : QWidget::paintEngine();
}

// Whether the surface holds a picture of the paint box's present size; under
// the canvas lock, on any thread (the control's size, not the widget's).
bool PaintBoxWidget::Current(TPaintBox* box) const
{
    const QImage& image = Access::D(box->Canvas).image;
    const auto& shown = Access::D(box);
    return shown.shownGen == shown.sizeGen.load() && image.width() == box->GetWidth() &&
           image.height() == box->GetHeight();
}

bool PaintBoxWidget::PutPicture()
{
    auto* box = static_cast<TPaintBox*>(control);
    if (!x11_ || !window_ || !box || !Current(box))
        return false;
    bool exact = false;
    const auto [top, bottom] = box->Canvas->TakeChangedRows(&changes_, &exact);
    // Only the pixels the picture changed, where the canvas knows them;
    // else its changed rows whole.
    const QImage& image = Access::D(box->Canvas).image;
    if (exact)
        x11_->PutPixels(window_, image, changes_);
    else if (top < bottom)
        x11_->Put(window_, image, top, bottom);
    x11_->Flush();
    return true;
}

void PaintBoxWidget::showEvent(QShowEvent* e)
{
    PressWidget::showEvent(e);
    // Pictures are shown while the top-level window is exposed: watch the
    // one there is now, which may have been made anew since the last show.
    QWindow* top = window()->windowHandle();
    if (top == topLevel_ || !top)
        return;
    if (topLevel_)
        topLevel_->removeEventFilter(this);
    topLevel_ = top;
    top->installEventFilter(this);
}

bool PaintBoxWidget::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == topLevel_ && e->type() == QEvent::Expose)
        if (auto* box = static_cast<TPaintBox*>(control)) {
            // Back on the screen: Qt would show its backing store's last
            // picture, from before the window went; the surface's is newer.
            const bool exposed = topLevel_->isExposed();
            if (!Access::D(box).onScreen.exchange(exposed) && exposed)
                update();
        }
    return PressWidget::eventFilter(watched, e);
}

void PaintBoxWidget::resizeEvent(QResizeEvent* e)
{
    PressWidget::resizeEvent(e);
    // Where Qt paints, the window system reports the sizes the native window
    // went through, late: after sizes set in quick succession an older one
    // comes back, then the newest, and Qt repaints nothing for the newest.
    // The part regained would keep what was there before the picture, until
    // the rows a later picture changes reached it.
    if (e->spontaneous())
        update();
}

void PaintBoxWidget::paintEvent(QPaintEvent* e)
{
    auto* box = static_cast<TPaintBox*>(control);
    if (!box)
        return;
    auto& canvas = Access::D(box->Canvas);
    std::unique_lock lock(canvas.mutex);
    // The ratio checked again at every paint: it can change while the window
    // stays (the screen's scale changed, or the window went to another).
    // A scaled screen needs the picture scaled too, which Qt does.
    const bool scaled = devicePixelRatioF() != 1.0;
    if (x11_ && (!x11Checked_ || scaled)) {
        x11Checked_ = true;
        if (scaled || !x11_->Suits(static_cast<std::uint32_t>(winId()))) {
            // Back to Qt's own painting, from the next paint on; no picture
            // goes to the window from the renderer's thread any more.
            ForgetWindow(box);
            if (scaled)
                x11Scaled_ = std::move(x11_);
            else
                x11_.reset();
            lock.unlock();
            setAttribute(Qt::WA_PaintOnScreen, false);
            update();
            return;
        }
        // From now on a finished picture goes to the window from the thread
        // that drew it.
        window_ = static_cast<std::uint32_t>(winId());
        Access::D(box).direct = this;
    }
    const bool current = Current(box);
    if (x11_) {
        const auto window = window_;
        const QRect r = e->rect() & rect();
        if (current) {
            x11_->Put(window, canvas.image, r.top(), r.bottom() + 1);
            box->Canvas->Repainted();
        } else
            x11_->Fill(window, r, ToRgb(box->EffectiveColor()));
        x11_->Flush();
        return;
    }
    QPainter p(this);
    if (current) {
        // The exposed part only: Qt would convert an indexed surface whole.
        const QRect r = e->rect() & canvas.image.rect();
        if (exposed_.width() < r.width() || exposed_.height() < r.height())
            exposed_ = QImage(canvas.image.size(), QImage::Format_RGB32);
        if (r.isEmpty() || exposed_.isNull())
            return;
        RgbPixels(canvas.image, r, reinterpret_cast<std::uint32_t*>(exposed_.bits()),
                  std::size_t(exposed_.bytesPerLine() / 4));
        p.drawImage(r.topLeft(), exposed_, QRect(QPoint(0, 0), r.size()));
    } else
        p.fillRect(rect(), ToQColor(box->EffectiveColor()));
}

TPaintBox::TPaintBox(TComponent* owner)
    : TControl(owner), Canvas(new TCanvas(this)), canvas_(Canvas), d_(std::make_unique<Private>())
{
    auto* w = new PaintBoxWidget();
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->PaintOnX(X11Present::ForApplication());
    AttachWidget(w);
    w->setAutoFillBackground(false);
    SetBounds(0, 0, 105, 105);

    // Pictures finished on another thread are shown through an eventfd the
    // GUI thread watches: no allocation per picture, and the write/read pair
    // orders the picture before its painting.
    d_->showFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d_->showFd >= 0) {
        auto* notifier = new QSocketNotifier(d_->showFd, QSocketNotifier::Read, w);
        QObject::connect(notifier, &QSocketNotifier::activated, w, [this, w] {
            std::uint64_t count;
            [[maybe_unused]] const auto got = read(d_->showFd, &count, sizeof count);
            d_->updatePending = false;
            std::lock_guard lock(Access::D(Canvas).mutex);
            if (w->PutPicture())
                return;
            // Only the rows a picture changed are repainted.
            const auto [top, bottom] = canvas_->TakeChangedRows();
            if (top < bottom)
                w->update(0, top, w->width(), bottom - top);
        });
    }
}

TPaintBox::~TPaintBox()
{
    // No picture goes to the widget once it is going.
    {
        std::lock_guard lock(Access::D(Canvas).mutex);
        d_->direct = nullptr;
    }
    // The widget goes first (TControl), and its notifier with it.
    if (Widget()) {
        if (auto* link = dynamic_cast<ControlLink*>(Widget()))
            link->control = nullptr;
        delete Widget();
    }
    if (d_->showFd >= 0)
        close(d_->showFd);
}

void TPaintBox::Private::PictureDone()
{
    // Nobody sees it: the window, once back, is painted whole, and the next
    // picture shown takes every change the canvas has kept since.
    if (!onScreen.load())
        return;
    if (direct && direct->PutPicture())
        return;
    // At most one show request waits at a time; the GUI thread clears the
    // flag before it shows, so a later picture asks again.
    if (!updatePending.exchange(true))
        RequestShow();
}

void TPaintBox::Private::RequestShow()
{
    if (showFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = write(showFd, &one, sizeof one);
    }
}

void TPaintBox::SetBounds(int left, int top, int width, int height)
{
    if (std::max(0, width) != GetWidth() || std::max(0, height) != GetHeight())
        d_->sizeGen.fetch_add(1);
    TControl::SetBounds(left, top, width, height);
    if (Widget()) {
        Widget()->setAutoFillBackground(false);
        Widget()->update();
    }
}
