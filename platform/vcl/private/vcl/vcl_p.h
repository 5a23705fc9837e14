// The widget library's insides that its sources and its test support
// share: conversions to Qt, the private parts of the public classes, and
// the Qt widgets behind the controls. Nothing of the program includes it.
#pragma once

#include <vcl/vcl.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QEventLoop;

namespace vcl::detail {

class PaintBoxWidget;

// 0xAARRGGBB for a TColor; system colours have fixed classic values so the
// renderer thread can convert without touching the palette.
std::uint32_t ToRgb(TColor c);
inline QColor ToQColor(TColor c)
{
    return QColor::fromRgb(ToRgb(c));
}
QFont ToQFont(const TFont& f);
inline QString Q(const String& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline String S(const QString& s)
{
    return s.toUtf8().toStdString();
}

// An indexed image's colour of each index, opaque black past its table.
std::array<std::uint32_t, 256> RgbTable(const QImage& image);
// The pixels of `r` (within the image) of an RGB32 or indexed image as
// RGB32, into `out`, rows `stride` pixels apart. Qt's own conversion would
// spread a large image over its thread pool's threads.
void RgbPixels(const QImage& image, const QRect& r, std::uint32_t* out, std::size_t stride);
// The whole image as RGB32, by the same means.
QImage AsRgb32(const QImage& image);

// An embedded XPM picture, looked up as FindResource does with ".xpm", and
// read into `image` (if given).
enum class PictureRead { Read, NotEmbedded, Unreadable };
PictureRead ReadPicture(const String& name, QImage* image);

// Height of a line of text on this screen: 13 at 96 logical DPI.
int ScreenTextHeight();

// Qt's limit of a widget's size. A form is held within it (its outer size
// is then its client size and the frame, still an int); a control keeps
// whatever ints it is given, and its widget is placed within the limit,
// where Qt's own sums of a place and a size stay inside int.
constexpr int kMaxExtent = QWIDGETSIZE_MAX;
inline int ClampPosition(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, -kMaxExtent, kMaxExtent));
}
inline int ClampSize(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, 0, kMaxExtent));
}
inline int ClampInt(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The window of the innermost modal loop that is showing, or none, and
// which showing it is: the same box shown again counts anew.
struct ModalShowing {
    QWidget* box = nullptr;
    unsigned long serial = 0;
};
ModalShowing ShowingModalBox();

// On Wayland Qt draws the title bar itself, with a maximise box whatever the
// window's flags say; a compositor ends the connection of a client whose
// window then keeps a size other than the one it was maximised to, as a
// window with size limits does. For a window that has no maximise box of
// its own (call once it has its native window, again after that changes),
// such a request is taken back instead: the limits are lifted until the
// compositor has made the window normal again. Nothing happens elsewhere.
void KeepUnmaximised(QWidget* window);
// A maximising of `window` is being taken back: sizes it takes meanwhile
// pass.
bool TakingBackMaximise(const QWidget* window);

TMouseButton ToMouseButton(int qtButton, bool* known);
TShiftState ToShiftState(int qtModifiers, int qtButtons, bool dbl);

// What a class keeps behind its public header, for the layer's sources and
// its test support: D(x) is x's private part.
struct Access {
    template <class C>
    static auto& D(C* c)
    {
        return *c->d_;
    }
    template <class C>
    static const auto& D(const C* c)
    {
        return *c->d_;
    }
};

}  // namespace vcl::detail

struct TControl::Private {
    QPointer<QWidget> widget;
};

struct TCanvas::Private {
    std::recursive_mutex mutex;
    QImage image;
};

struct TPaintBox::Private {
    // Asks the GUI thread to show the surface; any thread may call it.
    void RequestShow();
    // A picture is finished (drawing thread, canvas lock held): put it on
    // the window from here where that can be done, else ask the GUI thread.
    void PictureDone();
    int showFd = -1;
    std::atomic<bool> updatePending{false};
    // The widget, while its pictures can be put on its X window from any
    // thread; under the canvas lock.
    vcl::detail::PaintBoxWidget* direct = nullptr;
    // False while the paint box's window is off the screen (minimised, on
    // another desktop, hidden): pictures are then only drawn, their changes
    // kept by the canvas until one is shown. Written by the GUI thread.
    std::atomic<bool> onScreen{true};
    std::atomic<unsigned> sizeGen{1};
    unsigned shownGen = 0;  // generation of the picture in the surface, under the canvas lock
};

struct TMainMenu::Private {
    QPointer<QMenuBar> bar;
    TForm* form = nullptr;  // the form whose menu it is, told when the menu goes
};

struct TApplication::Private {
    // One per modal box in progress, innermost last: what its end gives back.
    struct ModalLevel {
        QPointer<QWidget> box;
        unsigned long serial = 0;
        std::vector<QPointer<QWidget>> disabled;
        std::vector<TForm*> droppedOnTop;
        QPointer<QWidget> enabledBox;  // the box, disabled by an outer level
    };
    explicit Private(TApplication* a) : app(a) {}
    // A modal box in progress is kept above the window it was opened from,
    // disables the other windows and gives up their stay-on-top places; its
    // end takes them back.
    void BeginModal(QWidget* box);
    void EndModal();
    // A form going: no longer one of the application's, nor its main form.
    void Forget(TForm* form);

    TApplication* app;
    std::vector<ModalLevel> modalLevels;
    unsigned long modalShowings = 0;  // boxes shown so far, for ModalShowing::serial
};

struct TForm::Private {
    explicit Private(TForm* f) : form(f) {}
    // What the form's window reports.
    void WindowResized(int clientW, int clientH);
    void WindowMoved(int x, int y);
    void WindowShown();
    bool WindowCloseRequested();
    void KeyPress(int key, bool& handled);
    // The layout is built: the window settings, the tab order and the
    // alignment apply, and OnResize may follow.
    void FinishLayout();
    void ApplyTabOrder();

    TForm* form;
    QWidget* client = nullptr;
    bool loaded = false;
    bool everShown = false;
    int lastResizeW = -1, lastResizeH = -1;
    bool onTop = false;  // the stay-on-top place is held
    QEventLoop* modalLoop = nullptr;
    QPointer<QWidget> lastFocus;
    std::vector<QPointer<QWidget>> tabChain;
};

class QSizeGrip;

namespace vcl::detail {

class X11Present;

// Links a widget back to its control; cleared when the control goes first.
struct ControlLink {
    TControl* control = nullptr;
};

// Routes presses to the control and never lets them reach the parent.
template <class Base>
class PressWidget : public Base, public ControlLink {
public:
    using Base::Base;

protected:
    void mousePressEvent(QMouseEvent* e) override { Press(e, false); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Press(e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

private:
    void Press(QMouseEvent* e, bool dbl)
    {
        e->accept();
        bool known = false;
        TMouseButton b = ToMouseButton(e->button(), &known);
        if (!known || !control)
            return;
        const QPoint p = e->position().toPoint();
        control->MousePress(b, ToShiftState(e->modifiers(), e->buttons(), dbl), p.x(), p.y());
    }
};

class LabelWidget : public PressWidget<QWidget> {
public:
    using PressWidget::PressWidget;
    QString text;
    QColor textColor;

protected:
    void paintEvent(QPaintEvent*) override;
};

class ImageWidget : public PressWidget<QWidget> {
public:
    using PressWidget::PressWidget;
    QPixmap pixmap;
    bool stretch = false;

protected:
    void paintEvent(QPaintEvent*) override;
};

class StatusBarWidget : public PressWidget<QWidget> {
public:
    explicit StatusBarWidget(QWidget* parent);
    QSizeGrip* grip;
    QString text;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
};

class PanelWidget : public PressWidget<QWidget> {
public:
    using PressWidget::PressWidget;
    TPanel* panel = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;
};

class MemoWidget : public QPlainTextEdit, public ControlLink {
public:
    using QPlainTextEdit::QPlainTextEdit;
    bool wantReturns = true;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

class ButtonWidget : public QPushButton, public ControlLink {
public:
    using QPushButton::QPushButton;
};

// Paints the canvas surface under the canvas lock; until a picture of the
// current size exists it shows the window's colour.
class PaintBoxWidget : public PressWidget<QWidget> {
public:
    using PressWidget::PressWidget;
    ~PaintBoxWidget() override;
    // On X, pictures go straight to a native window of the paint box's own.
    void PaintOnX(std::unique_ptr<X11Present> present);
    // Under the canvas lock, on any thread: puts what the canvas changed
    // since the last picture on the X window, without a repaint (only the
    // pixels that changed, where the window's content is known). False,
    // with nothing taken, where the widget must be repainted instead.
    bool PutPicture();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    QPaintEngine* paintEngine() const override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    bool Current(TPaintBox* box) const;
    // Under the canvas lock: no picture comes from another thread until the
    // next paint has checked the native window the widget has then.
    void ForgetWindow(TPaintBox* box);
    QPointer<QWindow> topLevel_;  // whose exposure says whether pictures are seen
    std::unique_ptr<X11Present> x11_;
    // Set aside while the window is on a screen Qt scales, for the next
    // screen that it does not.
    std::unique_ptr<X11Present> x11Scaled_;
    bool x11Checked_ = false;   // whether the native window suits direct puts
    std::uint32_t window_ = 0;  // the native window, once it suits direct puts
    // What the picture being put changed: the erased pixels swapped with
    // the canvas's, the drawn ones copied from it.
    TCanvas::Changes changes_;
    QImage exposed_;  // Qt's painting: the exposed part of the surface as RGB32
};

class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form);
    TForm* form;
    QWidget* client;

protected:
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
};

class ClientWidget : public QWidget {
public:
    ClientWidget(TForm* form, QWidget* parent) : QWidget(parent), form(form) {}
    TForm* form;

protected:
    void mousePressEvent(QMouseEvent* e) override { Press(e, false); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { Press(e, true); }

private:
    void Press(QMouseEvent* e, bool dbl);
};

}  // namespace vcl::detail
