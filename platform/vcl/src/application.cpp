#include <vcl/vcl_p.h>

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace vcl::detail;

namespace {

// About the width of a title-bar button (or the window's icon there).
constexpr int kTitleButtonWidth = 26;

// The classic style draws the check of a radio menu entry as a tick; a radio
// entry shows a dot.
class ClassicStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
        if (pe != PE_IndicatorMenuCheckMark || !item || item->checkType != QStyleOptionMenuItem::Exclusive) {
            QProxyStyle::drawPrimitive(pe, opt, p, w);
            return;
        }
        const QPalette::ColorGroup group = opt->state & State_Enabled ? QPalette::Normal : QPalette::Disabled;
        const QColor c = opt->palette.color(group, opt->state & State_On ? QPalette::HighlightedText : QPalette::Text);
        const int d = std::min({6, opt->rect.width(), opt->rect.height()});
        const QRect dot(opt->rect.center().x() - d / 2 + 1, opt->rect.center().y() - d / 2 + 1, d, d);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(c);
        p->setBrush(c);
        p->drawEllipse(dot.adjusted(0, 0, -1, -1));
        p->restore();
    }
};

// Qt ends a program it can give no display (none set, or none that
// answers) with a fatal message, which aborts: a crash, with a core dump
// where they are kept, for what is an ordinary failure to start. While the
// application is made, a fatal message is shown and the program ends with
// 1, as it does when the display goes later.
QtMessageHandler qtHandler = nullptr;

void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::_Exit(1);
    }
    if (qtHandler)
        qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

String ExecutableName()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? String("ondrelle") : p.filename().string();
}

}  // namespace

// The one application object. It is never destroyed: the shutdown is
// explicit (vcl_main's Shutdown), and an exit from elsewhere (Qt's, when the
// display connection breaks) must not tear down forms under a dead display.
TApplication* Application = new TApplication;

TApplication::TApplication() : TComponent(nullptr), d_(std::make_unique<Private>(this))
{
    Title = ExecutableName();
}

TApplication::~TApplication() = default;

void TApplication::SetArguments(int* argc, char** argv)
{
    argc_ = argc;
    argv_ = argv;
}

void TApplication::Initialize()
{
    // The graph's native window must not make its siblings native too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // X11 wherever an X display answers, XWayland included: only there can a
    // window stay on top, be centred, or know the cursor's screen position.
    // Native Wayland otherwise; the user's own choice of platform wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    if (!qApp) {
        if (!argc_) {
            argc_ = &defaultArgc_;
            argv_ = defaultArgv_;
        }
        qtHandler = qInstallMessageHandler(StartupMessage);
        new QApplication(*argc_, argv_);
        qInstallMessageHandler(qtHandler);
        ownsQt_ = true;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(new ClassicStyle(style));
    QPalette pal = QApplication::style()->standardPalette();
    pal.setColor(QPalette::Window, ToQColor(clBtnFace));
    pal.setColor(QPalette::Button, ToQColor(clBtnFace));
    pal.setColor(QPalette::Base, ToQColor(clWindow));
    pal.setColor(QPalette::Text, ToQColor(clWindowText));
    pal.setColor(QPalette::WindowText, ToQColor(clWindowText));
    QApplication::setPalette(pal);
    QApplication::setApplicationName(Q(Title));
    SetIcon("MAINICON");
}

bool TApplication::SetIcon(const String& resourceName)
{
    QImage icon;
    if (!qApp || vcl::detail::ReadPicture(resourceName, &icon) != vcl::detail::PictureRead::Read)
        return false;
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    return true;
}

void TApplication::TitleChanged()
{
    if (qApp)
        QApplication::setApplicationName(Q(Title));
}

void TApplication::FormCreated(TForm* form)
{
    forms_.push_back(form);
    if (!mainForm_)
        mainForm_ = form;
    if (form->OnCreate)
        Dispatch([form] { form->OnCreate(form); });
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->Show();
    QEventLoop loop;
    mainLoop_ = &loop;
    if (terminate_)
        ExitMainLoopLater();
    loop.exec();
    mainLoop_ = nullptr;
    terminate_ = false;
}

// Ends the main loop once control is back in it, from any thread.
void TApplication::ExitMainLoopLater()
{
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            if (mainLoop_)
                mainLoop_->exit(0);
        },
        Qt::QueuedConnection);
}

void TApplication::Terminate()
{
    terminate_ = true;
    // Exits only the main loop: a nested modal loop keeps running, and the
    // main loop returns once it is back in control.
    if (qApp)
        ExitMainLoopLater();
}

void TApplication::Dispatch(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (Exception& e) {
        ShowException(&e);
    } catch (std::exception& e) {
        HandleException(e);
    }
}

vcl::detail::ModalShowing vcl::detail::ShowingModalBox()
{
    const auto& levels = Access::D(Application).modalLevels;
    if (levels.empty())
        return {};
    const auto& level = levels.back();
    QWidget* box = level.box.data();
    if (!box || !box->isVisible())
        return {};
    return {box, level.serial};
}

void TApplication::HandleException(const std::exception& e)
{
    Exception wrapped(e.what());
    ShowException(&wrapped);
}

void TApplication::Private::BeginModal(QWidget* box)
{
    // The window the box was opened from (the active one, else the main
    // form) is its transient parent, which keeps the box above it: a click
    // on that disabled window must not bury the one window that takes input.
    QWidget* owner = QApplication::activeWindow();
    if ((!owner || owner == box) && app->mainForm_)
        owner = app->mainForm_->Widget();
    if (box && owner && owner != box && owner->windowHandle()) {
        box->winId();
        box->windowHandle()->setTransientParent(owner->windowHandle());
    }
    ModalLevel level;
    level.box = box;
    level.serial = ++modalShowings;
    for (TForm* f : app->forms_) {
        QWidget* w = f->Widget();
        if (w == box || !w)
            continue;
        if (w->isEnabled()) {
            w->setEnabled(false);
            level.disabled.emplace_back(w);
        }
        if (Access::D(f).onTop) {
            f->SetOnTop(false);
            level.droppedOnTop.push_back(f);
        }
    }
    // A box opened from another box was disabled with the other forms by
    // that one; while it is in front it takes input, then the outer box's
    // end enables it for good.
    if (box && !box->isEnabled()) {
        box->setEnabled(true);
        level.enabledBox = box;
    }
    modalLevels.push_back(std::move(level));
}

void TApplication::Private::EndModal()
{
    ModalLevel level = std::move(modalLevels.back());
    modalLevels.pop_back();
    if (level.enabledBox)
        level.enabledBox->setEnabled(false);
    for (auto& w : level.disabled)
        if (w)
            w->setEnabled(true);
    for (TForm* f : level.droppedOnTop)
        if (std::find(app->forms_.begin(), app->forms_.end(), f) != app->forms_.end())
            f->SetOnTop(true);
}

void TApplication::Private::Forget(TForm* form)
{
    auto& forms = app->forms_;
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
    if (app->mainForm_ == form)
        app->mainForm_ = nullptr;
}

int TApplication::MessageBox(const char* text, const char* caption, int flags)
{
    if (!qApp)
        return IDOK;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    // No widget parent: disabling the other windows must not disable the box.
    QMessageBox box(icon, QString::fromUtf8(caption ? caption : ""), QString::fromUtf8(text ? text : ""),
                    QMessageBox::Ok);
    // As wide as its caption needs: a title bar, whether the window manager
    // draws it or (on Wayland) Qt itself, cuts a caption wider than the box.
    // Room besides for the window's icon and its buttons, with a margin.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont bold = box.font();
        bold.setBold(true);
        const int width = QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 6 * kTitleButtonWidth;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    box.winId();
    KeepUnmaximised(&box);
    box.setWindowModality(Qt::ApplicationModal);
    d_->BeginModal(&box);
    box.exec();
    d_->EndModal();
    return IDOK;
}

void TApplication::ShowException(Exception* e)
{
    const String msg = e ? e->Message : String();
    MessageBox(msg.c_str(), Title.c_str(), MB_ICONERROR);
}

void TApplication::DestroyForms()
{
    // Last created first; each is hidden, runs OnDestroy, then goes.
    while (!forms_.empty()) {
        TForm* f = forms_.back();
        f->Hide();
        if (f->OnDestroy)
            Dispatch([f] { f->OnDestroy(f); });
        delete f;  // removes itself from forms_
        if (!forms_.empty() && forms_.back() == f)
            forms_.pop_back();
    }
    mainForm_ = nullptr;
    terminate_ = false;
    if (qApp)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TApplication::Shutdown()
{
    DestroyForms();
    if (ownsQt_) {
        delete qApp;
        ownsQt_ = false;
    }
}

void TApplication::Shutdown(int exitCode, std::chrono::milliseconds grace)
{
    DestroyForms();
    if (!ownsQt_)
        return;
    // Qt 6.4's Wayland client can hang in its display's destructor: its event
    // thread waits in wl_display_read_events for a reader that never comes,
    // and the destructor waits for that thread. The forms, and with them
    // everything of the program's, are gone by now, so such a hang may only
    // delay the end, not prevent it.
    std::mutex mutex;
    std::condition_variable cond;
    bool over = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!cond.wait_for(lock, grace, [&] { return over; }))
            std::_Exit(exitCode);
    });
    Shutdown();
    {
        std::lock_guard lock(mutex);
        over = true;
    }
    cond.notify_one();
    guard.join();
}
