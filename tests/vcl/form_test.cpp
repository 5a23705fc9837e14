/*
 * Drives vcl forms, menus, message boxes and modal dialogs through real Qt windows, and compares
 * what the vcl properties say with what the Qt widgets and actions behind them show. The fixture's
 * tests share the global form pointers and the static log, clicks and handlers of TTestMain, so
 * the state is reset before a test and the forms are destroyed after it. A modal call blocks its
 * caller, so a hook is queued with OnNextModal before the box opens, and that hook inspects the
 * box and brings about its closing. Code that needs the application loop is posted into it first
 * and then runs inside Run, which comes back after a request to terminate.
 */
#include <test_support/watchdog.h>
#include "test_forms.h"

#include <vcl/testing.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

using namespace vcl::testing;

namespace {

bool Has(const std::vector<std::string>& log, const std::string& s)
{
    return std::find(log.begin(), log.end(), s) != log.end();
}

// Counts the entries that begin with the prefix. Searching backwards from position 0 can match at
// the very start only, so "OnResize 477x236" counts for "OnResize". An empty prefix would count
// every entry.
int Count(const std::vector<std::string>& log, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// Gives each test an application without forms and checks afterwards that it left none behind. The
// form pointers are globals that outlive a test, so they are nulled here and not by the tests.
class Forms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Goes first, since no Qt widget can exist before the application object.
        EnsureApplication();
        TTestMain::Reset();
        testMain = nullptr;
        testDialog = nullptr;
    }
    void TearDown() override
    {
        DestroyAllForms();
        // A hook still queued here means that a box the test waited for did not open. The check
        // does not abort, so the cleanup on the next line runs even when it fails.
        EXPECT_EQ(PendingModalHooks(), 0);
        ForgetModalHooks();  // what a failed test left must not reach the next
        // The first form created becomes the main form, so a leftover one would take that role
        // from the next test's form.
        EXPECT_EQ(Application->MainForm(), nullptr);
    }
    void ShowMain()
    {
        testMain->Show();
        // Waits for the Qt window itself to be visible, because the tests go on to send it input
        // and read its geometry.
        ASSERT_TRUE(RunUntil([] { return WindowOf(testMain)->isVisible(); }));
    }
    // Runs the application loop with `inLoop` posted into it.
    void RunWith(std::function<void()> inLoop)
    {
        // The zero timer fires once Run handles events, so the function runs inside the loop.
        // Something in it, or set off by it, has to request the end, or Run does not return.
        QTimer::singleShot(0, qApp, [fn = std::move(inLoop)] { fn(); });
        Application->Run();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it covers both as well
    // as the test body.
    Watchdog watchdog_{60};
};

TEST_F(Forms, CreateFormSetsVariableFirstAndRunsOnCreateAfterTheConstructor)
{
    Application->CreateForm(&testMain);
    ASSERT_NE(testMain, nullptr);
    // Compares the whole log, so order and number both count: the variable is assigned before the
    // constructor runs, and OnCreate comes once the constructor is through.
    EXPECT_EQ(TTestMain::log,
              (std::vector<std::string>{"constructing, variable set", "constructed", "OnCreate, variable set"}));
    EXPECT_EQ(Application->MainForm(), testMain);
    Application->CreateForm(&testDialog);
    // A second form does not take over: the main form stays the first one created.
    EXPECT_EQ(Application->MainForm(), testMain);
    EXPECT_FALSE(testDialog->Showing());
}

class Exploding;
Exploding* exploding = nullptr;
bool explodingSawItself = false;

// A form whose constructor notes whether the global variable already points to it, and then fails.
class Exploding : public TForm {
public:
    explicit Exploding(TComponent* owner) : TForm(owner)
    {
        // True only if the variable was assigned before construction; afterwards there is no
        // object left to compare with.
        explodingSawItself = exploding == this;
        throw Exception("no layout");
    }
};

TEST_F(Forms, ThrowingConstructorResetsTheVariable)
{
    EXPECT_THROW(Application->CreateForm(&exploding), Exception);
    EXPECT_TRUE(explodingSawItself);
    // The variable held the address of the half-built form during construction. Left as it was, it
    // would point to freed memory once the exception got out.
    EXPECT_EQ(exploding, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(Forms, OnResizeNotWhileLoadingFirstAtFirstShowing)
{
    Application->CreateForm(&testMain);
    EXPECT_EQ(Count(TTestMain::log, "OnResize"), 0);
    Application->Terminate();  // before Run: the loop starts and ends at once
    Application->Run();
    // Exactly one call, made by the first showing. Creation, which loads the stored sizes, must
    // add none, as the count of 0 before Run checks.
    EXPECT_EQ(Count(TTestMain::log, "OnResize"), 1);
    EXPECT_EQ(TTestMain::log.back(), "OnResize 477x236");
    EXPECT_TRUE(testMain->Showing());
}

TEST_F(Forms, OuterSizeIsClientPlusNominalFrameAndConstraintsHold)
{
    Application->CreateForm(&testMain);
    Application->CreateForm(&testDialog);
    EXPECT_EQ(testMain->ClientWidth, 477);
    EXPECT_EQ(testMain->ClientHeight, 236);
    EXPECT_EQ(testMain->Width, 477 + 8);
    // The 46 takes in the menu bar's 19, so the frame alone is 27. The Qt window holds client and
    // bar but no frame: 236 + 19 = 255 high, against an outer Height of 282.
    EXPECT_EQ(testMain->Height, 236 + 46);
    EXPECT_EQ(WindowOf(testMain)->size(), QSize(477, 236 + 19));  // client plus the menu bar
    // The dialog has no menu bar, so its outer size is the client plus its own, thinner frame: 304
    // by 238.
    EXPECT_EQ(testDialog->Width, 298 + 6);
    EXPECT_EQ(testDialog->Height, 213 + 25);

    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    // The first case runs into the maximum width (700 becomes 570), the second into the minimum
    // height (100 becomes 263), and the third sits on both limits and must stay unchanged.
    for (Case c : {Case{700, 400, 570, 400}, Case{300, 100, 300, 263}, Case{570, 263, 570, 263}}) {
        testMain->Width = c.width;
        testMain->Height = c.height;
        EXPECT_EQ(testMain->Width, c.wantWidth);
        EXPECT_EQ(testMain->Height, c.wantHeight);
        EXPECT_EQ(WindowOf(testMain)->width(), c.wantWidth - 8);
        // Takes the outer height back to the Qt window's: 400 - 46 + 19 = 373 in the first case.
        EXPECT_EQ(WindowOf(testMain)->height(), c.wantHeight - 46 + 19);
    }
    // The window itself refuses sizes beyond the constraints.
    EXPECT_EQ(WindowOf(testMain)->maximumWidth(), 570 - 8);
    // The constraints are outer sizes and must be converted before Qt gets them: 263 - 46 + 19 =
    // 236 as the window's minimum height.
    EXPECT_EQ(WindowOf(testMain)->minimumHeight(), 263 - 46 + 19);
}

TEST_F(Forms, CentredOnTheScreenAtTheFirstShowing)
{
    Application->CreateForm(&testMain);
    Application->CreateForm(&testDialog);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(testMain->Left, 192);  // stored, until shown
    ShowMain();
    testDialog->Show();
    for (TForm* f : std::vector<TForm*>{testMain, testDialog}) {
        SCOPED_TRACE(f->Name);
        // Centres the outer size, nominal frame included, and adds the screen's own origin, which
        // need not be 0.
        const int x = screen.x() + (screen.width() - f->Width) / 2, y = screen.y() + (screen.height() - f->Height) / 2;
        EXPECT_EQ(f->Left, x);
        EXPECT_EQ(f->Top, y);
        const TFrameMetrics m = f->BorderStyle == bsDialog ? kDialogFrame : kSizeableFrame;
        // Left and Top mean the outer corner, while Qt's geometry starts inside the frame. The
        // window therefore lies one border to the right, and one border plus the caption further
        // down.
        EXPECT_EQ(WindowOf(f)->geometry().topLeft(), QPoint(x + m.border, y + m.border + m.caption));
    }
}

TEST_F(Forms, ResizeAfterShowingRunsOnResizeAndItsWritesTakeEffectAtOnce)
{
    Application->CreateForm(&testMain);
    ShowMain();
    int seenWidth = -1;
    TTestMain::onResize = [&](TTestMain* f) {
        f->pboxGraph->Width = f->Width - 58;
        f->pboxGraph->Height = f->Height - 86;
        // Reads the Qt widget while the handler is still running, which shows that the Width
        // written above has reached it without waiting for another turn of the loop.
        seenWidth = WidgetOf(f->pboxGraph)->width();
    };
    // Drops the entry from the first showing; otherwise the wait below would be satisfied before
    // the resize arrived.
    TTestMain::log.clear();
    WindowOf(testMain)->resize(500, 300);
    ASSERT_TRUE(RunUntil([] { return Count(TTestMain::log, "OnResize") > 0; }));
    // The window's 300 includes the menu bar, so the client gets 300 - 19 = 281.
    EXPECT_EQ(TTestMain::log.back(), "OnResize 500x281");
    // The handler works with the outer width: 500 + 8 = 508, less 58 gives 450.
    EXPECT_EQ(seenWidth, 500 + 8 - 58);
    EXPECT_EQ(testMain->pboxGraph->Height, 281 + 46 - 86);
    // The status bar follows the bottom edge.
    EXPECT_EQ(testMain->StatusBar->Top, 281 - 19);
    // The bar spans the client width, not the outer width of 508.
    EXPECT_EQ(testMain->StatusBar->Width, 500);
}

TEST_F(Forms, ShutdownDestroysLastCreatedFirstHidingBeforeOnDestroy)
{
    Application->CreateForm(&testMain);
    Application->CreateForm(&testDialog);
    ShowMain();
    // Leaves only what the shutdown writes, so the comparison below can be exact.
    TTestMain::log.clear();
    DestroyAllForms();
    // The dialog was created second and goes first. The main form's entry also records its state
    // at that moment: already hidden, with its components still usable.
    EXPECT_EQ(TTestMain::log,
              (std::vector<std::string>{"dialog destroyed", "OnDestroy main, hidden, components alive"}));
    EXPECT_TRUE(Application->Forms().empty());
    // The next form becomes the new main form.
    Application->CreateForm(&testMain);
    EXPECT_EQ(Application->MainForm(), testMain);
}

// A part of Qt that takes far longer to go than the grace (Qt 6.4's
// Wayland display can take forever).
class SlowToGo : public QObject {
public:
    using QObject::QObject;
    // Twenty seconds is 200 times the 100 ms grace the test allows, so this destructor cannot
    // finish in time.
    ~SlowToGo() override { std::this_thread::sleep_for(std::chrono::seconds(20)); }
};

// The shutdown of a process that ends afterwards: the forms go first, as
// always; a Qt teardown that hangs after them ends the process with its
// exit code once the grace is over, and one that ends in time returns.
// (A death test forks: its suite runs first, before any test has started
// Qt's threads, and the child starts Qt itself.)
TEST(ShutdownDeathTest, AHungQtTeardownEndsTheProcessWithItsExitCodeAfterTheForms)
{
    using namespace std::chrono_literals;
    // If Shutdown returned, the child would exit with 0, so the 7 can only come from within
    // Shutdown. The text on stderr shows that the main form was destroyed before the process
    // ended. The slow object is a child of qApp and is therefore deleted in Qt's teardown.
    EXPECT_EXIT(
        {
            EnsureApplication();
            Application->CreateForm(&testMain);
            TTestMain::onDestroy = [](TTestMain*) { std::fputs("main form destroyed\n", stderr); };
            new SlowToGo(qApp);
            Application->Shutdown(7, 100ms);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "main form destroyed");
    // Exit code 0 needs two things: Shutdown came back, and qApp is null by then. A forced end
    // would give 7, and an application object still there would give 1.
    EXPECT_EXIT(
        {
            EnsureApplication();
            Application->Shutdown(7, 60s);
            std::_Exit(qApp ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Forms, ExceptionFromOnCreateIsShownAndCreationGoesOn)
{
    TTestMain::onCreate = [](TTestMain*) { throw Exception("capture failed"); };
    ModalBox seen;
    // Queued before CreateForm, because the box opens inside that call and blocks it until the
    // hook accepts.
    OnNextModal([&](ModalBox& box) {
        // Copied out, since the checks are made after the box has closed.
        seen = box;
        Accept(box);
    });
    Application->CreateForm(&testMain);
    EXPECT_EQ(seen.text, "capture failed");
    EXPECT_EQ(String(Application->Title), "vcl_form_test");  // the executable's name
    EXPECT_EQ(seen.title.toStdString(), String(Application->Title));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    // An exception from OnCreate leaves a complete form in place, unlike one from the constructor,
    // which undoes the creation.
    EXPECT_EQ(Application->MainForm(), testMain);
    EXPECT_TRUE(Has(TTestMain::log, "constructed"));
}

TEST_F(Forms, ExceptionFromAClickIsShownAndTheLoopGoesOn)
{
    Application->CreateForm(&testMain);
    int boxes = 0;
    QString text;
    // Left throws a vcl exception, right a standard one, and middle nothing. The third click shows
    // that events still arrive after two failures.
    TTestMain::onMouse = [&](TTestMain*, const MouseCall& c) {
        if (c.button == mbLeft)
            throw Exception("click failed");
        if (c.button == mbRight)
            throw std::runtime_error("plain failure");
    };
    auto acceptBox = [&](ModalBox& box) {
        ++boxes;
        text += box.text + ";";
        Accept(box);
    };
    // Queued twice because a hook serves one box, and both failing clicks open one.
    OnNextModal(acceptBox);
    OnNextModal(acceptBox);
    RunWith([&] {
        QTest::mouseClick(ClientOf(testMain), Qt::LeftButton, {}, QPoint(20, 100));
        QTest::mouseClick(ClientOf(testMain), Qt::RightButton, {}, QPoint(20, 100));
        QTest::mouseClick(ClientOf(testMain), Qt::MiddleButton, {}, QPoint(20, 100));
        Application->Terminate();
    });
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(text, "click failed;plain failure;");
    // A click is recorded even when its handler throws, so all three are here.
    EXPECT_EQ(TTestMain::clicks.size(), 3u);
}

TEST_F(Forms, TerminateWhileAMessageBoxIsUpLeavesTheBoxOpen)
{
    Application->CreateForm(&testMain);
    bool stillUp = false, returned = false;
    OnNextModal([&](ModalBox& box) {
        Application->Terminate();
        // Lets events run with the termination already requested, so that a box closed by it would
        // be gone before its visibility is read.
        RunFor(100);
        stillUp = box.window->isVisible();
        Accept(box);
    });
    RunWith([&] {
        EXPECT_EQ(Application->MessageBox("text", "Caption", MB_ICONWARNING), IDOK);
        // Reached only if MessageBox returns normally. Run then has to end too, without a second
        // Terminate: the request made while the box was up must outlast the box's own loop.
        returned = true;
    });
    EXPECT_TRUE(stillUp);
    EXPECT_TRUE(returned);
}

TEST_F(Forms, MessageBoxIconsDisableOtherWindowsAndGiveUpStayOnTop)
{
    Application->CreateForm(&testMain);
    ShowMain();
    struct Case {
        int flags;
        QMessageBox::Icon icon;
    };
    QWidget* main = WindowOf(testMain);
    // Checks the starting point: without the flag set here, seeing it missing during the box would
    // prove nothing.
    ASSERT_TRUE(main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    for (Case c : {Case{MB_OK, QMessageBox::NoIcon}, Case{MB_ICONWARNING, QMessageBox::Warning},
                   Case{MB_ICONERROR, QMessageBox::Critical}}) {
        ModalBox seen;
        // Each starts at the opposite of what is expected below, so a hook that did not run makes
        // the test fail.
        bool mainEnabled = true, mainOnTop = true, mainVisible = false;
        OnNextModal([&](ModalBox& box) {
            seen = box;
            mainEnabled = main->isEnabled();
            mainOnTop = main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
            mainVisible = main->isVisible();
            Accept(box);
        });
        EXPECT_EQ(Application->MessageBox("Error", "Multimedia Error", c.flags), IDOK);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.title, "Multimedia Error");
        EXPECT_EQ(seen.text, "Error");
        EXPECT_FALSE(mainEnabled);
        EXPECT_FALSE(mainOnTop);
        EXPECT_TRUE(mainVisible);
        EXPECT_TRUE(main->isEnabled());
        // The flag is checked on the native window and on the widget, since Qt keeps the two
        // separately. It must be back before the next case, which starts from the same state.
        EXPECT_TRUE(main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

// ---- clicks -------------------------------------------------------------------------

TEST_F(Forms, PressOnTheClientAreaReachesTheFormWithEachButton)
{
    Application->CreateForm(&testMain);
    ShowMain();
    struct Case {
        Qt::MouseButton qt;
        TMouseButton vcl;
    };
    for (Case c : {Case{Qt::LeftButton, mbLeft}, Case{Qt::RightButton, mbRight}, Case{Qt::MiddleButton, mbMiddle}}) {
        TTestMain::clicks.clear();
        QTest::mousePress(ClientOf(testMain), c.qt, Qt::ShiftModifier, QPoint(20, 100));
        QTest::mouseRelease(ClientOf(testMain), c.qt, Qt::ShiftModifier, QPoint(20, 100));
        // Press and release together make a single entry, so the handler runs for one of them and
        // not for both.
        ASSERT_EQ(TTestMain::clicks.size(), 1u);
        const MouseCall& m = TTestMain::clicks[0];
        EXPECT_EQ(m.sender, testMain);
        EXPECT_EQ(m.button, c.vcl);
        EXPECT_EQ(m.x, 20);
        // Measured from the client area, so the menu bar's height is not added.
        EXPECT_EQ(m.y, 100);
        EXPECT_TRUE(m.shift.Contains(ssShift));
    }
}

TEST_F(Forms, PressOnALabelGivesTheLabelAndLabelCoordinates)
{
    Application->CreateForm(&testMain);
    ShowMain();
    QTest::mouseClick(WidgetOf(testMain->lblRight), Qt::RightButton, {}, QPoint(3, 4));
    ASSERT_EQ(TTestMain::clicks.size(), 1u);
    EXPECT_EQ(TTestMain::clicks[0].sender, testMain->lblRight);
    EXPECT_EQ(TTestMain::clicks[0].button, mbRight);
    // The coordinates arrive as sent to the label, relative to its own corner and not converted to
    // the form's.
    EXPECT_EQ(TTestMain::clicks[0].x, 3);
    EXPECT_EQ(TTestMain::clicks[0].y, 4);
}

TEST_F(Forms, PressOnControlsWithoutHandlerIsSwallowed)
{
    Application->CreateForm(&testMain);
    ShowMain();
    for (TControl* c :
         std::vector<TControl*>{testMain->pboxGraph, testMain->imgMouse, testMain->StatusBar, testMain->lblZero})
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton})
            QTest::mouseClick(WidgetOf(c), b, {}, QPoint(2, 2));
    // Gives events still under way the time to arrive; an empty list read too early would prove
    // little.
    RunFor(20);
    EXPECT_TRUE(TTestMain::clicks.empty());
}

// ---- menus ----------------------------------------------------------------------------

class TrackedItem : public TMenuItem {
public:
    // The flag is written by the destructor, so it must outlive the item.
    TrackedItem(TComponent* owner, bool* gone) : TMenuItem(owner), gone_(gone) {}
    ~TrackedItem() override { *gone_ = true; }

private:
    bool* gone_;
};

// Plays the part of a program's handler for a radio menu: it records who was chosen and moves the
// check there. The parent must be set before the first choice.
struct Chooser : TObject {
    TMenuItem* parent = nullptr;
    std::vector<TObject*> senders;
    void Choose(TObject* sender)
    {
        senders.push_back(sender);
        // Clears every entry, the sender included, so the sender's check has to be set after the
        // loop.
        for (int i = parent->Count - 1; i >= 0; --i)
            parent->Items[i]->Checked = false;
        static_cast<TMenuItem*>(sender)->Checked = true;
    }
};

// An item put under itself or under one of its own items would make the
// menu a loop: refused, with every item left where it was.
TEST_F(Forms, AMenuItemGoesUnderNoneOfItsOwnItems)
{
    Application->CreateForm(&testMain);
    TMenuItem* input = testMain->miInput;
    TMenuItem* const root = input->Parent;
    auto* child = new TMenuItem(input);
    // The constructor's argument names the owner, which frees the item. Its place in the menu
    // comes from Add alone.
    input->Add(child);
    auto* grandchild = new TMenuItem(input);
    child->Add(grandchild);
    const struct {
        const char* what;
        TMenuItem* under;
        TMenuItem* item;
    } loops[] = {{"Input under itself", input, input},
                 {"Input under its entry", child, input},
                 {"Input under its entry's entry", grandchild, input},
                 {"an entry under its own entry", grandchild, child}};
    for (const auto& [what, under, item] : loops) {
        SCOPED_TRACE(what);
        // The refusal has to come before anything is detached. The checks that follow compare
        // every link with its state before the call, and they run after each attempt, so one case
        // cannot spoil the next unseen.
        EXPECT_THROW(under->Add(item), Exception);
        EXPECT_EQ(input->Parent, root);
        EXPECT_EQ(child->Parent, input);
        EXPECT_EQ(grandchild->Parent, child);
        EXPECT_EQ(child->Count, 1);
        EXPECT_EQ(grandchild->Count, 0);
    }
    EXPECT_EQ(input->IndexOf(child), input->Count - 1);
    DestroyAllForms();
}

TEST_F(Forms, MenuItemsInsertAddCheckClickAndAreFreedByTheirOwner)
{
    Application->CreateForm(&testMain);
    ShowMain();
    TMenuItem* input = testMain->miInput;
    // Static: after an early return the items go in the teardown, and say so.
    static bool aGone, bGone;
    // Static variables keep their values if the test is repeated in one process, so they are set
    // anew.
    aGone = bGone = false;
    Chooser chooser;
    chooser.parent = input;
    auto* b = new TrackedItem(input, &bGone);
    b->Caption = "Card";
    b->Tag = 0;
    b->RadioItem = true;
    b->OnClick = MakeEvent(&chooser, &Chooser::Choose);
    input->Add(b);
    auto* a = new TrackedItem(input, &aGone);
    a->Caption = "Default (WAVE_MAPPER)";
    a->Tag = 999;
    // The check is set before the entry is a radio item and before it is in a menu, and must
    // survive both steps.
    a->Checked = true;
    a->RadioItem = true;
    a->OnClick = TNotifyEvent(&chooser, &Chooser::Choose);
    // Goes in front of the entry added earlier, so the order becomes a, b, both in Items and in
    // Qt's own list of actions.
    input->Insert(0, a);

    EXPECT_EQ(input->Count, 2);
    EXPECT_EQ(input->Items[0], a);
    EXPECT_EQ(input->Items[1], b);
    ASSERT_NE(input->Submenu(), nullptr);
    EXPECT_EQ(input->Submenu()->actions(), (QList<QAction*>{a->Action(), b->Action()}));
    EXPECT_EQ(a->Action()->text(), "Default (WAVE_MAPPER)");
    // A radio entry is checkable in an exclusive group: Qt draws it with a dot.
    for (TMenuItem* m : {a, b}) {
        EXPECT_TRUE(m->Action()->isCheckable());
        ASSERT_NE(m->Action()->actionGroup(), nullptr);
        EXPECT_TRUE(m->Action()->actionGroup()->isExclusive());
    }
    EXPECT_TRUE(a->Action()->isChecked());
    EXPECT_FALSE(b->Action()->isChecked());

    // Runs the same path as a user's choice: the action calls Choose, which clears both entries
    // and then checks b.
    b->Action()->trigger();  // as a choice in the menu
    ASSERT_EQ(chooser.senders, (std::vector<TObject*>{b}));
    EXPECT_FALSE(a->Checked);
    EXPECT_TRUE(b->Checked);
    EXPECT_FALSE(a->Action()->isChecked());
    EXPECT_TRUE(b->Action()->isChecked());
    b->Action()->trigger();  // choosing the checked entry keeps it checked
    EXPECT_TRUE(b->Checked);
    EXPECT_TRUE(b->Action()->isChecked());

    // The menu bar: Input, then Help with About wired from the layout.
    QMenuBar* bar = testMain->Menu->Bar();
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0], input->Action());
    EXPECT_EQ(bar->actions()[1]->text(), "&Help");
    EXPECT_EQ(bar->height(), kMenuBarHeight);
    testMain->About1->Action()->trigger();
    EXPECT_TRUE(Has(TTestMain::log, "About1Click"));

    // Called here rather than left to the teardown, so that the two flags can be checked. The
    // items go with the form that their owner belongs to.
    DestroyAllForms();
    EXPECT_TRUE(aGone);
    EXPECT_TRUE(bGone);
}

TEST_F(Forms, RadioEntriesOfEachGroupIndexShowTheirOwnCheck)
{
    Application->CreateForm(&testMain);
    TMenuItem* input = testMain->miInput;
    // Builds a complete radio entry first and adds it last, so grouping and check must be right
    // for entries that arrive already checked.
    auto add = [input](int groupIndex, bool checked) {
        auto* m = new TMenuItem(input);
        m->Caption = "group " + std::to_string(groupIndex);
        m->GroupIndex = groupIndex;
        m->RadioItem = true;
        m->Checked = checked;
        input->Add(m);
        return m;
    };
    TMenuItem* a1 = add(1, true);
    TMenuItem* a2 = add(1, false);
    TMenuItem* b1 = add(2, true);
    TMenuItem* b2 = add(2, false);
    const std::vector<TMenuItem*> all = {a1, a2, b1, b2};
    // What the menu shows is what Checked says: all radio entries used to
    // share one Qt group, where b1's check cleared a1's.
    auto shown = [&] {
        // Compares both sides for every entry, as a Qt group can clear a check without the vcl
        // property hearing of it.
        for (TMenuItem* m : all)
            if (m->Action()->isChecked() != m->Checked)
                return false;
        return true;
    };
    EXPECT_TRUE(a1->Checked && b1->Checked);
    EXPECT_TRUE(shown());
    a2->Checked = true;  // clears a1, not b1
    EXPECT_FALSE(a1->Checked);
    EXPECT_TRUE(b1->Checked);
    EXPECT_TRUE(shown());
    // Qt checks a checkable action by itself when it is triggered, so the item has to put the
    // action back to what Checked says.
    b2->Action()->trigger();  // a choice, with no handler: nothing changes
    EXPECT_TRUE(b1->Checked);
    EXPECT_FALSE(b2->Checked);
    EXPECT_TRUE(shown());
    // An entry moved to the other group by its GroupIndex.
    b2->GroupIndex = 1;
    // Entering group 1 with a check clears a2, while b1 stays checked although b2 came from its
    // group.
    b2->Checked = true;
    EXPECT_FALSE(a2->Checked);
    EXPECT_TRUE(b1->Checked);
    EXPECT_TRUE(shown());
}

TEST_F(Forms, AFormWhoseMenuIsDeletedGoesOnWithoutOne)
{
    Application->CreateForm(&testMain);
    ShowMain();
    const int cw = testMain->ClientWidth, ch = testMain->ClientHeight;
    delete testMain->Menu;
    // Clears the test form's own member. What the form itself remembers is read through GetMenu
    // below.
    testMain->Menu = nullptr;
    // The form used to keep the deleted menu, and its next resize read it.
    EXPECT_EQ(testMain->GetMenu(), nullptr);
    EXPECT_EQ(testMain->ClientWidth, cw);
    EXPECT_EQ(testMain->ClientHeight, ch);
    EXPECT_EQ(testMain->Height, ch + 27);  // the frame without a menu bar
    // With no bar the window and the client are the same size, so ch + 20 is the client height to
    // wait for: 256 for a client of 236.
    WindowOf(testMain)->resize(cw - 10, ch + 20);
    ASSERT_TRUE(RunUntil([&] { return testMain->ClientHeight == ch + 20; }));
    EXPECT_EQ(ClientOf(testMain)->geometry(), QRect(0, 0, cw - 10, ch + 20));
    // Its entries are the form's own, still there, in no menu now.
    EXPECT_EQ(testMain->miInput->Parent, nullptr);
    EXPECT_EQ(testMain->Help1->Count, 1);
}

TEST_F(Forms, AMenuGivenToAnotherFormLeavesTheFirst)
{
    Application->CreateForm(&testMain);
    // Has no owner and is not destroyed with the application's forms; the test deletes it at the
    // end.
    auto* other = new TForm(nullptr);
    other->SetMenu(testMain->Menu);
    EXPECT_EQ(testMain->GetMenu(), nullptr);
    EXPECT_EQ(other->GetMenu(), testMain->Menu);
    // The bar's widget must move along with the menu, or it would go on showing in the first
    // form's window.
    EXPECT_EQ(testMain->Menu->Bar()->parentWidget(), WindowOf(other));
    // Deleted with its owner, the first form: the other is told too.
    DestroyAllForms();
    EXPECT_EQ(other->GetMenu(), nullptr);
    other->ClientHeight = 50;
    // 77 in all: the frame without the 19 of a menu bar, so the form no longer counts the deleted
    // menu.
    EXPECT_EQ(other->Height, 50 + 27);
    delete other;
}

// ---- ShowModal ------------------------------------------------------------------------

class Modal : public Forms {
protected:
    // Adds the dialog and a visible main window to the base state. The main form is created first,
    // which makes it the application's main form.
    void SetUp() override
    {
        Forms::SetUp();
        Application->CreateForm(&testMain);
        Application->CreateForm(&testDialog);
        ShowMain();
        // Both widgets belong to the dialog and may be used only while it exists.
        memo = WidgetOf(testDialog->Memo1);
        ok = WidgetOf(testDialog->OKButton);
    }
    QWidget* memo = nullptr;
    QWidget* ok = nullptr;
};

TEST_F(Modal, ResultComesFromTheButtonAndTheDialogIsOnlyHidden)
{
    OnNextModal([&](ModalBox& box) {
        EXPECT_EQ(box.title, "About");
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(testDialog->ShowModal(), mrOk);
    EXPECT_FALSE(testDialog->Showing());
    // Closing a modal dialog hides it and keeps it among the forms, so it can be shown again.
    EXPECT_EQ(Application->Forms().size(), 2u);
}

TEST_F(Modal, CloseBoxGivesCancel)
{
    OnNextModal([](ModalBox& box) { box.window->close(); });
    EXPECT_EQ(testDialog->ShowModal(), mrCancel);
    EXPECT_FALSE(testDialog->Showing());
}

TEST_F(Modal, EnterInTheMemoIsANewLineTabThenEnterCloses)
{
    const int linesBefore = testDialog->Memo1->Lines->Count();
    bool openAfterEnter = false, openAfterEsc = false;
    OnNextModal([&](ModalBox& box) {
        ASSERT_TRUE(AwaitFocus(memo));  // first tab stop at the first showing
        QTest::keyClick(memo, Qt::Key_Return);
        // Lets a wrongly triggered close take effect before the visibility is read.
        RunFor(30);
        openAfterEnter = box.window->isVisible();
        QTest::keyClick(memo, Qt::Key_Escape);  // no Cancel button: nothing
        RunFor(30);
        openAfterEsc = box.window->isVisible();
        QTest::keyClick(memo, Qt::Key_Tab);
        ASSERT_TRUE(AwaitFocus(ok));
        QTest::keyClick(ok, Qt::Key_Return);
    });
    EXPECT_EQ(testDialog->ShowModal(), mrOk);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_TRUE(openAfterEsc);
    // Just one line more: the Return typed into the memo. Esc, Tab and the Return on the button
    // must leave the text alone.
    EXPECT_EQ(testDialog->Memo1->Lines->Count(), linesBefore + 1);
}

TEST_F(Modal, EnterOutsideTheMemoPressesTheDefaultButton)
{
    OnNextModal([&](ModalBox& box) {
        ASSERT_TRUE(AwaitFocus(memo));
        QTest::keyClick(box.window, Qt::Key_Enter);  // reaches the form, not the memo
    });
    EXPECT_EQ(testDialog->ShowModal(), mrOk);
}

TEST_F(Modal, AMemoThatWantsNoReturnsLetsEnterPressTheDefaultButton)
{
    testDialog->Memo1->WantReturns = false;
    const int lines = testDialog->Memo1->Lines->Count();
    OnNextModal([&](ModalBox&) {
        ASSERT_TRUE(AwaitFocus(memo));
        QTest::keyClick(memo, Qt::Key_Return);
    });
    EXPECT_EQ(testDialog->ShowModal(), mrOk);
    // The key must not do both: it closes the dialog and adds no line.
    EXPECT_EQ(testDialog->Memo1->Lines->Count(), lines);
}

TEST_F(Modal, EscPressesTheCancelButtonWhenThereIsOne)
{
    // Makes OK the cancel button too. The result is then mrOk, which tells a pressed button from a
    // plain close, whose result is mrCancel.
    testDialog->OKButton->Cancel = true;
    OnNextModal([&](ModalBox&) {
        ASSERT_TRUE(AwaitFocus(memo));
        QTest::keyClick(memo, Qt::Key_Escape);
    });
    EXPECT_EQ(testDialog->ShowModal(), mrOk);  // the button's ModalResult
}

TEST_F(Modal, FocusReturnsToTheControlThatHadItWhenLastClosed)
{
    OnNextModal([&](ModalBox&) {
        ASSERT_TRUE(AwaitFocus(memo));
        QTest::keyClick(memo, Qt::Key_Tab);
        ASSERT_TRUE(AwaitFocus(ok));
        QTest::keyClick(ok, Qt::Key_Return);
    });
    // The first showing ends with the focus on OK. The second must start there and not on the
    // memo, the first tab stop.
    ASSERT_EQ(testDialog->ShowModal(), mrOk);
    bool okFocused = false;
    OnNextModal([&](ModalBox& box) {
        // The dialog's own focus: activation is the window manager's business.
        okFocused = RunUntil([&] { return box.window->focusWidget() == ok; }, 3000);
        box.window->close();
    });
    ASSERT_EQ(testDialog->ShowModal(), mrCancel);
    EXPECT_TRUE(okFocused);
}

TEST_F(Modal, MainWindowGivesUpStayOnTopWithoutHidingAndTakesItBack)
{
    QWidget* main = WindowOf(testMain);
    // Counts hide events. Changing the flags of a QWidget hides it, and a window shown again at
    // once would look untouched afterwards, so the final visibility alone is not enough.
    struct HideCounter : QObject {
        int hides = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Hide)
                ++hides;
            // False lets the event go on to the window, so watching changes nothing.
            return false;
        }
    } counter;
    main->installEventFilter(&counter);
    bool onTopWhileUp = true, enabledWhileUp = true;
    OnNextModal([&](ModalBox&) {
        onTopWhileUp = main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
        enabledWhileUp = main->isEnabled();
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(testDialog->ShowModal(), mrOk);
    main->removeEventFilter(&counter);
    EXPECT_FALSE(onTopWhileUp);
    EXPECT_FALSE(enabledWhileUp);
    EXPECT_EQ(counter.hides, 0);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(main->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

// A dialog shown modally from inside another: the outer one's showing had
// disabled it with every other form, yet it takes clicks while it is in
// front, and once both are closed every window takes input again.
TEST_F(Modal, ADialogOpenedFromADialogTakesInputAndBothClose)
{
    TTestDialog* inner = nullptr;
    Application->CreateForm(&inner);
    QWidget* innerOk = WidgetOf(inner->OKButton);
    bool innerEnabled = false, outerEnabledUnderInner = true, outerEnabledAfter = false;
    int innerResult = mrNone;
    OnNextModal([&](ModalBox&) {
        // Queued from within the outer dialog's hook, so it is there for the next box to open,
        // which is the inner one.
        OnNextModal([&](ModalBox& box) {
            innerEnabled = box.window->isEnabled();
            outerEnabledUnderInner = WindowOf(testDialog)->isEnabled();
            QTest::mouseClick(innerOk, Qt::LeftButton);
            // Makes sure the inner dialog closes even if the click is lost. The result is then
            // mrCancel and the check for mrOk fails, instead of the test hanging.
            if (inner->ModalResult == mrNone)
                inner->ModalResult = mrCancel;  // the click did not reach it
        });
        // From the outer dialog's loop, as a click in it would.
        QTimer::singleShot(0, qApp, [&] {
            // Blocks inside the outer dialog's loop until the inner one closes. The locals
            // captured by reference stay alive, since the outer ShowModal below has not returned
            // yet.
            innerResult = inner->ShowModal();
            // Read before the click that closes the outer dialog, so it shows the state restored
            // by the inner one's closing alone.
            outerEnabledAfter = WindowOf(testDialog)->isEnabled();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
    });
    EXPECT_EQ(testDialog->ShowModal(), mrOk);
    EXPECT_EQ(innerResult, mrOk);
    EXPECT_TRUE(innerEnabled);
    EXPECT_FALSE(outerEnabledUnderInner);
    EXPECT_TRUE(outerEnabledAfter);
    for (TForm* f : std::initializer_list<TForm*>{testMain, testDialog, inner})
        EXPECT_TRUE(WindowOf(f)->isEnabled());
}

TEST_F(Modal, ClosingTheMainFormAsksTheApplicationToTerminate)
{
    RunWith([] { WindowOf(testMain)->close(); });  // Run returns only on a quit request
    EXPECT_FALSE(testMain->Showing());
}

}  // namespace
