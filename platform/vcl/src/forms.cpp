/*
 * Ties a form to its top-level Qt window, translating both ways between outer sizes, which count a
 * nominal frame and the menu bar, and the client area that holds the controls. Property changes go
 * through MoveTo and SetClientSize to the window, and the window's events come back through
 * Private, which records the result and raises OnResize. FinishLayout must run once the controls
 * exist: until then no resize is reported to the program. ShowModal runs a nested event loop that
 * ends when a modal result other than mrNone is set.
 */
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
    // A maximised size being taken back is not the form's.
    if (!form || TakingBackMaximise(this))
        return;
    const int menuH = form->GetMenu() ? kMenuBarHeight : 0;
    if (form->GetMenu() && form->GetMenu()->Bar())
        form->GetMenu()->Bar()->setGeometry(0, 0, width(), menuH);
    client->setGeometry(0, menuH, width(), height() - menuH);
    // The height can be negative here when the window is lower than its menu bar; WindowResized
    // raises it to zero.
    Access::D(form).WindowResized(width(), height() - menuH);
}

void FormWindow::moveEvent(QMoveEvent*)
{
    // The client origin: the frame the window manager draws is not ours.
    if (form)
        Access::D(form).WindowMoved(geometry().x(), geometry().y());
}

void FormWindow::showEvent(QShowEvent*)
{
    if (!form)
        return;
    if (form->BorderStyle == bsDialog || !form->BorderIcons.Maximize)
        KeepUnmaximised(this);
    Access::D(form).WindowShown();
}

// A spontaneous event comes from the window system, while a close asked for by the program is not
// spontaneous and so passes the first test even on a disabled window.
void FormWindow::closeEvent(QCloseEvent* e)
{
    // The window manager's close box still works on a window a modal box
    // has disabled; like a click there, its close is not the user's to make.
    if (e->spontaneous() && !isEnabled())
        e->ignore();
    else if (form && !Access::D(form).WindowCloseRequested())
        e->ignore();
    else
        e->accept();
}

void FormWindow::keyPressEvent(QKeyEvent* e)
{
    bool handled = false;
    if (form)
        Access::D(form).KeyPress(e->key(), handled);
    if (handled)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void ClientWidget::Press(QMouseEvent* e, bool dbl)
{
    // Accepted before the button is looked at, so a press of an unknown button stops here too and
    // does not climb to the parent widget.
    e->accept();
    bool known = false;
    TMouseButton b = ToMouseButton(e->button(), &known);
    if (!known)
        return;
    const QPoint p = e->position().toPoint();
    form->MousePress(b, ToShiftState(e->modifiers(), e->buttons(), dbl), p.x(), p.y());
}

// ---- TForm ---------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TControl(owner), d_(std::make_unique<Private>(this))
{
    // Qt cannot build a widget without an application object and would abort the process; the
    // exception comes first.
    if (!qApp)
        throw Exception("Application->Initialize() must run before a form is created");
    auto* w = new FormWindow(this);
    // Set before the window is attached, because ContainerWidget hands out this pointer.
    d_->client = w->client;
    ParentColor = false;
    ParentFont = false;
    AttachWidget(w);
    d_->client->setAutoFillBackground(true);
    SetColor(clBtnFace);
    ApplyFont();
    SetClientSize(320, 240);
}

TForm::~TForm()
{
    if (auto* w = static_cast<FormWindow*>(Widget())) {
        w->hide();
        // From here the window's event handlers find no form and do nothing, so a late event
        // cannot reach a form half destroyed.
        w->form = nullptr;
    }
    // A menu that outlives the form keeps its bar; one of the form's own
    // goes next, with nothing to tell.
    if (menu_) {
        Access::D(menu_).form = nullptr;
        // Without a parent the bar is not deleted along with the window's children.
        if (menu_->Bar())
            menu_->Bar()->setParent(nullptr);
        menu_ = nullptr;
    }
    // The components go while the form's own members are still alive, since Private and the base
    // class are destroyed only after this body.
    DestroyComponents();
    if (Application)
        Access::D(Application).Forget(this);
}

QWidget* TForm::ContainerWidget() const
{
    return d_->client;
}

int TForm::FrameWidth() const
{
    const TFrameMetrics m = BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
    return 2 * m.border;
}

// The menu bar counts as part of the frame, so adding a menu makes the outer height larger and
// leaves the client height alone.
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
    left = ClampPosition(left);
    top = ClampPosition(top);
    left_ = left;
    top_ = top;
    const TFrameMetrics m = BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
    // setGeometry takes the place inside the frame. With a border of 4 and a caption of 19, say, a
    // form at (100, 100) puts its window at (104, 123), and WindowMoved subtracts the same amounts
    // to get back to (100, 100).
    if (QWidget* w = Widget())
        w->setGeometry(left + m.border, top + m.border + m.caption, w->width(), w->height());
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    MoveTo(left, top);
    // Widened before the subtraction, so that an extreme width or height cannot overflow before it
    // is clamped.
    SetClientSize(ClampSize(static_cast<long long>(width) - FrameWidth()),
                  ClampSize(static_cast<long long>(height) - FrameHeight()));
}

// The minimum is applied after the maximum and wins where the two conflict. With a frame width of
// 8, MaxWidth 300 and MinWidth 400, a width of 500 becomes 292 and then 392. A constraint of zero
// or less is no constraint.
void TForm::SetClientSize(int cw, int ch)
{
    // Keep within the constraints, which are outer sizes.
    const TSizeConstraints& c = Constraints;
    if (c.MaxWidth > 0)
        cw = std::min(cw, c.MaxWidth - FrameWidth());
    if (c.MaxHeight > 0)
        ch = std::min(ch, c.MaxHeight - FrameHeight());
    if (c.MinWidth > 0)
        cw = std::max(cw, c.MinWidth - FrameWidth());
    if (c.MinHeight > 0)
        ch = std::max(ch, c.MinHeight - FrameHeight());
    // The window, menu bar included, within Qt's limit.
    const int menuH = menu_ ? kMenuBarHeight : 0;
    // Also catches a maximum smaller than the frame, which has made the size negative by now.
    cw = std::clamp(cw, 0, kMaxExtent);
    ch = std::clamp(ch, 0, kMaxExtent - menuH);
    // Recorded at once, because Qt delays the resize event of a window that is not shown yet.
    clientW_ = cw;
    clientH_ = ch;
    if (Widget()) {
        // A fixed size sets both Qt's minimum and maximum, so the user cannot resize a dialog.
        if (BorderStyle == bsDialog)
            Widget()->setFixedSize(cw, ch + menuH);
        else
            Widget()->resize(cw, ch + menuH);
    }
}

void TForm::SetMenu(TMainMenu* menu)
{
    // Read before the menu changes and set again at the end: the window grows or shrinks by the
    // bar's height and the client area keeps its size.
    const int cw = GetClientWidth(), ch = GetClientHeight();
    // Its bar is on one window at a time: a form that had it goes without.
    if (TForm* other = menu ? Access::D(menu).form : nullptr; other && other != this)
        other->SetMenu(nullptr);
    if (menu_) {
        Access::D(menu_).form = nullptr;
        if (menu_->Bar())
            menu_->Bar()->setParent(nullptr);
    }
    menu_ = menu;
    if (menu_) {
        Access::D(menu_).form = this;
        if (menu_->Bar()) {
            menu_->Bar()->setParent(Widget());
            // setParent hides a widget, so the bar has to be shown again.
            menu_->Bar()->show();
            menu_->Rebuild();
        }
    }
    SetClientSize(cw, ch);
}

// Carries the border, icon, style and constraint properties over to the window in one go. Qt is
// told to drop its default decorations, so a button is asked for only where a flag below names it.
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
    d_->onTop = FormStyle == fsStayOnTop;
    // setWindowFlags hides the window, so its visibility is noted first and restored after.
    const bool visible = w->isVisible();
    w->setWindowFlags(f);
    if (visible)
        w->show();
    const int menuH = menu_ ? kMenuBarHeight : 0;
    const TSizeConstraints& c = Constraints;
    if (BorderStyle != bsDialog) {
        // The constraints are outer sizes, while Qt's limits cover the client area and the menu
        // bar. With a frame width of 8, a MinWidth of 200 becomes 192. Dialogs are left out, as
        // SetClientSize fixes their size.
        w->setMinimumSize(c.MinWidth > 0 ? std::max(0, c.MinWidth - FrameWidth()) : 0,
                          c.MinHeight > 0 ? std::max(0, c.MinHeight - FrameHeight()) + menuH : 0);
        w->setMaximumSize(c.MaxWidth > 0 ? std::max(0, c.MaxWidth - FrameWidth()) : QWIDGETSIZE_MAX,
                          c.MaxHeight > 0 ? std::max(0, c.MaxHeight - FrameHeight()) + menuH : QWIDGETSIZE_MAX);
    }
    // Applies the size again under the new border style and constraints.
    SetClientSize(GetClientWidth(), GetClientHeight());
}

// Suspends or restores staying on top for a form whose style asks for it; other forms are left
// alone. The last state is kept in onTop, so a repeated call does not touch the window.
void TForm::SetOnTop(bool onTop)
{
    if (FormStyle != fsStayOnTop || onTop == d_->onTop)
        return;
    d_->onTop = onTop;
    QWidget* w = Widget();
    Qt::WindowFlags f = w->windowFlags();
    f.setFlag(Qt::WindowStaysOnTopHint, onTop);
    // QWidget::setWindowFlags would hide the window; set the native flags
    // directly (on X11 this changes _NET_WM_STATE_ABOVE in place).
    w->overrideWindowFlags(f);
    if (QWindow* h = w->windowHandle())
        h->setFlags(f);
}

// The loaded mark comes last, so the resizes caused by the steps before it raise no OnResize.
void TForm::Private::FinishLayout()
{
    form->ApplyWindowSettings();
    ApplyTabOrder();
    form->Realign();
    loaded = true;
}

namespace {
// Walks the controls depth first, so the stops inside a panel come where the panel itself stands
// among its siblings.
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
        // Controls without a tab order sort last, and negative orders go between them and the
        // ordinary ones. Orders 2, -1 and 0 beside a label come out as 0, 2, -1, label.
        int order = 1 << 20;
        if (auto* m = dynamic_cast<TMemo*>(cs[i]))
            order = m->TabOrder;
        else if (auto* b = dynamic_cast<TButton*>(cs[i]))
            order = b->TabOrder;
        else if (auto* p = dynamic_cast<TPanel*>(cs[i]))
            order = p->TabOrder;
        items.push_back({order < 0 ? (1 << 19) : order, i, cs[i]});
    }
    // Stable, so that controls with equal orders stay in the sequence of the parent's list.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });
    for (const Item& it : items) {
        bool stop = false;
        if (auto* m = dynamic_cast<TMemo*>(it.c))
            stop = m->TabStop;
        else if (auto* b = dynamic_cast<TButton*>(it.c))
            stop = b->TabStop;
        if (stop) {
            it.c->Widget()->setFocusPolicy(Qt::StrongFocus);
            out.push_back(it.c->Widget());
        } else if (dynamic_cast<TMemo*>(it.c) || dynamic_cast<TButton*>(it.c)) {
            // A memo or button that is no tab stop can still take the focus by a click.
            it.c->Widget()->setFocusPolicy(Qt::ClickFocus);
        }
        CollectTabStops(it.c, out);
    }
}
}  // namespace

void TForm::Private::ApplyTabOrder()
{
    std::vector<QWidget*> chain;
    CollectTabStops(form, chain);
    // Qt links widgets in pairs, and the pairs must be made from front to back: for A, B, C first
    // A to B, then B to C.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // Kept for ShowModal, which looks here for the first control to focus.
    tabChain.assign(chain.begin(), chain.end());
}

void TForm::Private::WindowResized(int cw, int ch)
{
    // A window lower than its menu bar has no client area, not a negative one.
    cw = std::max(cw, 0);
    ch = std::max(ch, 0);
    form->clientW_ = cw;
    form->clientH_ = ch;
    form->Realign();
    // The controls are realigned in any case, but the program hears only of a real change of size
    // on a form that is loaded and has been shown.
    if (!loaded || !everShown || (cw == lastResizeW && ch == lastResizeH))
        return;
    lastResizeW = cw;
    lastResizeH = ch;
    if (form->OnResize)
        Application->Dispatch([f = form] { f->OnResize(f); });
}

// The reverse of MoveTo. It only records the place and does not move the window, which is already
// there.
void TForm::Private::WindowMoved(int x, int y)
{
    const TFrameMetrics m = form->BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
    form->left_ = ClampPosition(static_cast<long long>(x) - m.border);
    form->top_ = ClampPosition(static_cast<long long>(y) - m.border - m.caption);
}

// The first showing raises OnResize once, even though no size has changed. The size is noted
// beforehand, so a resize event bringing the same one does not raise it again.
void TForm::Private::WindowShown()
{
    if (everShown || !loaded)
        return;
    everShown = true;
    lastResizeW = form->GetClientWidth();
    lastResizeH = form->GetClientHeight();
    if (form->OnResize)
        Application->Dispatch([f = form] { f->OnResize(f); });
}

// The answer says whether the window may close. A modal form refuses, and its cancel result ends
// the loop in ShowModal instead; closing the main form ends the application.
bool TForm::Private::WindowCloseRequested()
{
    if (modalLoop) {
        form->SetModalResult(mrCancel);
        return false;  // ShowModal hides it
    }
    if (Application && Application->MainForm() == form)
        Application->Terminate();
    return true;
}

// Return clicks the focused button if there is one, otherwise the first default button; Escape
// clicks the first cancel button. Hidden and disabled buttons are passed over in that search. With
// no button found, handled stays as it came and the window passes the key on.
void TForm::Private::KeyPress(int key, bool& handled)
{
    auto findButton = [this](auto pred) -> TButton* {
        for (int i = 0; i < form->ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TButton*>(form->Components(i)))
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

// Setting mrNone only stores it. Any other value also leaves the running loop, and ShowModal then
// returns the stored result, not the loop's exit code.
void TForm::SetModalResult(int v)
{
    modalResult_ = v;
    if (d_->modalLoop && v != mrNone)
        d_->modalLoop->exit(v);
}

void TForm::SetVisible(bool v)
{
    if (v)
        Show();
    else
        Hide();
}

bool TForm::Showing() const
{
    return Widget() && Widget()->isVisible();
}

void TForm::Show()
{
    QWidget* w = Widget();
    // Centred only before the first showing, so a form shown again stays where the user left it.
    // This has to precede show(), which marks the form as shown. On a screen of 1920 by 1080 at
    // the origin, a form of 400 by 300 goes to (760, 390).
    if (!d_->everShown && (Position == poScreenCenter || Position == poDesktopCenter)) {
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
    if (d_->modalLoop || Showing())
        throw Exception("Cannot make a visible window modal");
    // Cleared before the form appears, or the result of an earlier run would end this one at once.
    modalResult_ = mrNone;
    QEventLoop loop;
    d_->modalLoop = &loop;
    Access::D(Application).BeginModal(Widget());
    Show();
    // First showing: the first tab stop; later: the control that had the
    // focus when the dialog was last closed.
    QWidget* focus = d_->lastFocus.data();
    if (!focus) {
        for (const auto& c : d_->tabChain) {
            // Asks whether the control would be visible within the form, so one on a hidden panel
            // is skipped.
            if (c && c->isVisibleTo(Widget()) && c->isEnabled()) {
                focus = c.data();
                break;
            }
        }
    }
    if (focus)
        focus->setFocus(Qt::TabFocusReason);
    // The result is tested before the loop is entered, because exec() forgets an exit asked for
    // earlier: a result set during Show would otherwise be waited for in vain. If the loop ends
    // with the result back at mrNone, it runs again.
    while (modalResult_ == mrNone)
        loop.exec();
    // The loop is a local object, so no pointer to it may outlast this call. A null pointer also
    // lets the form be shown modally again.
    d_->modalLoop = nullptr;
    // Noted before the form is hidden, while its window still knows which control had the focus.
    if (QWidget* fw = Widget()->focusWidget())
        d_->lastFocus = fw;
    Hide();
    Access::D(Application).EndModal();
    return modalResult_;
}
