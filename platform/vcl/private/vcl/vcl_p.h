// The widget library's insides that its sources and its test support
// share: conversions to Qt, access to what controls keep private, and the
// Qt widgets behind the controls. Nothing of the program includes it.
#pragma once

#include <vcl/vcl.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace vcl::detail {

// 0xAARRGGBB for a TColor; system colours have fixed classic values so the
// renderer thread can convert without touching the palette.
std::uint32_t ToRgb(TColor c);
inline QColor ToQColor(TColor c) { return QColor::fromRgb(ToRgb(c)); }
QFont ToQFont(const TFont& f);
inline QString Q(const String& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline String S(const QString& s) { return s.toUtf8().toStdString(); }

// Height of a line of text on this screen: 13 at 96 logical DPI.
int ScreenTextHeight();

// The window of the innermost modal loop that is showing, or none, and
// which showing it is: the same box shown again counts anew.
struct ModalShowing {
    QWidget* box = nullptr;
    unsigned long serial = 0;
};
ModalShowing ShowingModalBox();

TMouseButton ToMouseButton(int qtButton, bool* known);
TShiftState ToShiftState(int qtModifiers, int qtButtons, bool dbl);

struct ControlAccess {
    static QWidget* Widget(TControl* c) { return c->Widget(); }
    static QWidget* Client(TForm* f) { return f->client_; }
};

struct CanvasAccess {
    // A copy of the surface, taken under the canvas lock.
    static QImage Snapshot(TCanvas& c) { return c.Snapshot(); }
};

}  // namespace vcl::detail

class QSizeGrip;

namespace vcl::detail {
class X11Present;
}

namespace vcl::detail {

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

}  // namespace vcl::detail

// Paints the canvas surface under the canvas lock; until a picture of the
// current size exists it shows the window's colour.
class PaintBoxWidget : public vcl::detail::PressWidget<QWidget> {
public:
    using PressWidget::PressWidget;
    ~PaintBoxWidget() override;
    // On X, pictures go straight to a native window of the paint box's own.
    void PaintOnX(std::unique_ptr<vcl::detail::X11Present> present);
    // Under the canvas lock, on any thread: puts what the canvas changed
    // since the last picture on the X window, without a repaint (only the
    // pixels that changed, where the window's content is known). False,
    // with nothing taken, where the widget must be repainted instead.
    bool PutPicture();

protected:
    void paintEvent(QPaintEvent*) override;
    QPaintEngine* paintEngine() const override;

private:
    bool Current(TPaintBox* box) const;
    std::unique_ptr<vcl::detail::X11Present> x11_;
    bool x11Checked_ = false;   // whether the native window suits direct puts
    std::uint32_t window_ = 0;  // the native window, once it suits direct puts
    // What the picture being put changed; swapped with the canvas's.
    TCanvas::Changes changes_;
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
