/*
 * Lets tests drive the program from outside: start the application, run Qt's events for a time or
 * until a condition holds, reach the widgets behind controls and dismiss modal boxes.
 * EnsureApplication comes first, as the rest needs a live application.
 */
#include "widgets.h"

#include <vcl/testing.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QThread>

#include <deque>

namespace vcl::testing {

void EnsureApplication()
{
    if (!qApp)
        Application->Initialize();
}

void RunFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents does not carry out deleteLater requests by itself, so they are sent here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

bool RunUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before any waiting, and once more after the time is up, so a late
    // success still counts.
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

int ScreenTextHeight() { return vcl::detail::ScreenTextHeight(); }
void OverrideScreenTextHeight(int h) { vcl::detail::textHeightOverride = h; }

QWidget* WidgetOf(TControl* control) { return control ? control->Widget() : nullptr; }
QWidget* WindowOf(TForm* form) { return form ? form->Widget() : nullptr; }
QWidget* ClientOf(TForm* form) { return form ? form->ContainerWidget() : nullptr; }

// Unlike the widget lookups above, this needs a box that is not null.
QImage Surface(TPaintBox* box) { return box->Canvas->Snapshot(); }

void DestroyAllForms() { Application->DestroyForms(); }

void Accept(ModalBox& box)
{
    if (auto* mb = qobject_cast<QMessageBox*>(box.window)) {
        if (QAbstractButton* b = mb->button(QMessageBox::Ok)) {
            b->click();
            return;
        }
        // A message box without an Ok button is accepted directly; windows of other kinds are
        // closed.
        mb->accept();
        return;
    }
    box.window->close();
}

}  // namespace vcl::testing

