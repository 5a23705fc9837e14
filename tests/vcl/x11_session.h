// A private X session (Xvfb and a window manager) for the tests of this
// folder that need a real X server, with a main window and a dialog, and a
// paint box whose window's contents can be read back.
#pragma once

#include <test_support/harness.h>
#include <test_support/watchdog.h>

#include <vcl/testing.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace vcl::testing;

namespace x11_session {

class TPlain : public TForm {
public:
    using TForm::TForm;
};
inline TPlain* mainForm = nullptr;
inline TPlain* dialog = nullptr;

class OnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSession({"--screen", "1280x1024x24"}); }
    // The harness's options for Xvfb's screens.
    static void StartSession(const std::vector<std::string>& screens)
    {
#ifdef VCL_X11_UNINSTRUMENTED
        return;
#endif
        std::vector<std::string> options = {"--wm", "--sound", "missing"};
        options.insert(options.end(), screens.begin(), screens.end());
        session_ = std::make_unique<test_support::HarnessSession>(options);
        if (!session_->up())
            return;
        setenv("DISPLAY", session_->variable("DISPLAY").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    static void TearDownTestSuite()
    {
        if (!session_ || !session_->up())
            return;
        DestroyAllForms();
        Application->Shutdown();  // before the display goes
        session_.reset();
    }
    void SetUp() override
    {
#ifdef VCL_X11_UNINSTRUMENTED
        GTEST_SKIP() << "Qt's xcb platform is not instrumented for this sanitizer";
#endif
        ASSERT_TRUE(session_ && session_->up()) << "no X session";
        EnsureApplication();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        Application->CreateForm(&mainForm);
        Application->CreateForm(&dialog);
        mainForm->Caption = "vcl x11 main";
        mainForm->FormStyle = fsStayOnTop;
        mainForm->ApplyWindowSettings();
        dialog->Caption = "vcl x11 dialog";
        dialog->BorderStyle = bsDialog;
        dialog->ApplyWindowSettings();
        mainForm->Show();
        // The window as a user has it before a box comes up: managed,
        // mapped, and exposed to Qt, which until it has seen the window
        // mapped writes state changes to the property, not to the manager.
        ASSERT_TRUE(RunUntil([] { return Above() && Mapped() && Exposed(); }, 5000)) << State();
    }
    void TearDown() override
    {
        DestroyAllForms();
    }

    static std::string State()
    {
        const std::string id = std::to_string(WindowOf(mainForm)->winId());
        return test_support::capture({"xprop", "-id", id, "_NET_WM_STATE", "WM_STATE"}).out;
    }
    static bool Above()
    {
        return State().find("_NET_WM_STATE_ABOVE") != std::string::npos;
    }
    static bool Mapped()
    {
        return State().find("window state: Normal") != std::string::npos;
    }
    static bool Exposed()
    {
        const QWindow* w = WindowOf(mainForm)->windowHandle();
        return w && w->isExposed();
    }

    // Puts the cursor on the main form's client point and maps where
    // GetCursorPos has it back to the form: "" when that gives the point.
    // Qt takes a move of the window as done at once; the window manager
    // may still be placing it on the server, where the cursor is.
    static std::string CursorMappedBack(TPoint client)
    {
        TPoint at;
        if (RunUntil([&] {
                QCursor::setPos(ClientOf(mainForm)->mapToGlobal(QPoint(client.x, client.y)));
                POINT cursor{};
                if (!GetCursorPos(&cursor))
                    return false;
                at = mainForm->ScreenToClient(TPoint(int(cursor.x), int(cursor.y)));
                return at.x == client.x && at.y == client.y;
            }))
            return "";
        return "the cursor mapped back to " + std::to_string(at.x) + ", " + std::to_string(at.y);
    }

    static inline std::unique_ptr<test_support::HarnessSession> session_;
    Watchdog watchdog_{60};
};

// A paint box on the main window whose pictures go to its own X window,
// and what that window holds.
struct GraphOnX {
    GraphOnX()
    {
        box = new TPaintBox(mainForm);
        box->Parent = mainForm;
        box->SetBounds(10, 10, 120, 60);
        w = WidgetOf(box);
    }
    QImage OnX() const { return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32); }
    bool Shows() const { return OnX() == Surface(box); }
    // Locks the canvas and draws a picture's frame, as the renderer does.
    TCanvas* Framed() const
    {
        TCanvas* c = box->Canvas;
        c->Lock();
        c->Brush->Color = clBlack;
        c->Pen->Color = clWhite;
        c->Rectangle(0, 0, box->Width, box->Height);
        return c;
    }
    // The frame and two traces that move with n, as the renderer draws
    // them; the canvas stays locked.
    TCanvas* Traces(int n) const
    {
        TCanvas* c = Framed();
        for (int channel = 0; channel < 2; ++channel) {
            c->Pen->Color = channel ? clGreen : clBlue;
            const int zero = channel ? 40 : 20;
            c->MoveTo(0, zero);
            for (int x = 0; x <= box->Width; x += 1 + (x + n) % 3)
                c->LineTo(x, zero + int(18 * std::sin((x + 7 * n) / (5.0 + channel))));
        }
        return c;
    }
    // Grows the box by 20 x 12 in steps quicker than the window system
    // answers: it reports the window's sizes late, older ones after newer.
    void GrowInSteps() const
    {
        for (int k = 0; k < 4; ++k) {
            box->Width = box->Width + 5;
            box->Height = box->Height + 3;
        }
        box->Update();
    }
    // A picture of one blue line across.
    void Picture(int row) const
    {
        TCanvas* c = Framed();
        c->Pen->Color = clBlue;
        c->MoveTo(0, row);
        c->LineTo(box->Width, row);
        c->Unlock();
    }
    TPaintBox* box;
    QWidget* w;
};

}  // namespace x11_session
