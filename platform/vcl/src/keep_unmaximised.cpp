#include <vcl/vcl_p.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

namespace vcl::detail {

namespace {

constexpr const char* kName = "vcl-keep-unmaximised";

// Lives on the window's QWindow, so it goes with it.
class KeepUnmaximisedFilter : public QObject {
public:
    KeepUnmaximisedFilter(QWidget* widget, QWindow* window) : QObject(window), widget_(widget), window_(window)
    {
        setObjectName(kName);
        // Directly, in the request itself: the compositor's answer may be
        // applied before a queued call would run.
        connect(window, &QWindow::windowStateChanged, this, &KeepUnmaximisedFilter::Requested);
        window->installEventFilter(this);
        widget->installEventFilter(this);
        // A compositor may drop a request to unmaximise that comes before
        // the window has drawn itself maximised (weston does): it is made
        // again until the compositor has made the window normal.
        retry_.setInterval(100);
        connect(&retry_, &QTimer::timeout, this, &KeepUnmaximisedFilter::Unmaximise);
    }
    bool Lifted() const { return lifted_; }

private:
    void Requested(Qt::WindowState state)
    {
        if (state != Qt::WindowMaximized || lifted_ || !widget_)
            return;
        limit_ = widget_->maximumSize();
        before_ = widget_->size();
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        lifted_ = true;
        normal_ = false;
        maximised_ = false;
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (!lifted_ || !widget_)
            return false;
        if (watched == window_ && e->type() == QEvent::WindowStateChange) {
            // Each state the compositor gives the window.
            normal_ = !(window_->windowStates() & Qt::WindowMaximized);
            if (normal_) {
                retry_.stop();
            } else {
                maximised_ = true;
                Unmaximise();
                retry_.start();
            }
        } else if (watched == widget_ && e->type() == QEvent::Resize && normal_) {
            // The limits back once the window has its normal size again:
            // before, they would squeeze the maximised size into a new one.
            // Once the compositor has been through maximised and back, a
            // size past them is the normal size it came back to (under
            // weston, the width of a drag beyond the limit that the window
            // never took): then back to the size the window had. Not
            // before: a normal state may still answer a request that came
            // before the maximise.
            const QSize size = static_cast<QResizeEvent*>(e)->size();
            const bool fits = size.width() <= limit_.width() && size.height() <= limit_.height();
            if (fits || maximised_) {
                widget_->setMaximumSize(limit_);
                lifted_ = false;
                if (!fits)
                    widget_->resize(before_.boundedTo(limit_));
            }
        }
        return false;
    }
    void Unmaximise() { window_->setWindowStates(window_->windowStates() & ~Qt::WindowMaximized); }

    QPointer<QWidget> widget_;
    QWindow* window_;
    QSize limit_;
    QSize before_;  // the window's size when the maximise was asked for
    bool lifted_ = false;
    bool normal_ = false;     // the compositor has made the window normal again
    bool maximised_ = false;  // the compositor has made the window maximised
    QTimer retry_;
};

KeepUnmaximisedFilter* FilterOf(const QWidget* widget)
{
    QWindow* window = widget ? widget->windowHandle() : nullptr;
    return window ? static_cast<KeepUnmaximisedFilter*>(
                        window->findChild<QObject*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
                  : nullptr;
}

}  // namespace

void KeepUnmaximised(QWidget* window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    if (QWindow* handle = window ? window->windowHandle() : nullptr; handle && !FilterOf(window))
        new KeepUnmaximisedFilter(window, handle);
}

bool TakingBackMaximise(const QWidget* window)
{
    const KeepUnmaximisedFilter* filter = FilterOf(window);
    return filter && filter->Lifted();
}

}  // namespace vcl::detail
