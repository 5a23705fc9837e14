// Test support: the real event loop, and what the layer keeps inside,
// reached through its private header. Linked by tests and benchmarks only.
#include <vcl/testing.h>
#include <vcl/vcl_p.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>

namespace vcl::testing {

void EnsureApplication()
{
    if (qApp)
        return;
    // A test run by hand shows nothing on, and moves no pointer of, the
    // desktop it is run from; a test that wants a display names its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
}

bool AwaitFocus(QWidget* w)
{
    return RunUntil([w] { return QApplication::focusWidget() == w; }, 3000);
}

void RunFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

bool RunUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

int ScreenTextHeight()
{
    return vcl::detail::ScreenTextHeight();
}

QWidget* WidgetOf(TControl* control)
{
    return control ? control->Widget() : nullptr;
}
QWidget* WindowOf(TForm* form)
{
    return WidgetOf(form);
}
QWidget* ClientOf(TForm* form)
{
    return form ? vcl::detail::Access::D(form).client : nullptr;
}

QImage Snapshot(TCanvas& canvas)
{
    auto& d = vcl::detail::Access::D(&canvas);
    std::lock_guard lock(d.mutex);
    // As RGB32, whatever the surface holds its pixels as.
    return vcl::detail::AsRgb32(d.image);
}

QImage Surface(TPaintBox* box)
{
    return Snapshot(*box->Canvas);
}

void DestroyAllForms()
{
    Application->DestroyForms();
}

namespace {

// Modal boxes are watched for from the event loop they run in: the nested
// loop of a box runs timers like any other, so a timer that looks at the
// innermost modal window sees each box come up, with nothing in the layer
// itself for tests.
class ModalWatch {
public:
    static ModalWatch& Get()
    {
        static auto* watch = new ModalWatch;  // lives as long as Qt's loops may call it
        return *watch;
    }
    void Queue(std::function<void(ModalBox&)> fn)
    {
        hooks_.push_back(std::move(fn));
        if (!timer_) {
            timer_ = new QTimer(qApp);
            QObject::connect(timer_, &QTimer::timeout, [this] { Look(); });
        }
        if (!timer_->isActive())
            timer_->start(2);
    }
    int Pending() const { return static_cast<int>(hooks_.size()); }
    void Forget() { hooks_.clear(); }

private:
    void Look()
    {
        const vcl::detail::ModalShowing showing = vcl::detail::ShowingModalBox();
        QWidget* box = showing.box;
        if (!box) {
            if (hooks_.empty() && timer_)
                timer_->stop();
            return;
        }
        if (showing.serial == handled_ || hooks_.empty())
            return;
        handled_ = showing.serial;
        auto fn = std::move(hooks_.front());
        hooks_.pop_front();
        ModalBox info{box, box->windowTitle(), QString(), 0};
        if (auto* mb = qobject_cast<QMessageBox*>(box)) {
            info.text = mb->text();
            info.icon = mb->icon();
        }
        fn(info);
    }
    std::deque<std::function<void(ModalBox&)>> hooks_;
    QTimer* timer_ = nullptr;
    unsigned long handled_ = 0;  // the showing last handed to a hook
};

}  // namespace

void OnNextModal(std::function<void(ModalBox&)> fn)
{
    ModalWatch::Get().Queue(std::move(fn));
}
int PendingModalHooks()
{
    return ModalWatch::Get().Pending();
}
void ForgetModalHooks()
{
    ModalWatch::Get().Forget();
}

void Accept(ModalBox& box)
{
    if (auto* mb = qobject_cast<QMessageBox*>(box.window)) {
        if (QAbstractButton* b = mb->button(QMessageBox::Ok)) {
            b->click();
            return;
        }
        mb->accept();
        return;
    }
    box.window->close();
}

}  // namespace vcl::testing
