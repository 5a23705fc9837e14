// A private X session (Xvfb and a window manager) for the tests of this
// folder that need a real X server, with a main window and a dialog, and a
// paint box whose window's contents can be read back.
#pragma once

#include <test_support/watchdog.h>

#include <vcl/testing.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace vcl::testing;

namespace x11_session {

inline std::string Shell(const std::string& cmd)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p)
        return out;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p.get()))
        out += buf.data();
    return out;
}

class TPlain : public TForm {
public:
    using TForm::TForm;
};
inline TPlain* mainForm = nullptr;
inline TPlain* dialog = nullptr;

class OnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSession("1280x1024x24"); }
    // Xvfb's screen as WxHxD.
    static void StartSession(const std::string& screen)
    {
#ifdef VCL_X11_UNINSTRUMENTED
        return;
#endif
        std::string tmpl = (std::filesystem::temp_directory_path() / "vcl-x11-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        dir_ = tmpl + "/session";
        const std::string up = std::string(VCL_HARNESS) + " up " + dir_ + " --wm --sound missing --screen " + screen +
                               " --owner " + std::to_string(getpid()) + " >/dev/null 2>&1";
        if (std::system(up.c_str()) != 0)
            return;
        std::ifstream env(dir_ + "/env");
        for (std::string line; std::getline(env, line);)
            if (line.rfind("DISPLAY=", 0) == 0)
                setenv("DISPLAY", line.substr(8).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        up_ = true;
    }
    static void TearDownTestSuite()
    {
        if (!up_)
            return;
        DestroyAllForms();
        Application->Shutdown();  // before the display goes
        if (!dir_.empty()) {
            [[maybe_unused]] const int down =
                std::system((std::string(VCL_HARNESS) + " down " + dir_ + " >/dev/null 2>&1").c_str());
            std::error_code ec;
            std::filesystem::remove_all(std::filesystem::path(dir_).parent_path(), ec);
        }
    }
    void SetUp() override
    {
#ifdef VCL_X11_UNINSTRUMENTED
        GTEST_SKIP() << "Qt's xcb platform is not instrumented for this sanitizer";
#endif
        ASSERT_TRUE(up_) << "no X session";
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
        return Shell("xprop -id " + std::to_string(WindowOf(mainForm)->winId()) + " _NET_WM_STATE WM_STATE 2>&1");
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

    static inline std::string dir_;
    static inline bool up_ = false;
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
