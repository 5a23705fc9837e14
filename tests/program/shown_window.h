// The main window shown on the offscreen platform, resized and clicked the
// way the platform would: sizes through the layer or the Qt window, presses
// as Qt mouse events on the widgets.
#pragma once

#include "fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

class ShownWindowTest : public MainWindowTest {
protected:
    // Creates the forms and shows the main window at this outer height
    // (0: the stored one); its first OnResize comes with the showing.
    void ShowAt(int outerHeight)
    {
        CreateForms();
        if (outerHeight > 0)
            frmMain->Height = outerHeight;
        frmMain->Show();
        ASSERT_TRUE(vcl::testing::RunUntil([] { return vcl::testing::WindowOf(frmMain)->isVisible(); }));
        Settle();
    }
    // Lets queued window-system events arrive.
    static void Settle() { vcl::testing::RunFor(20); }

    // Outer size through the layer's Width and Height.
    static void ResizeOuter(int width, int height)
    {
        frmMain->Width = width;
        frmMain->Height = height;
        Settle();
    }
    // Client size through the Qt window, as a window manager would set it.
    static void ResizeNative(int clientWidth, int clientHeight)
    {
        vcl::testing::WindowOf(frmMain)->resize(clientWidth, clientHeight + kMenuBarHeight);
        Settle();
    }

    static void Press(QWidget* w, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint global = w->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(global), button, button, modifiers);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(global), button, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(w, &release);
    }
    static void ClickClient(Qt::MouseButton button, int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(vcl::testing::ClientOf(frmMain), button, QPoint(x, y), modifiers);
    }
};
