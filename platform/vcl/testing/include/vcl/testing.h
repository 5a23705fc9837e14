// Test support: drive the real event loop and reach the Qt side of the
// library. Tests and benchmarks link it (vcl_testing); the program does not.
#pragma once

#include <vcl/vcl.h>

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace vcl::testing {

// Initializes the application once per process: on the offscreen platform
// unless QT_QPA_PLATFORM names another.
void EnsureApplication();

// Text height of the screen the layouts are scaled for (13 at 96 DPI; the
// offscreen platform takes another DPI from a configuration file).
int ScreenTextHeight();

// Runs the event loop for ms milliseconds.
void RunFor(int ms);
// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop until w has the keyboard focus, for at most 3 s;
// whether it has.
bool AwaitFocus(QWidget* w);

QWidget* WidgetOf(TControl* control);
QWidget* WindowOf(TForm* form);
QWidget* ClientOf(TForm* form);

// A copy of a canvas's surface, or a paint box's, under the canvas lock.
QImage Snapshot(TCanvas& canvas);
QImage Surface(TPaintBox* box);

// A modal box as it comes up: its window (send key presses or clicks to it),
// caption, text and icon (QMessageBox::Icon; NoIcon for a form).
struct ModalBox {
    QWidget* window = nullptr;
    QString title;
    QString text;
    int icon = 0;
};
// The next modal box (MessageBox, ShowException or ShowModal) calls fn from
// inside its nested loop, once it is showing (within a few milliseconds: it
// is looked for by a timer). Hooks queue up in order.
void OnNextModal(std::function<void(ModalBox&)> fn);
int PendingModalHooks();
// Drops the hooks no box has taken yet.
void ForgetModalHooks();
// Presses the message box's button by key (Enter) or closes a form box.
void Accept(ModalBox& box);

// The shutdown without letting Qt go: destroys all forms, last created
// first, and resets the application so the next CreateForm makes a new
// main form.
void DestroyAllForms();

}  // namespace vcl::testing
