#include <vcl/vcl_p.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>

using namespace vcl::detail;

FormWindow::FormWindow(TForm* f) : QWidget(nullptr, Qt::Window), form(f), client(new ClientWidget(f, this)) {}

void FormWindow::resizeEvent(QResizeEvent*)
{
    if (!form)
        return;
    const int menuH = form->GetMenu() ? kMenuBarHeight : 0;
    if (form->GetMenu() && form->GetMenu()->Bar())
        form->GetMenu()->Bar()->setGeometry(0, 0, width(), menuH);
    client->setGeometry(0, menuH, width(), height() - menuH);
    form->WindowResized(width(), height() - menuH);
}

void FormWindow::moveEvent(QMoveEvent*)
{
    // The client origin: the frame the window manager draws is not ours.
    if (form)
        form->WindowMoved(geometry().x(), geometry().y());
}

void FormWindow::showEvent(QShowEvent*)
{
    if (form)
        form->WindowShown();
}

void FormWindow::closeEvent(QCloseEvent* e)
{
    if (form && !form->WindowCloseRequested())
        e->ignore();
    else
        e->accept();
}

void FormWindow::keyPressEvent(QKeyEvent* e)
{
    bool handled = false;
    if (form)
        form->KeyPress(e->key(), handled);
    if (handled)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void ClientWidget::Press(QMouseEvent* e, bool dbl)
{
    e->accept();
    bool known = false;
    TMouseButton b = ToMouseButton(e->button(), &known);
    if (!known)
        return;
    const QPoint p = e->position().toPoint();
    form->MousePress(b, ToShiftState(e->modifiers(), e->buttons(), dbl), p.x(), p.y());
}

// ---- TForm ---------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TControl(owner)
{
    if (!qApp)
        throw Exception("Application->Initialize() must run before a form is created");
    auto* w = new FormWindow(this);
    client_ = w->client;
    ParentColor = false;
    ParentFont = false;
    AttachWidget(w);
    client_->setAutoFillBackground(true);
    SetColor(clBtnFace);
    ApplyFont();
    SetClientSize(320, 240);
}

TForm::~TForm()
{
    if (auto* w = static_cast<FormWindow*>(Widget())) {
        w->hide();
        w->form = nullptr;
    }
    DestroyComponents();
    if (Application) {
        auto& forms = Application->forms_;
        forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
        if (Application->mainForm_ == this)
            Application->mainForm_ = nullptr;
    }
}

QWidget* TForm::ContainerWidget() const { return client_; }

int TForm::FrameWidth() const
{
    const TFrameMetrics m = BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
    return 2 * m.border;
}

int TForm::FrameHeight() const
{
    const TFrameMetrics m = BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
    return 2 * m.border + m.caption + (menu_ ? kMenuBarHeight : 0);
}

void TForm::CaptionChanged()
{
    if (Widget())
        Widget()->setWindowTitle(Q(Caption));
}

// Left and Top are the outer corner of the nominal frame: the client area
// starts one border to the right and one border and the caption lower.
void TForm::MoveTo(int left, int top)
{
    left_ = left;
    top_ = top;
    const TFrameMetrics m = BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
    if (QWidget* w = Widget())
        w->setGeometry(left + m.border, top + m.border + m.caption, w->width(), w->height());
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    MoveTo(left, top);
    SetClientSize(width - FrameWidth(), height - FrameHeight());
}

void TForm::SetClientSize(int cw, int ch)
{
    // Keep within the constraints, which are outer sizes.
    const TSizeConstraints& c = Constraints;
    if (c.MaxWidth > 0) cw = std::min(cw, c.MaxWidth - FrameWidth());
    if (c.MaxHeight > 0) ch = std::min(ch, c.MaxHeight - FrameHeight());
    if (c.MinWidth > 0) cw = std::max(cw, c.MinWidth - FrameWidth());
    if (c.MinHeight > 0) ch = std::max(ch, c.MinHeight - FrameHeight());
    cw = std::max(cw, 0);
    ch = std::max(ch, 0);
    clientW_ = cw;
    clientH_ = ch;
    if (Widget()) {
        const int menuH = menu_ ? kMenuBarHeight : 0;
        if (BorderStyle == bsDialog)
            Widget()->setFixedSize(cw, ch + menuH);
        else
            Widget()->resize(cw, ch + menuH);
    }
}

void TForm::SetMenu(TMainMenu* menu)
{
    const int cw = GetClientWidth(), ch = GetClientHeight();
    if (menu_ && menu_->Bar())
        menu_->Bar()->setParent(nullptr);
    menu_ = menu;
    if (menu_ && menu_->Bar()) {
        menu_->Bar()->setParent(Widget());
        menu_->Bar()->show();
        menu_->Rebuild();
    }
    SetClientSize(cw, ch);
}

void TForm::ApplyWindowSettings()
{
    QWidget* w = Widget();
    Qt::WindowFlags f = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (BorderStyle == bsDialog) {
        f |= Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    } else {
        f |= Qt::Window;
        if (BorderIcons.SystemMenu)
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (BorderIcons.Minimize)
            f |= Qt::WindowMinimizeButtonHint;
        if (BorderIcons.Maximize)
            f |= Qt::WindowMaximizeButtonHint;
    }
    if (FormStyle == fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    onTop_ = FormStyle == fsStayOnTop;
    const bool visible = w->isVisible();
    w->setWindowFlags(f);
    if (visible)
        w->show();
    const int menuH = menu_ ? kMenuBarHeight : 0;
    const TSizeConstraints& c = Constraints;
    if (BorderStyle != bsDialog) {
        w->setMinimumSize(c.MinWidth > 0 ? std::max(0, c.MinWidth - FrameWidth()) : 0,
                          c.MinHeight > 0 ? std::max(0, c.MinHeight - FrameHeight()) + menuH : 0);
        w->setMaximumSize(c.MaxWidth > 0 ? std::max(0, c.MaxWidth - FrameWidth()) : QWIDGETSIZE_MAX,
                          c.MaxHeight > 0 ? std::max(0, c.MaxHeight - FrameHeight()) + menuH : QWIDGETSIZE_MAX);
    }
    SetClientSize(GetClientWidth(), GetClientHeight());
}

void TForm::SetOnTop(bool onTop)
{
    if (FormStyle != fsStayOnTop || onTop == onTop_)
        return;
    onTop_ = onTop;
    QWidget* w = Widget();
    Qt::WindowFlags f = w->windowFlags();
    f.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // QWidget::setWindowFlags would hide the window; set the native flags
    // directly (on X11 this changes _NET_WM_STATE_ABOVE in place).
    w->overrideWindowFlags(f);
    if (QWindow* h = w->windowHandle())
        h->setFlags(f);
}

void TForm::FinishLayout()
{
    ApplyWindowSettings();
    ApplyTabOrder();
    Realign();
    loaded_ = true;
}

namespace {
void CollectTabStops(TControl* parent, std::vector<QWidget*>& out)
{
    struct Item {
        int order;
        std::size_t index;
        TControl* c;
    };
    std::vector<Item> items;
    const auto& cs = parent->Controls();
    for (std::size_t i = 0; i < cs.size(); ++i) {
        int order = 1 << 20;
        if (auto* m = dynamic_cast<TMemo*>(cs[i])) order = m->TabOrder;
        else if (auto* b = dynamic_cast<TButton*>(cs[i])) order = b->TabOrder;
        else if (auto* p = dynamic_cast<TPanel*>(cs[i])) order = p->TabOrder;
        items.push_back({order < 0 ? (1 << 19) : order, i, cs[i]});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
    for (const Item& it : items) {
        bool stop = false;
        if (auto* m = dynamic_cast<TMemo*>(it.c)) stop = m->TabStop;
        else if (auto* b = dynamic_cast<TButton*>(it.c)) stop = b->TabStop;
        if (stop) {
            it.c->Widget()->setFocusPolicy(Qt::StrongFocus);
            out.push_back(it.c->Widget());
        } else if (dynamic_cast<TMemo*>(it.c) || dynamic_cast<TButton*>(it.c)) {
            it.c->Widget()->setFocusPolicy(Qt::ClickFocus);
        }
        CollectTabStops(it.c, out);
    }
}
}  // namespace

void TForm::ApplyTabOrder()
{
    std::vector<QWidget*> chain;
    CollectTabStops(this, chain);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    tabChain_.assign(chain.begin(), chain.end());
}

void TForm::WindowResized(int cw, int ch)
{
    clientW_ = cw;
    clientH_ = ch;
    Realign();
    if (!loaded_ || !everShown_ || (cw == lastResizeW_ && ch == lastResizeH_))
        return;
    lastResizeW_ = cw;
    lastResizeH_ = ch;
    if (OnResize)
        Application->Dispatch([this] { OnResize(this); });
}

void TForm::WindowMoved(int x, int y)
{
    const TFrameMetrics m = BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
    left_ = x - m.border;
    top_ = y - m.border - m.caption;
}

void TForm::WindowShown()
{
    if (everShown_ || !loaded_)
        return;
    everShown_ = true;
    lastResizeW_ = GetClientWidth();
    lastResizeH_ = GetClientHeight();
    if (OnResize)
        Application->Dispatch([this] { OnResize(this); });
}

bool TForm::WindowCloseRequested()
{
    if (modalLoop_) {
        SetModalResult(mrCancel);
        return false;  // ShowModal hides it
    }
    if (Application && Application->MainForm() == this)
        Application->Terminate();
    return true;
}

void TForm::KeyPress(int key, bool& handled)
{
    auto findButton = [this](auto pred) -> TButton* {
        for (int i = 0; i < ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TButton*>(Components(i)))
                if (pred(b) && b->Widget()->isVisible() && b->Widget()->isEnabled())
                    return b;
        return nullptr;
    };
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        TButton* b = nullptr;
        if (auto* fw = dynamic_cast<ButtonWidget*>(QApplication::focusWidget()))
            b = static_cast<TButton*>(fw->control);
        if (!b)
            b = findButton([](TButton* x) { return static_cast<bool>(x->Default); });
        if (b) {
            b->Click();
            handled = true;
        }
    } else if (key == Qt::Key_Escape) {
        if (TButton* b = findButton([](TButton* x) { return x->Cancel; })) {
            b->Click();
            handled = true;
        }
    }
}

void TForm::MousePress(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        Application->Dispatch([&] { OnMouseDown(this, button, shift, x, y); });
}

void TForm::SetModalResult(int v)
{
    modalResult_ = v;
    if (modalLoop_ && v != mrNone)
        modalLoop_->exit(v);
}

void TForm::SetVisible(bool v)
{
    if (v)
        Show();
    else
        Hide();
}

bool TForm::Showing() const { return Widget() && Widget()->isVisible(); }

void TForm::Show()
{
    QWidget* w = Widget();
    if (!everShown_ && (Position == poScreenCenter || Position == poDesktopCenter)) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect r = Position == poDesktopCenter ? s->virtualGeometry() : s->geometry();
            MoveTo(r.x() + (r.width() - GetWidth()) / 2, r.y() + (r.height() - GetHeight()) / 2);
        }
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void TForm::Hide()
{
    if (Widget())
        Widget()->hide();
}

void TForm::Close()
{
    if (Widget())
        Widget()->close();
}

int TForm::ShowModal()
{
    if (modalLoop_ || Showing())
        throw Exception("Cannot make a visible window modal");
    modalResult_ = mrNone;
    QEventLoop loop;
    modalLoop_ = &loop;
    Application->BeginModal(Widget());
    Show();
    // First showing: the first tab stop; later: the control that had the
    // focus when the dialog was last closed.
    QWidget* focus = lastFocus_.data();
    if (!focus) {
        for (const auto& c : tabChain_) {
            if (c && c->isVisibleTo(Widget()) && c->isEnabled()) {
                focus = c.data();
                break;
            }
        }
    }
    if (focus)
        focus->setFocus(Qt::TabFocusReason);
    while (modalResult_ == mrNone)
        loop.exec();
    modalLoop_ = nullptr;
    if (QWidget* fw = Widget()->focusWidget())
        lastFocus_ = fw;
    Hide();
    Application->EndModal();
    return modalResult_;
}
