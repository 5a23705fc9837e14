// Capture errors at start-up: what the user is told, and whether the program
// asks to end.
#include <test_support/case_name.h>
#include "fixture.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace {

using wd::Call;

struct StartFailure {
    const char* name;
    Call call;
    // The box the user sees; no box when text is null.
    const char* text;
    const char* caption;
    QMessageBox::Icon icon;
    bool endsProgram;
    bool capturing;
    std::size_t queued;
};

const char* const kAddText =
    "Error opening audio device.Check if device is capable of recording with selected parameters or isn't busy.\n";

const StartFailure kFailures[] = {
    {"Open", Call::Open, "Error", "Multimedia Error", QMessageBox::NoIcon, true, false, 0},
    {"Start", Call::Start, "Error", "Multimedia Error", QMessageBox::NoIcon, true, false, 1},
    {"AddBuffer", Call::AddBuffer, kAddText, "Ondrelle", QMessageBox::Warning, true, true, 0},
    {"Prepare", Call::Prepare, nullptr, nullptr, QMessageBox::NoIcon, false, true, 0},
};

void PrintTo(const StartFailure& c, std::ostream* os)
{
    *os << c.name;
}

class StartFailureTest : public MainWindowTest, public ::testing::WithParamInterface<StartFailure> {};

// Runs the message loop the way the entry point does; true if it ended by
// itself within `ms` instead of being ended by the test.
bool RunEndsByItself(int ms)
{
    bool endedByTest = false;
    QTimer timer;  // goes with this frame, so it never fires into a later test
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        endedByTest = true;
        Application->Terminate();
    });
    timer.start(ms);
    Application->Run();
    return !endedByTest;
}

TEST_P(StartFailureTest, IsReportedAndEndsTheProgramAsItShould)
{
    const StartFailure& f = GetParam();
    wd::failNext(f.call, MMSYSERR_ERROR);

    std::optional<vcl::testing::ModalBox> seen;
    vcl::testing::OnNextModal([&](vcl::testing::ModalBox& box) {
        seen = box;
        vcl::testing::Accept(box);
    });
    CreateForms();

    if (f.text) {
        ASSERT_TRUE(seen.has_value()) << "no message box";
        EXPECT_EQ(seen->text.toStdString(), f.text);
        EXPECT_EQ(seen->title.toStdString(), f.caption);
        EXPECT_EQ(seen->icon, f.icon);
    } else {
        EXPECT_FALSE(seen.has_value()) << seen->text.toStdString();
        EXPECT_EQ(vcl::testing::PendingModalHooks(), 1);
    }
    EXPECT_EQ(TfrmMainProbe::capturing(*frmMain), f.capturing);
    EXPECT_EQ(wd::queued(), f.queued);

    // The window is still made and the loop entered; it ends at once after a
    // reported failure and runs on after a silent one.
    ASSERT_NE(frmMain, nullptr);
    ASSERT_NE(AboutBox, nullptr);
    EXPECT_EQ(RunEndsByItself(1000), f.endsProgram);
}

INSTANTIATE_TEST_SUITE_P(Capture, StartFailureTest, ::testing::ValuesIn(kFailures), CaseName());

TEST_F(MainWindowTest, WithoutAQueuedBlockNothingIsEverDrawn)
{
    wd::failNext(Call::Prepare, MMSYSERR_ERROR);
    CreateForms();
    EXPECT_FALSE(wd::complete());
    vcl::testing::RunFor(100);
    const QImage surface = vcl::testing::Surface(frmMain->pboxGraph);
    // The graph was never drawn: no white frame anywhere.
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            ASSERT_NE(surface.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
}

TEST_F(MainWindowTest, AnExceptionOutOfFormCreateIsShownAndTheWindowStillComesUp)
{
    wd::beforeNext(Call::GetNumDevs, [] { throw Exception("The sound system is not answering"); });

    std::optional<vcl::testing::ModalBox> seen;
    vcl::testing::OnNextModal([&](vcl::testing::ModalBox& box) {
        seen = box;
        vcl::testing::Accept(box);
    });
    CreateForms();

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->text.toStdString(), "The sound system is not answering");
    EXPECT_EQ(seen->title, QString::fromStdString(Application->Title));
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    ASSERT_NE(frmMain, nullptr);

    // The loop runs and shows the window.
    bool shown = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        shown = vcl::testing::WindowOf(frmMain)->isVisible();
        Application->Terminate();
    });
    timer.start(200);
    Application->Run();
    EXPECT_TRUE(shown);
}

}  // namespace
