// Stay-on-top under a real X server and window manager: the main window
// gives up _NET_WM_STATE_ABOVE while a modal box is up, stays mapped, and
// takes the place back afterwards.
#include "gui_watchdog.h"

#include <vcl/testing.h>

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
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

class StayOnTopX11 : public ::testing::Test {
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
        ASSERT_TRUE(RunUntil([] { return Above(); }, 5000)) << State();
    }
    void TearDown() override { DestroyAllForms(); }

    static std::string State()
    {
        return Shell("xprop -id " + std::to_string(WindowOf(mainForm)->winId()) + " _NET_WM_STATE WM_STATE 2>&1");
    }
    static bool Above() { return State().find("_NET_WM_STATE_ABOVE") != std::string::npos; }
    static bool Mapped() { return State().find("window state: Normal") != std::string::npos; }

    static inline std::string dir_;
    static inline bool up_ = false;
    GuiWatchdog watchdog_{60};
};

TEST_F(StayOnTopX11, GivenUpWhileAModalBoxIsUpWithoutUnmapping)
{
    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const std::vector<Case> cases = {
        {"ShowModal", [] { dialog->ShowModal(); }},
        {"MessageBox", [] { Application->MessageBox("text", "caption", MB_ICONWARNING); }},
        {"ShowException", [] {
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

}  // namespace
