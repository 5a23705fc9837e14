/*
 * Backs VCL-style controls with Qt widgets and keeps the two in step. A control holds bounds,
 * colour, font and alignment and pushes them to its widget, which finds its control through a link
 * that is cleared when the control dies. Parent links pass colours and fonts down the tree and
 * drive alignment. A paint box's finished picture goes straight to the X window where that works;
 * otherwise an eventfd wakes the GUI thread, which repaints the changed rows. The canvas lock
 * guards that exchange, and a generation counter marks pictures drawn for an earlier size.
 */
#include <vcl/vcl_p.h>

#include "x11_present.h"
#include "x11_position.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QSocketNotifier>
#include <QTextBlock>

#include <algorithm>

#include <sys/eventfd.h>
#include <unistd.h>
#include <cmath>
#include <cstring>

namespace vcl::detail {

// Plain colours keep red in the low byte, so the outer bytes swap places: 0x0000FF, pure red,
// comes out as 0xFFFF0000. A set top bit means the low byte is an index into the fixed system
// colours below, and an index not listed gets the button face grey. The result is opaque in both
// cases.
std::uint32_t ToRgb(TColor c)
{
    const auto u = static_cast<std::uint32_t>(c);
    std::uint32_t bgr;
    if (u & 0x80000000u) {
        switch (u & 0xFF) {
        case 5: bgr = 0xFFFFFF; break;   // window
        case 8: bgr = 0x000000; break;   // window text
        case 15: bgr = 0xC0C0C0; break;  // button face
        case 16: bgr = 0x808080; break;  // button shadow
        case 20: bgr = 0xFFFFFF; break;  // button highlight
        default: bgr = 0xC0C0C0; break;
        }
    } else {
        bgr = u & 0xFFFFFF;
    }
    const std::uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

QFont ToQFont(const TFont& f)
{
    QFont q(Q(f.Name));
    // A negative Height is the size of the characters in pixels. A positive one covers the whole
    // line cell, so four fifths of it go to the characters: 20 gives 16 pixels. Height 1 would
    // round down to 0, which Qt refuses, hence the floor of 1. Zero leaves Qt's default size.
    if (f.Height < 0)
        q.setPixelSize(-f.Height);
    else if (f.Height > 0)
        q.setPixelSize(std::max(1, f.Height * 4 / 5));
    return q;
}

int textHeightOverride = 0;

int ScreenTextHeight()
{
    if (textHeightOverride > 0)
        return textHeightOverride;
    double dpi = 96;
    if (auto* s = QGuiApplication::primaryScreen())
        dpi = s->logicalDotsPerInchY();
    // The height is 13 pixels at 96 dpi and grows with the resolution: 120 dpi gives 16.25,
    // rounded to 16. Without a primary screen 96 is assumed.
    return static_cast<int>(std::lround(13.0 * dpi / 96.0));
}

// For a button without a counterpart the result is mbLeft with *known false, so a caller must test
// known before using the result. known must not be null.
TMouseButton ToMouseButton(int qtButton, bool* known)
{
    *known = true;
    switch (qtButton) {
    case Qt::LeftButton: return mbLeft;
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: *known = false; return mbLeft;
    }
}

TShiftState ToShiftState(int mods, int buttons, bool dbl)
{
    TShiftState s;
    if (mods & Qt::ShiftModifier) s << ssShift;
    if (mods & Qt::AltModifier) s << ssAlt;
    if (mods & Qt::ControlModifier) s << ssCtrl;
    if (buttons & Qt::LeftButton) s << ssLeft;
    if (buttons & Qt::RightButton) s << ssRight;
    if (buttons & Qt::MiddleButton) s << ssMiddle;
    if (dbl) s << ssDouble;
    return s;
}

void LabelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(textColor);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic, text);
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    if (pixmap.isNull())
        return;
    QPainter p(this);
    // Stretch may be set after the picture (a layout lists it later).
    if (control ? static_cast<bool>(static_cast<TImage*>(control)->Stretch) : stretch)
        p.drawPixmap(rect(), pixmap);
    else
        p.drawPixmap(0, 0, pixmap);
}

StatusBarWidget::StatusBarWidget(QWidget* parent) : PressWidget(parent), grip(new QSizeGrip(this))
{
    // The grip is a child of this widget, so Qt deletes it along with the bar.
    grip->resize(grip->sizeHint());
}

void StatusBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(ToQColor(clGray));
    p.drawLine(0, 0, width() - 1, 0);
    if (!text.isEmpty())
        p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

void StatusBarWidget::resizeEvent(QResizeEvent*)
{
    grip->move(width() - grip->width(), height() - grip->height());
}

void PanelWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    // Draws one edge and shrinks r by a pixel on each side, so that the inner bevel nests in the
    // outer one and the caption is centred in what is left. bvNone takes no room, while bvSpace
    // takes its pixel without drawing. The bottom and right lines are drawn last and so own the
    // two corners they share with the top and left ones.
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        if (cut != bvSpace) {
            const QColor light = ToQColor(clWhite), dark = ToQColor(clGray);
            const QColor tl = cut == bvRaised ? light : dark, br = cut == bvRaised ? dark : light;
            p.setPen(tl);
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            p.setPen(br);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        }
        r.adjust(1, 1, -1, -1);
    };
    if (panel) {
        bevel(panel->BevelOuter);
        bevel(panel->BevelInner);
        if (!panel->Caption.empty()) {
            p.setPen(ToQColor(panel->Font->Color));
            p.drawText(r, Qt::AlignCenter, Q(panel->Caption));
        }
    }
}

void MemoWidget::keyPressEvent(QKeyEvent* e)
{
    // An ignored key event goes on to the parent widget, where a dialog can press its default
    // button.
    if (!wantReturns && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

}  // namespace vcl::detail

using namespace vcl::detail;

PaintBoxWidget::~PaintBoxWidget() = default;

void PaintBoxWidget::PaintOnX(std::unique_ptr<X11Present> present)
{
    if (!present)
        return;
    x11_ = std::move(present);
    // Swapped with the canvas's each picture: room once, for both.
    changes_.erased.reserve(TCanvas::kMaxPixels);
    changes_.drawn.reserve(TCanvas::kMaxPixels);
    // The widget needs an X window of its own to be drawn into, and Qt must keep its backing store
    // away from it, or the two would paint over each other.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
}

// A null engine tells Qt that this widget is not painted through QPainter. Once paintEvent drops
// x11_, Qt's own engine is returned again.
QPaintEngine* PaintBoxWidget::paintEngine() const
{
    return x11_ ? nullptr : QWidget::paintEngine();
}

// Whether the surface holds a picture of the paint box's present size; under
// the canvas lock, on any thread (the control's size, not the widget's).
bool PaintBoxWidget::Current(TPaintBox* box) const
{
    const QImage& image = box->Canvas->image_;
    // The sizes alone would miss a box that was resized and then set back while the picture was
    // being drawn; the generation differs in that case.
    return box->shownGen_ == box->sizeGen_.load() && image.width() == box->GetWidth() &&
           image.height() == box->GetHeight();
}

// Sends what changed since the last take to the window, on whichever thread calls it with the
// canvas lock held. The checks come before TakeChangedRows because a take resets the tracking: on
// false the changes are still there for the caller to show another way. True also covers a picture
// that changed nothing.
bool PaintBoxWidget::PutPicture()
{
    auto* box = static_cast<TPaintBox*>(control);
    if (!x11_ || !window_ || !box || !Current(box))
        return false;
    bool exact = false;
    const auto [top, bottom] = box->Canvas->TakeChangedRows(&changes_, &exact);
    // Only the pixels the picture changed, where the canvas knows them;
    // else its changed rows whole.
    if (exact)
        x11_->PutPixels(window_, box->Canvas->image_, changes_);
    else if (top < bottom)
        x11_->Put(window_, box->Canvas->image_, top, bottom);
    x11_->Flush();
    return true;
}

void PaintBoxWidget::paintEvent(QPaintEvent* e)
{
    auto* box = static_cast<TPaintBox*>(control);
    if (!box)
        return;
    TCanvas* c = box->Canvas;
    // Held while the surface is read, so that a drawing thread cannot change or replace it
    // meanwhile.
    std::unique_lock lock(c->mutex_);
    // Decided once, at the first paint, and under the lock. Until then direct_ is not set, so no
    // drawing thread uses x11_ and it can still be dropped here.
    if (x11_ && !x11Checked_) {
        x11Checked_ = true;
        // A scaled screen needs the picture scaled too, which Qt does.
        if (devicePixelRatioF() != 1.0 || !x11_->Suits(static_cast<std::uint32_t>(winId()))) {
            // Back to Qt's own painting, from the next paint on.
            x11_.reset();
            lock.unlock();
            setAttribute(Qt::WA_PaintOnScreen, false);
            // This queues another paint, which finds x11_ null and goes through QPainter below.
            update();
            return;
        }
        // From now on a finished picture goes to the window from the thread
        // that drew it.
        window_ = static_cast<std::uint32_t>(winId());
        // Set after window_ and under the same lock, so a drawing thread that sees direct_ also
        // finds the window's id.
        box->direct_ = this;
    }
    const bool current = Current(box);
    if (x11_) {
        const auto window = window_;
        const QRect r = e->rect() & rect();
        // QRect's bottom is the last row itself, while Put takes an end one past it: exposed rows
        // 10 to 19 go as 10 and 20. The exposed rows are sent whether or not the picture changed
        // them, because the window has lost them. Without a current picture the background colour
        // stands in.
        if (current)
            x11_->Put(window, c->image_, r.top(), r.bottom() + 1);
        else
            x11_->Fill(window, r, ToRgb(box->EffectiveColor()));
        x11_->Flush();
        return;
    }
    QPainter p(this);
    if (current)
        p.drawImage(e->rect(), c->image_, e->rect());
    else
        p.fillRect(rect(), ToQColor(box->EffectiveColor()));
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    const QPoint p = QCursor::pos();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

// ---- TControl ------------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    // Children are detached, not deleted: parenthood is about layout and display, while lifetime
    // belongs to the owner in TComponent.
    for (TControl* c : children_)
        c->parent_ = nullptr;
    // This relies on widget_ reading null once its widget is gone, since ~TPaintBox deletes the
    // widget before this runs, and a parent's widget takes its child widgets with it. The link is
    // cleared first, so that events sent during the deletion do not reach a half-destroyed
    // control.
    if (widget_) {
        if (auto* link = dynamic_cast<ControlLink*>(widget_.data()))
            link->control = nullptr;
        delete widget_.data();
    }
}

void TControl::AttachWidget(QWidget* w)
{
    widget_ = w;
    if (auto* link = dynamic_cast<ControlLink*>(w))
        link->control = this;
    ApplyFont();
    ApplyColor();
}

// Climbs to the topmost control and returns null if that is not a form, as for a control not yet
// placed on one.
TForm* TControl::ParentForm()
{
    TControl* c = this;
    while (c->parent_)
        c = c->parent_;
    return dynamic_cast<TForm*>(c);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    width = std::max(0, width);
    height = std::max(0, height);
    // Compared before the fields take the new values. A mere move does not realign the children,
    // whose positions are relative to this control.
    const bool resized = width != GetWidth() || height != GetHeight();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (widget_)
        widget_->setGeometry(left, top, width, height);
    BoundsChanged();
    if (resized)
        Realign();
}

void TControl::SetParent(TControl* parent)
{
    if (parent == parent_)
        return;
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
    if (widget_) {
        // Qt moves a reparented widget to the corner of its new parent and hides it, so geometry
        // and visibility are set again afterwards, in this order. Without a parent it stays
        // hidden, as it would otherwise appear as a window of its own.
        widget_->setParent(parent_ ? parent_->ContainerWidget() : nullptr);
        widget_->setGeometry(GetLeft(), GetTop(), GetWidth(), GetHeight());
        widget_->setVisible(visible_ && parent_);
    }
    InheritFromParent();
    // An unaligned newcomer takes no room from its siblings, so they need no new layout.
    if (parent_ && align_ != alNone)
        parent_->Realign();
}

void TControl::InheritFromParent()
{
    if (!parent_)
        return;
    // The font is copied from the parent, unlike the colour, which EffectiveColor looks up through
    // the parents when needed. ApplyColor therefore just refreshes the widget.
    if (ParentFont && !ownFont_) {
        font_ = parent_->font_;
        ApplyFont();
    }
    ApplyColor();
}

void TControl::SetVisible(bool v)
{
    // Without a parent the wish is just remembered, and SetParent acts on it.
    visible_ = v;
    if (widget_ && parent_)
        widget_->setVisible(v);
}

void TControl::SetColor(TColor c)
{
    color_ = c;
    // Cleared before ApplyColor, which would otherwise still find the parent's colour through
    // EffectiveColor.
    ParentColor = false;
    ApplyColor();
}

void TControl::ApplyColor()
{
    if (widget_) {
        QPalette pal = widget_->palette();
        pal.setColor(QPalette::Window, ToQColor(EffectiveColor()));
        widget_->setPalette(pal);
        widget_->setAutoFillBackground(true);
        widget_->update();
    }
    // Goes down the tree as far as colours are inherited; a child with its own colour ends the
    // walk for everything beneath it.
    for (TControl* c : children_)
        if (c->ParentColor)
            c->ApplyColor();
}

TColor TControl::EffectiveColor() const
{
    if (ParentColor && parent_)
        return parent_->EffectiveColor();
    return color_;
}

void TControl::FontChanged()
{
    ownFont_ = true;
    ParentFont = false;
    ApplyFont();
}

void TControl::ApplyFont()
{
    if (widget_) {
        widget_->setFont(ToQFont(font_));
        QPalette pal = widget_->palette();
        pal.setColor(QPalette::WindowText, ToQColor(font_.Color));
        pal.setColor(QPalette::Text, ToQColor(font_.Color));
        pal.setColor(QPalette::ButtonText, ToQColor(font_.Color));
        widget_->setPalette(pal);
    }
    // Fonts are copies, so a change has to be pushed down. A child with its own font is skipped
    // together with everything beneath it.
    for (TControl* c : children_)
        if (c->ParentFont && !c->ownFont_) {
            c->font_ = font_;
            c->ApplyFont();
        }
}

void TControl::SetAlign(TAlign a)
{
    align_ = a;
    if (parent_)
        parent_->Realign();
}

// Each aligned child takes its strip from the free rectangle l, t, r, b, and the next one gets
// what is left. The order of passes gives top and bottom strips the full width, and left and right
// ones the height between them. In a 200 by 100 area, a top strip of 20, a bottom one of 19 and a
// left one of 50 leave the client child at (50, 20), sized 150 by 61. Client children take nothing
// off, so several would overlap. Should the room run out, SetBounds raises negative sizes to 0.
void TControl::Realign()
{
    int l = 0, t = 0, r = GetClientWidth(), b = GetClientHeight();
    for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (TControl* c : children_) {
            if (c->align_ != pass)
                continue;
            const int w = c->GetWidth(), h = c->GetHeight();
            switch (pass) {
            case alTop: c->SetBounds(l, t, r - l, h); t += h; break;
            case alBottom: c->SetBounds(l, b - h, r - l, h); b -= h; break;
            case alLeft: c->SetBounds(l, t, w, b - t); l += w; break;
            case alRight: c->SetBounds(r - w, t, w, b - t); r -= w; break;
            default: c->SetBounds(l, t, r - l, b - t); break;
            }
        }
    }
}

void TControl::MousePress(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        Application->Dispatch([&] { OnMouseDown(this, button, shift, x, y); });
}

// Subtracts the widget's screen origin: with the origin at (100, 50), the screen point (130, 70)
// becomes (30, 20). Without a widget the point comes back unchanged.
TPoint TControl::ScreenToClient(const TPoint& p) const
{
    QWidget* w = ContainerWidget();
    if (!w)
        return p;
    // On X the server's answer, which GetCursorPos's position also comes from.
    if (const auto origin = vcl::detail::X11ScreenPosition(w))
        return TPoint(p.x - origin->x(), p.y - origin->y());
    const QPoint q = w->mapFromGlobal(QPoint(p.x, p.y));
    return TPoint(q.x(), q.y());
}

TPoint TControl::ClientToScreen(const TPoint& p) const
{
    QWidget* w = ContainerWidget();
    if (!w)
        return p;
    const QPoint q = w->mapToGlobal(QPoint(p.x, p.y));
    return TPoint(q.x(), q.y());
}

void TControl::Update()
{
    // repaint draws the whole top-level window before it returns, whereas the update in Invalidate
    // queues a paint that Qt may merge with others.
    if (widget_)
        widget_->window()->repaint();
}

void TControl::Invalidate()
{
    if (widget_)
        widget_->update();
}

// ---- TPaintBox -----------------------------------------------------------------

TPaintBox::TPaintBox(TComponent* owner) : TControl(owner), Canvas(new TCanvas(this)), canvas_(Canvas)
{
    auto* w = new PaintBoxWidget();
    // Qt need not clear the background before a paint, which would flicker: paintEvent covers the
    // area itself.
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->PaintOnX(X11Present::ForApplication());
    AttachWidget(w);
    // AttachWidget has just turned this on through ApplyColor, so it must be turned off after that
    // call.
    w->setAutoFillBackground(false);
    SetBounds(0, 0, 105, 105);

    // Pictures finished on another thread are shown through an eventfd the
    // GUI thread watches: no allocation per picture, and the write/read pair
    // orders the picture before its painting.
    showFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (showFd_ >= 0) {
        // As a child of the widget the notifier is deleted with it, and with w as the context the
        // connection ends then too. The lambda thus does not outlive the box, whose destructor
        // deletes the widget.
        auto* notifier = new QSocketNotifier(showFd_, QSocketNotifier::Read, w);
        QObject::connect(notifier, &QSocketNotifier::activated, w, [this, w] {
            std::uint64_t count;
            // Reading sets the eventfd's count back to 0, without which the notifier would fire
            // again and again. The descriptor is non-blocking, so a read with nothing to fetch
            // returns at once.
            [[maybe_unused]] const auto got = read(showFd_, &count, sizeof count);
            canvas_->updatePending_ = false;
            std::lock_guard lock(canvas_->mutex_);
            // After a false the changes have not been taken yet, so TakeChangedRows below still
            // finds them. Its end is exclusive: rows {10, 30} update 20 rows from row 10.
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
        // Waits for a picture being finished on another thread, since Unlock calls PictureDone
        // with the lock still held. Later ones find direct_ null.
        std::lock_guard lock(canvas_->mutex_);
        direct_ = nullptr;
    }
    // The widget goes first (TControl), and its notifier with it.
    if (Widget()) {
        if (auto* link = dynamic_cast<ControlLink*>(Widget()))
            link->control = nullptr;
        delete Widget();
    }
    // Closed after the widget and its notifier are gone, so that no notifier watches a closed
    // descriptor, whose number may soon belong to another file.
    if (showFd_ >= 0)
        close(showFd_);
}

// Called by TCanvas::Unlock when the outermost lock is released, on the drawing thread and with
// the mutex still held; direct_ is read under that protection.
void TPaintBox::PictureDone()
{
    if (direct_ && direct_->PutPicture())
        return;
    // At most one show request waits at a time; the GUI thread clears the
    // flag before it shows, so a later picture asks again.
    if (!canvas_->updatePending_.exchange(true))
        RequestShow();
}

void TPaintBox::RequestShow()
{
    if (showFd_ >= 0) {
        // An eventfd takes 8-byte integers and adds them to its count, so this size is required.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = write(showFd_, &one, sizeof one);
    }
}

void TPaintBox::SetBounds(int left, int top, int width, int height)
{
    // Raised before the new size is stored, matching FitSurface, which reads the generation first
    // and the size second. A picture begun under the old generation is then stale, and one that
    // pairs the new generation with the old size fails the size check in Current. A move alone
    // leaves the picture valid.
    if (std::max(0, width) != GetWidth() || std::max(0, height) != GetHeight())
        sizeGen_.fetch_add(1);
    TControl::SetBounds(left, top, width, height);
    if (Widget()) {
        Widget()->setAutoFillBackground(false);
        Widget()->update();
    }
}

// ---- TLabel ----------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner)
{
    auto* w = new LabelWidget();
    AttachWidget(w);
    SetBounds(0, 0, 65, 17);
}

void TLabel::CaptionChanged()
{
    if (auto* w = static_cast<LabelWidget*>(Widget())) {
        w->text = Q(Caption);
        w->update();
    }
    AdjustSize();
}

void TLabel::AdjustSize()
{
    if (!autoSize_)
        return;
    QString text = Q(Caption);
    // The mark is drawn as an underline and takes no width of its own: "&File" is measured as
    // "File".
    text.remove(QLatin1Char('&'));
    const int w = QFontMetrics(ToQFont(font_)).horizontalAdvance(text);
    // The width follows the font, but the height comes from the screen's resolution or the
    // override, whatever the font.
    SetBounds(GetLeft(), GetTop(), w, ScreenTextHeight());
}

void TLabel::ApplyFont()
{
    TControl::ApplyFont();
    if (auto* w = static_cast<LabelWidget*>(Widget())) {
        // The label's paintEvent draws with this field instead of the palette, so the palette set
        // by the base class is not enough. A new font also changes the text's width, hence the
        // AdjustSize below.
        w->textColor = ToQColor(font_.Color);
        w->update();
    }
    AdjustSize();
}

void TLabel::ApplyColor()
{
    TControl::ApplyColor();
    // The base class has just turned filling on; a transparent label turns it off again to let its
    // parent show through.
    if (Widget())
        Widget()->setAutoFillBackground(!transparent_);
}

// ---- TImage ------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TControl(owner)
{
    AttachWidget(new ImageWidget());
    Widget()->setAutoFillBackground(false);
    SetBounds(0, 0, 105, 105);
}

// Takes an XPM from the embedded resources, not from disk. Both failures throw before the widget
// is touched, so an earlier picture stays in place.
void TImage::LoadPicture(const String& fileName)
{
    std::string data;
    if (!FindResource(fileName, ".xpm", &data))
        throw Exception("Picture '" + fileName + "' is not embedded");
    QPixmap pm;
    if (!pm.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<uint>(data.size()), "XPM"))
        throw Exception("Picture '" + fileName + "' is not a readable XPM");
    auto* w = static_cast<ImageWidget*>(Widget());
    w->pixmap = pm;
    // Used when the widget has no control; otherwise paintEvent reads the control's Stretch
    // directly.
    w->stretch = stretch_;
    w->update();
}

// ---- TStatusBar -------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner) : TControl(owner)
{
    AttachWidget(new StatusBarWidget(nullptr));
    ParentColor = false;
    SetColor(clBtnFace);
    SetBounds(0, 0, 100, 19);
    // There is no parent yet, so this just records the alignment; SetParent does the layout later.
    SetAlign(alBottom);
}

void TStatusBar::SetSizeGrip(bool v)
{
    sizeGrip_ = v;
    static_cast<StatusBarWidget*>(Widget())->grip->setVisible(v);
}

void TStatusBar::BoundsChanged()
{
    // Qt holds back resize events while a widget is hidden, so the grip is moved here too and not
    // just in resizeEvent.
    if (auto* w = static_cast<StatusBarWidget*>(Widget()))
        w->grip->move(w->width() - w->grip->width(), w->height() - w->grip->height());
}

// ---- TPanel ---------------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TControl(owner)
{
    auto* w = new PanelWidget();
    w->panel = this;
    AttachWidget(w);
    SetBounds(0, 0, 185, 41);
}

// ---- TMemo ------------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TControl(owner)
{
    auto* w = new MemoWidget();
    w->setTabChangesFocus(true);
    w->setFocusPolicy(Qt::StrongFocus);
    AttachWidget(w);
    ParentColor = false;
    SetColor(clWindow);
    SetWordWrap(true);
    SetScrollBars(ssNone);
    SetBounds(0, 0, 185, 89);
}

// A text edit paints its background from the Base role, not from Window, so this replaces the base
// class's version.
void TMemo::ApplyColor()
{
    if (auto* w = Widget()) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, ToQColor(EffectiveColor()));
        w->setPalette(pal);
    }
}

void TMemo::SetReadOnly(bool v)
{
    readOnly_ = v;
    static_cast<MemoWidget*>(Widget())->setReadOnly(v);
}

void TMemo::SetWordWrap(bool v)
{
    wordWrap_ = v;
    static_cast<MemoWidget*>(Widget())->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBars(TScrollStyle v)
{
    scrollBars_ = v;
    auto* w = static_cast<MemoWidget*>(Widget());
    const bool h = v == ssHorizontal || v == ssBoth, vert = v == ssVertical || v == ssBoth;
    w->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    w->setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWantTabs(bool v)
{
    wantTabs_ = v;
    // The two flags are opposites: a memo that wants tabs must not let Tab move the focus.
    static_cast<MemoWidget*>(Widget())->setTabChangesFocus(!v);
}

void TMemo::SetWantReturns(bool v)
{
    wantReturns_ = v;
    static_cast<MemoWidget*>(Widget())->wantReturns = v;
}

void TStrings::Add(const String& s) { static_cast<MemoWidget*>(memo_->Widget())->appendPlainText(Q(s)); }
void TStrings::Clear() { static_cast<MemoWidget*>(memo_->Widget())->clear(); }
int TStrings::Count() const
{
    auto* w = static_cast<MemoWidget*>(memo_->Widget());
    // An empty document still has one block, so the text is tested first. A memo holding a single
    // empty line therefore counts 0, while "a" and an empty line after it count 2.
    return w->toPlainText().isEmpty() ? 0 : w->document()->blockCount();
}
String TStrings::Strings(int i) const
{
    // Lines count from 0. An i outside the document finds an invalid block, whose text is empty.
    return S(static_cast<MemoWidget*>(memo_->Widget())->document()->findBlockByNumber(i).text());
}
String TStrings::Text() const { return S(static_cast<MemoWidget*>(memo_->Widget())->toPlainText()); }
void TStrings::SetText(const String& s) { static_cast<MemoWidget*>(memo_->Widget())->setPlainText(Q(s)); }

// ---- TButton -------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TControl(owner)
{
    auto* w = new ButtonWidget();
    w->setFocusPolicy(Qt::StrongFocus);
    // In a dialog Qt would make a focused button the default one; here SetDefault decides that.
    w->setAutoDefault(false);
    QObject::connect(w, &QPushButton::clicked, w, [this] { Click(); });
    AttachWidget(w);
    SetBounds(0, 0, 75, 25);
}

void TButton::CaptionChanged() { static_cast<ButtonWidget*>(Widget())->setText(Q(Caption)); }

void TButton::SetDefault(bool v)
{
    default_ = v;
    static_cast<ButtonWidget*>(Widget())->setDefault(v);
}

void TButton::Click()
{
    // The form gets its result before OnClick runs, so the handler sees it and can still change
    // it. mrNone leaves the form's value alone, as does a button outside a form.
    if (ModalResult != mrNone)
        if (TForm* f = ParentForm())
            f->ModalResult = ModalResult;
    if (OnClick)
        Application->Dispatch([&] { OnClick(this); });
}
