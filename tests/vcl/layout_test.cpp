#include <test_support/watchdog.h>
#include "test_forms.h"

#include <vcl/testing.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <map>

using namespace vcl::testing;

namespace {

// The form of a layout whose figures are past int once scaled, and past
// what Qt gives a widget.
class TTestExtremes : public TForm {
public:
    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TLabel* Label1 = nullptr;
    static std::span<const TPublished<TTestExtremes>> Published()
    {
        static constexpr TPublished<TTestExtremes> published[] = {
            {"Panel1", &TTestExtremes::Panel1},
            {"Panel2", &TTestExtremes::Panel2},
            {"Label1", &TTestExtremes::Label1},
        };
        return published;
    }
    explicit TTestExtremes(TComponent* owner) : TForm(owner) { LoadLayout(this, "TestExtremes", Published()); }
};

const TPublishedTable<TTestMain>& MainTable()
{
    static constexpr TPublished<TTestMain> entries[] = {
        {"pboxGraph", &TTestMain::pboxGraph},   {"lblLeft", &TTestMain::lblLeft},
        {"lblRight", &TTestMain::lblRight},     {"Menu", &TTestMain::Menu},
        {"miInput", &TTestMain::miInput},       {"About1", &TTestMain::About1},
        {"FormCreate", &TTestMain::FormCreate}, {"FormMouseDown", &TTestMain::FormMouseDown},
    };
    static const TPublishedTable<TTestMain> t(entries);
    return t;
}

// A small layout with one line to vary (line 4).
String Layout(const String& line4, const String& child = "")
{
    return "object frmTest: TTestMain\n"
           "  Caption = 'x'\n"
           "  ClientWidth = 100\n" +
           line4 + "\n" +
           "  object lblLeft: TLabel\n"
           "    Caption = 'L'\n"
           "    OnMouseDown = FormMouseDown\n"
           "  end\n" +
           child +
           "  object Menu: TMainMenu\n"
           "    object miInput: TMenuItem\n"
           "      Caption = 'Input'\n"
           "    end\n"
           "  end\n"
           "end\n";
}

struct BadCase {
    const char* what;
    String text;
    int line;
    const char* name;
};

TEST(LayoutCheck, RefusesUnknownNamesWithLayoutLineAndName)
{
    EnsureApplication();
    EXPECT_NO_THROW(CheckLayout("good", Layout("  OnCreate = FormCreate\n  Menu = Menu"), MainTable()));
    const std::vector<BadCase> cases = {
        {"class", Layout("  Tag = 1", "  object pboxGraph: TPaintBoks\n  end\n"), 9, "TPaintBoks"},
        {"property", Layout("  Colour = clBlack"), 4, "Colour"},
        {"dotted property", Layout("  Font.Colour = clBlack"), 4, "Font.Colour"},
        {"enum value", Layout("  Position = poCentre"), 4, "poCentre"},
        {"colour", Layout("  Color = clMauve"), 4, "clMauve"},
        {"set member", Layout("  BorderIcons = [biSystemMenu, biClose]"), 4, "biClose"},
        {"boolean", Layout("  OldCreateOrder = Maybe"), 4, "Maybe"},
        {"field", Layout("  Tag = 1", "  object lblMiddle: TLabel\n  end\n"), 9, "lblMiddle"},
        {"field of another class", Layout("  Tag = 1", "  object pboxGraph: TLabel\n  end\n"), 9, "pboxGraph"},
        {"handler", Layout("  OnCreate = FormCreated"), 4, "FormCreated"},
        {"handler of another kind", Layout("  OnResize = FormMouseDown"), 4, "FormMouseDown"},
        {"menu", Layout("  Menu = MainMenu2"), 4, "MainMenu2"},
        {"picture", Layout("  Tag = 1", "  object pboxGraph: TImage\n  end\n"), 9, "pboxGraph"},
        {"value type", Layout("  ClientHeight = 'tall'"), 4, "ClientHeight"},
        {"unterminated string", Layout("  Caption = 'open"), 4, "unterminated"},
        {"menu item outside a menu", Layout("  Tag = 1", "  object About1: TMenuItem\n  end\n"), 9, "About1"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            CheckLayout("bad", c.text, MainTable());
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find("Layout 'bad'"), String::npos) << e.Message;
            EXPECT_NE(e.Message.find("line " + std::to_string(c.line) + ":"), String::npos) << e.Message;
            EXPECT_NE(e.Message.find(c.name), String::npos) << e.Message;
        }
    }
}

// A picture is checked as loading the layout reads it: embedded, and an
// XPM that reads.
TEST(LayoutCheck, RefusesAPictureThatIsNotAReadableEmbeddedXpm)
{
    EnsureApplication();
    const TPublishedTable<TTestMain> table(TTestMain::Published());
    auto withPicture = [](const String& file) {
        return Layout("  Tag = 1", "  object imgMouse: TImage\n    Picture.File = '" + file + "'\n  end\n");
    };
    EXPECT_NO_THROW(CheckLayout("good", withPicture("testpict"), table));
    const std::pair<String, String> bad[] = {
        {"nothere", "line 10: unknown picture 'nothere'"},
        {"TestMain.dfm", "line 10: unreadable picture 'TestMain.dfm'"},  // embedded, but a layout
    };
    for (const auto& [file, says] : bad) {
        SCOPED_TRACE(file);
        try {
            CheckLayout("bad", withPicture(file), table);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find(says), String::npos) << e.Message;
        }
    }
}

TEST(LayoutCheck, RefusesObjectsNestedTooDeeplyInsteadOfOverflowingTheStack)
{
    EnsureApplication();
    // Each object inside the one before, all on lines of their own.
    auto nested = [](int depth) {
        String text;
        for (int i = 0; i < depth; ++i)
            text += "object Panel" + std::to_string(i) + ": TPanel\n";
        for (int i = 0; i < depth; ++i)
            text += "end\n";
        return text;
    };
    // 64 deep is read; the checks then refuse its first component, which
    // the table does not have.
    try {
        CheckLayout("deep", nested(64), MainTable());
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message.find("nested"), String::npos) << e.Message;
        EXPECT_NE(e.Message.find("Panel1"), String::npos) << e.Message;
    }
    // One more, or a million more (the reader used to recurse until the
    // stack ran out), is refused at the first object too deep.
    for (int depth : {65, 1 << 20}) {
        SCOPED_TRACE(depth);
        try {
            CheckLayout("deep", nested(depth), MainTable());
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find("Layout 'deep', line 65: objects nested more than 64 deep"), String::npos)
                << e.Message;
        }
    }
}

TEST(LayoutCheck, EveryEmbeddedLayoutLoads)
{
    EnsureApplication();
    const TPublishedTable<TTestMain> mainTable(TTestMain::Published());
    const TPublishedTable<TTestDialog> dialogTable(TTestDialog::Published());
    const TPublishedTable<TTestExtremes> extremesTable(TTestExtremes::Published());
    const std::map<String, const vcl::detail::PublishedTableBase*> tables = {
        {"TestMain", &mainTable}, {"TestDialog", &dialogTable}, {"TestExtremes", &extremesTable}};
    const std::vector<String> names = ListResources(".dfm");
    EXPECT_EQ(names, (std::vector<String>{"TestDialog", "TestExtremes", "TestMain"}));
    for (const String& name : names) {
        std::string text;
        ASSERT_TRUE(FindResource(name, ".dfm", &text));
        ASSERT_TRUE(tables.count(name)) << name;
        EXPECT_NO_THROW(CheckLayout(name, text, *tables.at(name))) << name;
    }
}

class LayoutLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        TTestMain::Reset();
    }
    void TearDown() override { DestroyAllForms(); }
    Watchdog watchdog_{60};
};

TEST_F(LayoutLoad, BindsFieldsWiresHandlersAndAppliesProperties)
{
    if (ScreenTextHeight() != 13)
        GTEST_SKIP() << "stored figures hold at 96 DPI only";
    Application->CreateForm(&testMain);
    Application->CreateForm(&testDialog);
    TTestMain* f = testMain;
    for (TComponent* c : std::vector<TComponent*>{f->pboxGraph, f->lblLeft, f->lblRight, f->Menu, f->miInput,
                                                  f->StatusBar, f->imgMouse, f->lblZero, f->Help1, f->About1})
        ASSERT_NE(c, nullptr);
    EXPECT_EQ(f->lblLeft->Name, "lblLeft");
    EXPECT_EQ(f->Name, "frmTest");
    EXPECT_EQ(String(f->Caption), "Test 'main' window");
    EXPECT_EQ(f->Caption.c_str(), WindowOf(f)->windowTitle().toStdString());
    EXPECT_EQ(f->Color, clBlack);
    EXPECT_EQ(f->FormStyle, fsStayOnTop);
    EXPECT_FALSE(f->BorderIcons.Maximize);
    EXPECT_FALSE(WindowOf(f)->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(WindowOf(f)->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(f->GetMenu(), f->Menu);
    EXPECT_TRUE(f->OnCreate && f->OnDestroy && f->OnResize && f->OnMouseDown);
    EXPECT_TRUE(f->lblLeft->OnMouseDown && f->lblRight->OnMouseDown);
    EXPECT_FALSE(f->lblZero->OnMouseDown);
    EXPECT_TRUE(f->About1->OnClick);

    EXPECT_EQ(f->pboxGraph->Left, 40);
    EXPECT_EQ(f->pboxGraph->Width, 512);
    EXPECT_EQ(f->pboxGraph->ClientHeight, 177);
    EXPECT_EQ(f->pboxGraph->Font->Color, clYellow);
    EXPECT_EQ(f->pboxGraph->EffectiveColor(), clBlack);
    EXPECT_EQ(f->lblLeft->Top, 39);
    EXPECT_EQ(f->lblLeft->Height, 13);  // auto-sized: the text height
    EXPECT_EQ(f->lblLeft->Top + f->lblLeft->Height / 2 - 1, 44);
    EXPECT_EQ(f->lblRight->Top + f->lblRight->Height / 2 - 1, 148);
    EXPECT_EQ(f->lblLeft->Font->Color, clBlue);
    EXPECT_EQ(f->lblRight->EffectiveColor(), clBlack);  // from the window
    EXPECT_EQ(f->lblLeft->Font->Name, "MS Sans Serif");
    EXPECT_EQ(f->StatusBar->Align, alBottom);
    EXPECT_EQ(f->StatusBar->Height, 19);
    EXPECT_EQ(f->StatusBar->Top, 236 - 19);
    EXPECT_EQ(f->miInput->Caption, String("&Input"));
    EXPECT_EQ(f->Help1->Count, 1);
    EXPECT_EQ(f->Help1->Items[0], f->About1);

    // The picture is shown unscaled at the top-left: row 0 is blue, blue, green, green.
    f->Show();
    ASSERT_TRUE(RunUntil([&] { return WindowOf(f)->isVisible(); }));
    const QImage img = WidgetOf(f->imgMouse)->grab().toImage();
    EXPECT_EQ(img.pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(img.pixel(3, 0), 0xFF00FF00u);

    TTestDialog* d = testDialog;
    EXPECT_EQ(d->BorderStyle, bsDialog);
    EXPECT_EQ(d->Memo1->Parent, d->Panel1);
    EXPECT_EQ(d->Memo1->Lines->Count(), 3);
    EXPECT_EQ(d->Memo1->Lines->Strings(1), "it's line two");
    EXPECT_TRUE(d->OKButton->Default);
    EXPECT_EQ(d->OKButton->ModalResult, mrOk);
    EXPECT_EQ(d->Panel1->BevelInner, bvRaised);
    EXPECT_EQ(d->ProgramIcon->Stretch, true);
}

TEST_F(LayoutLoad, FiguresPastIntOrPastQtsLimitsAreHeldAtTheLimits)
{
    // Stored with a text height of 1, so every scaled figure is multiplied
    // by the screen's (13 or more): the largest and smallest ints stay at
    // their ends. The form's place and size then stop at Qt's limit, where
    // the frame can still be added to them; the controls keep theirs, and
    // their widgets are placed within the limit. The layer used to overflow
    // int (with the sanitizers, the test stops there) and to wrap scaled
    // figures round to the other sign.
    constexpr int kMax = 16777215;
    TTestExtremes* f = nullptr;
    Application->CreateForm(&f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Left, kMax);
    EXPECT_EQ(f->Top, -kMax);
    EXPECT_EQ(f->ClientWidth, kMax);
    EXPECT_EQ(f->Width, kMax + 8);
    EXPECT_EQ(f->ClientHeight, kMax);
    EXPECT_EQ(f->Height, kMax + 27);
    // Two aligned left, each as wide as an int: the second starts where
    // the first ends, as far as an int goes.
    EXPECT_EQ(f->Panel1->Left, 0);
    EXPECT_EQ(f->Panel1->Width, INT_MAX);
    EXPECT_EQ(f->Panel1->Height, kMax);
    EXPECT_EQ(f->Panel2->Left, INT_MAX);
    EXPECT_EQ(f->Panel2->Width, INT_MAX);
    EXPECT_EQ(WidgetOf(f->Panel1)->geometry(), QRect(0, 0, kMax, kMax));
    EXPECT_EQ(WidgetOf(f->Panel2)->geometry(), QRect(kMax, 0, kMax, kMax));
    EXPECT_EQ(f->Font->Height, INT_MIN);
    EXPECT_EQ(f->Panel1->Font->Height, INT_MIN);
    EXPECT_EQ(f->Label1->Font->Height, INT_MAX);
    EXPECT_EQ(f->Label1->Height, ScreenTextHeight());
    EXPECT_GT(f->Label1->Width, 0);
}

TEST_F(LayoutLoad, ARefusedLayoutThrowsFromTheConstructor)
{
    struct TBroken : TForm {
        TLabel* lblLeft = nullptr;
        explicit TBroken(TComponent* o) : TForm(o)
        {
            static constexpr TPublished<TBroken> t[] = {{"lblLeft", &TBroken::lblLeft}};
            LoadLayout(this, "TestMain", t);  // its other fields and handlers are missing
        }
    };
    TBroken* broken = nullptr;
    try {
        Application->CreateForm(&broken);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("Layout 'TestMain', line "), String::npos) << e.Message;
    }
    EXPECT_EQ(broken, nullptr);
    EXPECT_TRUE(Application->Forms().empty());
}

}  // namespace
