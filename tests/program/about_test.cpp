// The About box as the user meets it: chosen from the Help menu with the
// mouse, driven with keys and clicks, while capture and drawing go on.
#include <test_support/case_name.h>
#include "fixture.h"
#include "pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <string>
#include <vector>

namespace {

using vcl::testing::AwaitFocus;
using vcl::testing::ClientOf;
using vcl::testing::ModalBox;
using vcl::testing::OnNextModal;
using vcl::testing::RunFor;
using vcl::testing::RunUntil;
using vcl::testing::WidgetOf;
using vcl::testing::WindowOf;

void Click(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    const QPointF local(p), global(w->mapToGlobal(p));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, b, b, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, b, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A key goes where the keyboard's would: to the widget that has the focus.
void Key(int key, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the keyboard focus";
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    RunFor(20);
}

void Type(const QString& text)
{
    for (const QChar c : text)
        Key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, QString(c));
}

class AboutBoxTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        CreateForms();
        frmMain->Show();
        ASSERT_TRUE(RunUntil([] { return frmMain->Showing(); }));
        memo = WidgetOf(AboutBox->Memo1);
        ok = WidgetOf(AboutBox->OKButton);
    }

    // Help, About with the mouse: the menu bar's Help, then its About entry.
    // Returns once the dialog has been closed again. A dialog still up after
    // a few seconds is closed, so a lost key fails the test instead of
    // hanging it.
    void ChooseHelpAbout(std::function<void(ModalBox&)> whileUp)
    {
        bool ran = false;
        QTimer guard;  // lives only as long as this showing
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            ADD_FAILURE() << "the About box was still up";
            AboutBox->ModalResult = mrCancel;
        });
        OnNextModal([&, whileUp](ModalBox& box) {
            ran = true;
            guard.start(8000);
            whileUp(box);
        });
        // A hook no box took must not outlive what it uses, however this
        // returns.
        struct Forget {
            const bool& ran;
            ~Forget()
            {
                if (!ran)
                    vcl::testing::ForgetModalHooks();
            }
        } forget{ran};
        QMenuBar* bar = frmMain->Menu->Bar();
        Click(bar, bar->actionGeometry(frmMain->Help1->Action()).center());
        QMenu* help = frmMain->Help1->Submenu();
        ASSERT_TRUE(RunUntil([help] { return help->isVisible(); })) << "Help did not open";
        Click(help, help->actionGeometry(frmMain->About1->Action()).center());
        EXPECT_TRUE(ran) << "Help, About showed no modal box";
        EXPECT_FALSE(AboutBox->Showing());
    }

    QWidget* memo = nullptr;
    QWidget* ok = nullptr;
};

TEST_F(AboutBoxTest, IsCreatedHiddenRightAfterTheMainWindowAndDestroyedBeforeIt)
{
    ASSERT_EQ(Application->Forms().size(), 2u);
    EXPECT_EQ(Application->Forms()[0], frmMain);
    EXPECT_EQ(Application->Forms()[1], AboutBox);
    EXPECT_EQ(Application->MainForm(), frmMain);
    EXPECT_FALSE(AboutBox->Showing());

    // The main window's stop resets the device: by then the box must be gone.
    std::vector<TForm*> formsAtStop;
    wd::beforeNext(wd::Call::Reset, [&] { formsAtStop = Application->Forms(); });
    vcl::testing::DestroyAllForms();
    EXPECT_EQ(formsAtStop, std::vector<TForm*>{frmMain});
}

TEST_F(AboutBoxTest, IsModalWhileCaptureAndDrawingGoOn)
{
    QWidget* main = WindowOf(frmMain);
    ASSERT_TRUE(main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    const int leftTop = frmMain->lblLeft->Top;
    // Inside the left margin, in the click band: would move the left marker.
    const QPoint markerClick(20, 100);

    bool mainEnabled = true, mainOnTop = true, mainShowing = false, markerMoved = true;
    bool closedBehind = true;
    std::vector<std::string> pictures;
    ChooseHelpAbout([&](ModalBox& box) {
        EXPECT_EQ(box.window, WindowOf(AboutBox));
        mainEnabled = main->isEnabled();
        mainOnTop = main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
        mainShowing = main->isVisible();

        Click(ClientOf(frmMain), markerClick);
        // The main window's close box, which the window manager draws and
        // answers: a close request from the platform.
        QCloseEvent close;
        QApplication::sendEvent(main->windowHandle(), &close);
        RunFor(20);
        markerMoved = frmMain->lblLeft->Top != leftTop;
        closedBehind = !main->isVisible() || Application->Terminated;

        // Both blocks of the ring come back and are drawn behind the box.
        TPaintBox* graph = frmMain->pboxGraph;
        for (const auto& [left, right] : {std::pair{8192, -8192}, std::pair{-4096, 12000}}) {
            if (!CompleteBlock(SteadyBlock(static_cast<std::int16_t>(left), static_cast<std::int16_t>(right)))) {
                pictures.push_back("block not completed");
                continue;
            }
            std::string why;
            const QImage want =
                ExpectedSteadyPicture(graph->Width, graph->Height, DrawThreadProbe::leftZero(renderer()),
                                      DrawThreadProbe::rightZero(renderer()), left, right);
            pictures.push_back(Matches(graph, want, why) ? "drawn" : why);
        }
        AboutBox->OKButton->Click();
    });

    EXPECT_FALSE(mainEnabled);
    EXPECT_FALSE(mainOnTop);
    EXPECT_TRUE(mainShowing);
    EXPECT_FALSE(markerMoved);
    EXPECT_FALSE(closedBehind) << "the main window was closed behind the box";
    EXPECT_EQ(pictures, (std::vector<std::string>{"drawn", "drawn"}));
    EXPECT_EQ(wd::log(wd::Call::AddBuffer).size(), 3u);

    // Closed: the main window is enabled, on top again, and the same click works.
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(main->isVisible());
    Click(ClientOf(frmMain), markerClick);
    RunFor(20);
    EXPECT_NE(frmMain->lblLeft->Top, leftTop);
}

// What the user does once the box is up, and what must come of it.
enum class Act { Enter, Esc, Tab, Space, ClickOK, CloseBox };

struct KeyCase {
    const char* name;
    std::vector<Act> acts;
    bool closes;
    int result;    // ModalResult once closed
    int newLines;  // lines added to the memo
};

const KeyCase kKeyCases[] = {
    {"EnterInTheMemoIsANewLine", {Act::Enter, Act::Enter}, false, mrNone, 2},
    {"EscPressesNoButton", {Act::Esc}, false, mrNone, 0},
    {"EscOnOKPressesNoButtonEither", {Act::Tab, Act::Esc}, false, mrNone, 0},
    {"TabThenEnterPressesOK", {Act::Tab, Act::Enter}, true, mrOk, 0},
    {"TabThenSpacePressesOK", {Act::Tab, Act::Space}, true, mrOk, 0},
    {"TabTwiceIsBackInTheMemo", {Act::Tab, Act::Tab, Act::Enter}, false, mrNone, 1},
    {"EnterThenTabThenEnter", {Act::Enter, Act::Tab, Act::Enter}, true, mrOk, 1},
    {"ClickOnOK", {Act::ClickOK}, true, mrOk, 0},
    {"CloseBox", {Act::CloseBox}, true, mrCancel, 0},
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class AboutBoxKeys : public AboutBoxTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AboutBoxKeys, DoWhatTheyShould)
{
    const KeyCase& c = GetParam();
    const int linesBefore = AboutBox->Memo1->Lines->Count();
    bool focusInMemo = false, stillUp = false;
    int resultWhileUp = -1, linesWhileUp = -1;
    ChooseHelpAbout([&](ModalBox& box) {
        focusInMemo = AwaitFocus(memo);  // the first tab stop at the first showing
        if (!focusInMemo)
            return;
        for (const Act a : c.acts) {
            switch (a) {
            case Act::Enter: Key(Qt::Key_Return, "\r"); break;
            case Act::Esc: Key(Qt::Key_Escape, QString(QChar(27))); break;
            case Act::Tab: Key(Qt::Key_Tab, "\t"); break;
            case Act::Space: Key(Qt::Key_Space, " "); break;
            case Act::ClickOK: Click(ok, ok->rect().center()); break;
            // The window manager's close request comes to the native window.
            case Act::CloseBox: box.window->windowHandle()->close(); break;
            }
        }
        RunFor(50);
        stillUp = box.window->isVisible() && AboutBox->ModalResult == mrNone;
        resultWhileUp = AboutBox->ModalResult;
        linesWhileUp = AboutBox->Memo1->Lines->Count();
        if (stillUp)
            AboutBox->OKButton->Click();
    });
    ASSERT_TRUE(focusInMemo);
    EXPECT_EQ(stillUp, !c.closes);
    EXPECT_EQ(resultWhileUp, c.result);
    EXPECT_EQ(linesWhileUp - linesBefore, c.newLines);
}

INSTANTIATE_TEST_SUITE_P(About, AboutBoxKeys, ::testing::ValuesIn(kKeyCases), CaseName());

TEST_F(AboutBoxTest, ShownAgainItIsTheSameDialogWithTheTypedTextAndTheFocusWhereItWasLeft)
{
    TAboutBox* const first = AboutBox;
    QWidget* const window = WindowOf(AboutBox);
    const String notice = AboutBox->Memo1->Lines->Text();

    // First showing: a word typed at the start of the memo, then the focus
    // left on OK and the box shut with its close box.
    ChooseHelpAbout([&](ModalBox& box) {
        ASSERT_TRUE(AwaitFocus(memo));
        Type("hello");
        Key(Qt::Key_Tab, "\t");
        ASSERT_TRUE(AwaitFocus(ok));
        box.window->windowHandle()->close();
    });
    const String typed = AboutBox->Memo1->Lines->Text();
    EXPECT_EQ(typed, "hello" + notice);

    // Second: same box, same text, focus on OK; Enter there closes it.
    bool focusOnOk = false;
    String textWhileUp;
    ChooseHelpAbout([&](ModalBox& box) {
        focusOnOk = AwaitFocus(ok);
        textWhileUp = AboutBox->Memo1->Lines->Text();
        EXPECT_EQ(box.window, window);
        Key(Qt::Key_Return, "\r");
    });
    EXPECT_EQ(AboutBox, first);
    EXPECT_TRUE(focusOnOk);
    EXPECT_EQ(textWhileUp, typed);
    EXPECT_EQ(AboutBox->ModalResult, mrOk);

    // Third: the focus was left on OK again; back to the memo, and it stays
    // there for the next showing, the text still unchanged.
    ChooseHelpAbout([&](ModalBox&) {
        ASSERT_TRUE(AwaitFocus(ok));
        Key(Qt::Key_Tab, "\t");
        ASSERT_TRUE(AwaitFocus(memo));
        Key(Qt::Key_Escape, QString(QChar(27)));
        AboutBox->OKButton->Click();
    });
    bool focusInMemo = false;
    ChooseHelpAbout([&](ModalBox&) {
        focusInMemo = AwaitFocus(memo);
        AboutBox->OKButton->Click();
    });
    EXPECT_TRUE(focusInMemo);
    EXPECT_EQ(AboutBox->Memo1->Lines->Text(), typed);
}

}  // namespace
