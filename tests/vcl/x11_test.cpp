// Under a real X server and window manager: the main window gives up
// _NET_WM_STATE_ABOVE while a modal box is up, stays mapped, and takes the
// place back afterwards; a paint box's pictures go to its own X window.
#include <test_support/watchdog.h>

#include <vcl/testing.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace vcl::testing;

namespace {

std::string Shell(const std::string& cmd)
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
TPlain* mainForm = nullptr;
TPlain* dialog = nullptr;

class OnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
#ifdef VCL_X11_UNINSTRUMENTED
        return;
#endif
        std::string tmpl = (std::filesystem::temp_directory_path() / "vcl-x11-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        dir_ = tmpl + "/session";
        const std::string up = std::string(VCL_HARNESS) + " up " + dir_ + " --wm --sound missing --owner " +
                               std::to_string(getpid()) + " >/dev/null 2>&1";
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

TEST_F(OnX11, StayOnTopIsGivenUpWhileAModalBoxIsUpWithoutUnmapping)
{
    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const std::vector<Case> cases = {
        {"ShowModal", [] { dialog->ShowModal(); }},
        {"MessageBox", [] { Application->MessageBox("text", "caption", MB_ICONWARNING); }},
        {"ShowException",
         [] {
             Exception e("failure");
             Application->ShowException(&e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool droppedWhileUp = false, mappedWhileUp = false;
        OnNextModal([&](ModalBox& box) {
            droppedWhileUp = RunUntil([] { return !Above(); }, 5000);
            mappedWhileUp = Mapped();
            Accept(box);
        });
        c.show();
        EXPECT_TRUE(droppedWhileUp) << State();
        EXPECT_TRUE(mappedWhileUp) << State();
        EXPECT_TRUE(RunUntil([] { return Above(); }, 5000)) << State();
        EXPECT_TRUE(Mapped()) << State();
    }
}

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

// Each picture puts only the rows it changed on the paint box's native
// window; what the X server holds must be the picture whole, whatever its
// colours, also after a size change and back, when the window showed its
// colour meanwhile.
TEST_F(OnX11, PaintBoxPicturesGoStraightToItsOwnWindow)
{
    const GraphOnX g;
    TPaintBox* box = g.box;
    QWidget* w = g.w;
    ASSERT_TRUE(RunUntil([&] { return w->isVisible(); }));
    EXPECT_NE(w->winId(), WindowOf(mainForm)->winId());
    EXPECT_TRUE(w->testAttribute(Qt::WA_PaintOnScreen));
    for (int row : {10, 40, 41}) {
        g.Picture(row);
        ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "row " << row;
    }
    // Only the pixels a picture changed go to the window: traces that move
    // every picture (their old pixels must go black again, runs stacked
    // across rows must end where they end), and a row of more colours than
    // the runs are kept for.
    const TColor colours[] = {clBlue, clGreen, clRed, clYellow, clAqua, clFuchsia, clGray, clMaroon, clOlive, clNavy};
    for (int n = 0; n < 12; ++n) {
        TCanvas* c = g.Framed();
        for (int channel = 0; channel < 2; ++channel) {
            c->Pen->Color = channel ? clGreen : clBlue;
            const int zero = channel ? 40 : 20;
            c->MoveTo(0, zero);
            for (int x = 0; x <= box->Width; x += 1 + (x + n) % 3)
                c->LineTo(x, zero + int(18 * std::sin((x + 7 * n) / (5.0 + channel))));
        }
        if (n % 4 == 3) {
            for (int k = 0; k < 10; ++k) {
                c->Pen->Color = colours[k];
                c->MoveTo(5 + 11 * k, 2);
                c->LineTo(5 + 11 * k, 58);
            }
        }
        c->Unlock();
        ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "picture " << n;
    }
    // More colours than a surface of a byte a pixel holds: it widens in the
    // middle of the first picture, and the second changes every one of them.
    for (int n = 0; n < 2; ++n) {
        TCanvas* c = g.Framed();
        for (int k = 0; k < 300; ++k) {
            c->Pen->Color = TColor((k + n) % 256 | (k + n) / 256 << 8 | 0x80 << 16);
            const int x = 1 + k % 100, y = 3 + 4 * (k / 100) + 2 * n;
            c->MoveTo(x, y);
            c->LineTo(x + 1, y);
        }
        c->Unlock();
        ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "many colours, picture " << n;
    }
    constexpr QRgb kWhite = 0xFFFFFFFF;
    box->Width = 110;
    box->Update();
    box->Width = 120;
    box->Update();
    ASSERT_TRUE(RunUntil([&] { return g.OnX().pixel(0, 30) != kWhite; }));  // no picture
    g.Picture(41);
    ASSERT_TRUE(RunUntil([&] { return g.Shows(); }));
    EXPECT_EQ(g.OnX().pixel(0, 30), kWhite);
}

// A minimised window is sent nothing. Back on the screen it shows the
// last picture drawn meanwhile, and the next picture exactly.
TEST_F(OnX11, AMinimisedWindowIsSentNoPictures)
{
    const GraphOnX g;
    ASSERT_TRUE(RunUntil([&] { return g.w->isVisible(); }));
    g.Picture(10);
    ASSERT_TRUE(RunUntil([&] { return g.Shows(); }));

    QWidget* top = WindowOf(mainForm);
    top->showMinimized();
    ASSERT_TRUE(RunUntil([] { return !Exposed(); }, 5000)) << State();
    xcb_connection_t* xcb = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const std::uint64_t written = xcb_total_written(xcb);
    for (int row : {20, 30, 45})
        g.Picture(row);
    EXPECT_EQ(xcb_total_written(xcb), written) << "pictures were sent to a minimised window";

    top->showNormal();
    ASSERT_TRUE(RunUntil([] { return Exposed() && Mapped(); }, 5000)) << State();
    EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "the window came back without the last picture";
    for (int row : {12, 45}) {
        g.Picture(row);
        EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "row " << row;
    }

    // The only picture while minimised has no lines (a signal off the
    // graph): the next one, drawing the line shown before again, is sent it
    // as well, since the window was repainted without it meanwhile.
    top->showMinimized();
    ASSERT_TRUE(RunUntil([] { return !Exposed(); }, 5000)) << State();
    g.Framed()->Unlock();
    top->showNormal();
    ASSERT_TRUE(RunUntil([] { return Exposed() && Mapped(); }, 5000)) << State();
    ASSERT_TRUE(RunUntil([&] { return g.Shows(); })) << "the window came back without the last picture";
    g.Picture(45);
    EXPECT_TRUE(RunUntil([&] { return g.Shows(); })) << "the line drawn again is missing from the window";
}

}  // namespace
