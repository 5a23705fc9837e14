// Capture errors at start-up and while blocks come in: what the user is
// told, whether the program asks to end, and that the close still completes.
#include <test_support/case_name.h>
#include "fixture.h"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <win/memory.h>

#include <optional>

namespace {

using wd::Call;

struct CaptureFailure {
    const char* name;
    Call call;
    // Fails at the start, or in the handling of the first completed block.
    bool midStream;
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

const CaptureFailure kFailures[] = {
    {"Open", Call::Open, false, "Error", "Multimedia Error", QMessageBox::NoIcon, true, false, 0},
    {"Start", Call::Start, false, "Error", "Multimedia Error", QMessageBox::NoIcon, true, false, 1},
    {"AddBuffer", Call::AddBuffer, false, kAddText, "Ondrelle", QMessageBox::Warning, true, true, 0},
    {"Prepare", Call::Prepare, false, nullptr, nullptr, QMessageBox::NoIcon, false, true, 0},
    // The completed block is handed over all the same and the ring goes on.
    {"UnprepareOfACompletedBlock", Call::Unprepare, true, nullptr, nullptr, QMessageBox::NoIcon, false, true, 1},
    // The next block is not with the device: nothing more comes, the program runs on.
    {"PrepareOfTheNextBlock", Call::Prepare, true, nullptr, nullptr, QMessageBox::NoIcon, false, true, 0},
    {"AddBufferOfTheNextBlock", Call::AddBuffer, true, nullptr, nullptr, QMessageBox::NoIcon, false, true, 0},
};

void PrintTo(const CaptureFailure& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureFailureTest : public MainWindowTest, public ::testing::WithParamInterface<CaptureFailure> {};

// Runs the message loop the way the entry point does; true if it ended by
// itself within `ms` instead of being ended by the test, which then notes
// in `shown` whether the main window was up.
bool RunEndsByItself(int ms, bool* shown = nullptr)
{
    bool endedByTest = false;
    QTimer timer;  // goes with this frame, so it never fires into a later test
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        endedByTest = true;
        if (shown)
            *shown = vcl::testing::WindowOf(frmMain)->isVisible();
        Application->Terminate();
    });
    timer.start(ms);
    Application->Run();
    return !endedByTest;
}

TEST_P(CaptureFailureTest, IsReportedAndEndsTheProgramAsItShould)
{
    const CaptureFailure& f = GetParam();
    if (!f.midStream)
        wd::failNext(f.call, MMSYSERR_ERROR);

    std::optional<vcl::testing::ModalBox> seen;
    vcl::testing::OnNextModal([&](vcl::testing::ModalBox& box) {
        seen = box;
        vcl::testing::Accept(box);
    });
    CreateForms();
    if (f.midStream) {
        wd::failNext(f.call, MMSYSERR_ERROR);
        ASSERT_TRUE(CompleteBlock());
        EXPECT_EQ(wd::log(f.call).back().result, MMSYSERR_ERROR);
    }
    EXPECT_EQ(TfrmMainProbe::capturing(*frmMain), f.capturing);
    EXPECT_EQ(wd::queued(), f.queued);

    // The window is still made and the loop entered; it ends at once after a
    // reported failure and runs on, the window up, after a silent one.
    ASSERT_NE(frmMain, nullptr);
    ASSERT_NE(AboutBox, nullptr);
    bool shown = false;
    EXPECT_EQ(RunEndsByItself(1000, &shown), f.endsProgram);
    if (!f.endsProgram) {
        EXPECT_TRUE(shown);
    }

    if (f.text) {
        ASSERT_TRUE(seen.has_value()) << "no message box";
        EXPECT_EQ(seen->text.toStdString(), f.text);
        EXPECT_EQ(seen->title.toStdString(), f.caption);
        EXPECT_EQ(seen->icon, f.icon);
    } else {
        EXPECT_FALSE(seen.has_value()) << seen->text.toStdString();
        EXPECT_EQ(vcl::testing::PendingModalHooks(), 1);
    }

    // Blocks come only while the ring has one with a running device; the
    // close then completes all the same.
    EXPECT_EQ(CompleteBlock(), f.capturing && f.queued > 0);
    vcl::testing::DestroyAllForms();
    EXPECT_TRUE(Application->Forms().empty());
    EXPECT_EQ(wd::openHandle(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Capture, CaptureFailureTest, ::testing::ValuesIn(kFailures), CaseName());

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

TEST_F(MainWindowTest, AnExceptionOutOfFormDestroyIsShownAndTheWindowStillGoes)
{
    CreateForms();
    ASSERT_TRUE(CompleteBlock());
    // The stop ends at the exception: what it has not released by then is
    // left to the test.
    DrawThread* drawThread = &renderer();
    WAVEHDR* headers = TfrmMainProbe::header(*frmMain, 0);
    wd::beforeNext(Call::Close, [] { throw Exception("The sound system is not answering"); });

    std::optional<vcl::testing::ModalBox> seen;
    vcl::testing::OnNextModal([&](vcl::testing::ModalBox& box) {
        seen = box;
        vcl::testing::Accept(box);
    });
    vcl::testing::DestroyAllForms();

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->text.toStdString(), "The sound system is not answering");
    EXPECT_EQ(seen->title, QString::fromStdString(Application->Title));
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    EXPECT_TRUE(Application->Forms().empty());

    delete drawThread;
    for (int i = 0; i < 2; ++i)
        VirtualFree(headers[i].lpData, 0, MEM_RELEASE);
    delete[] headers;
}

}  // namespace
