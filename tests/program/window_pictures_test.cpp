// The pictures the windows show, read back from the rendered windows: the
// application icon, the mouse pictogram beside the markers and the About
// box picture; and the About box's own layout.
#include <test_support/colours.h>
#include "fixture.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using vcl::testing::ClientOf;
using vcl::testing::RunFor;
using vcl::testing::RunUntil;
using vcl::testing::WidgetOf;
using vcl::testing::WindowOf;

// A name missing from the resources gives a null image, which the conversion keeps null, so a
// caller can test for it. RGB32 carries no alpha, so pixels compare directly with opaque
// 0xFF...... colours.
QImage Embedded(const char* file)
{
    QImage img(QString(":/vcl/") + file, "XPM");
    return img.convertToFormat(QImage::Format_RGB32);
}

// Counts the distinct pixel values. A null image has no pixels and gives 0, which would pass an
// upper limit, so rule that out first.
int Colours(const QImage& img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            seen.insert(img.pixel(x, y));
    return seen.size();
}

struct PictureCase {
    const char* file;
    int w, h;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PictureCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.file;
}

class PictureFiles : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureFiles, HaveTheirSizeAndAtMostSixteenColours)
{
    const PictureCase& c = GetParam();
    const QImage img = Embedded(c.file);
    // An ASSERT because the colour count of a null image, 0, would meet the limit below.
    ASSERT_FALSE(img.isNull()) << c.file << " is not embedded";
    EXPECT_EQ(img.size(), QSize(c.w, c.h));
    EXPECT_LE(Colours(img), 16);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureFiles,
                         ::testing::Values(PictureCase{"MAINICON.xpm", 32, 32}, PictureCase{"about.xpm", 32, 32},
                                           PictureCase{"mouse.xpm", 23, 25}),
                         [](const auto& info) {
                             // Test names may not contain a dot, so the name is cut at the first
                             // one: "MAINICON.xpm" gives "MAINICON". The names must also stay
                             // unique within the suite.
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

using colours::kBlack;
using colours::kBlue;
using colours::kGreen;
using colours::kWhite;

TEST(MousePictogram, IsAWhiteOutlineOnBlackWithTheLeftButtonBlueAndTheRightGreen)
{
    const QImage img = Embedded("mouse.xpm");
    // The limits start outside the picture, at -1 and at its width, so the first blue or green
    // pixel replaces them. With neither colour present they would still satisfy the left-of
    // comparison, which is why the counts are checked as well.
    int blueMaxX = -1, greenMinX = img.width(), blue = 0, green = 0, white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            ASSERT_TRUE(p == kBlack || p == kWhite || p == kBlue || p == kGreen) << x << "," << y;
            if (p == kBlue) {
                ++blue;
                blueMaxX = std::max(blueMaxX, x);
            } else if (p == kGreen) {
                ++green;
                greenMinX = std::min(greenMinX, x);
            } else if (p == kWhite) {
                ++white;
            }
        }
    EXPECT_GT(blue, 0);
    EXPECT_GT(green, 0);
    EXPECT_GT(white, 0);
    // Compares the rightmost blue column with the leftmost green one, so the two colours may not
    // share even a single column.
    EXPECT_LT(blueMaxX, greenMinX) << "the blue button must be the left one";
    EXPECT_EQ(img.pixel(0, img.height() - 1), kBlack) << "the transparent colour is the black background";
}

// Creates the forms before each test but does not show them; a test that needs the main window on
// screen calls Show itself.
class ShownPictures : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        CreateForms();
    }
    // What the window shows in that control's place.
    static QImage Shown(TControl* c)
    {
        QWidget* w = WidgetOf(c);
        // The whole window is grabbed, not the control alone, so whatever lies over the control,
        // such as the status bar over the mouse image, is in the result too.
        QWidget* top = w->window();
        // Lets pending resize and paint events run before the grab.
        RunFor(20);
        const QImage all = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The control's origin is translated into window coordinates to cut out its rectangle.
        // Widget units are used as pixel indices, which holds at a device pixel ratio of 1.
        return all.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
    }
};

TEST_F(ShownPictures, TheApplicationIconIsInTheMainWindowsCaption)
{
    const QImage want = Embedded("MAINICON.xpm");
    const QIcon icon = WindowOf(frmMain)->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // 32 x 32 is the picture's own size, so nothing is scaled and the images can be compared
    // exactly.
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32), want);
    EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32), want);
}

TEST_F(ShownPictures, TheMousePictogramIsShownUnscaledAtTheImagesTopLeftCorner)
{
    frmMain->Show();
    ASSERT_TRUE(RunUntil([] { return frmMain->Showing(); }));
    const QImage want = Embedded("mouse.xpm");
    // The image is two columns wider than the 23-pixel picture. A stretched picture would fill
    // columns 23 and 24, which the loop below expects to be black.
    ASSERT_EQ(frmMain->imgMouse->Width, 25);
    const QImage shown = Shown(frmMain->imgMouse);
    ASSERT_EQ(shown.size(), QSize(25, 25));
    // The status bar lies over the image's last rows (the resize rule puts
    // the image there): the picture must have nothing in them.
    const int visibleRows = std::min(25, frmMain->StatusBar->Top - frmMain->imgMouse->Top);
    // Keeps the comparison meaningful: at least 21 of the 25 rows must be visible, or nearly
    // everything could pass as hidden.
    ASSERT_GT(visibleRows, 20);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            // Outside the 23 x 25 picture the black window shows through.
            const QRgb expected = x < want.width() && y < want.height() ? want.pixel(x, y) : kBlack;
            // From visibleRows down the grabbed pixel belongs to the status bar, so there only the
            // expected colour is checked, not the shown one.
            if (y < visibleRows)
                ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
            else
                ASSERT_EQ(expected, kBlack) << "hidden under the status bar: " << x << "," << y;
        }
}

TEST_F(ShownPictures, TheMenuBarIsAButtonFaceBandRightAcrossTheBlackWindow)
{
    frmMain->Show();
    ASSERT_TRUE(RunUntil([] { return frmMain->Showing(); }));
    RunFor(20);
    QWidget* window = WindowOf(frmMain);
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb face = 0xFFC0C0C0;
    // Six sample points, three columns by two rows, a little inside the band's edges so that a
    // border line does not matter.
    for (const int x : {1, shown.width() / 2, shown.width() - 2})
        for (const int y : {1, kMenuBarHeight - 2})
            EXPECT_EQ(shown.pixel(x, y), face) << x << "," << y;
    // Just below the band the client area must already be black, which bounds the band's height
    // from below.
    EXPECT_EQ(shown.pixel(shown.width() - 2, kMenuBarHeight + 2), kBlack);
}

TEST_F(ShownPictures, TheAboutPictureIsStretchedOverTheWholeImage)
{
    const QImage src = Embedded("about.xpm");
    // Set only at the end of the callback. An ASSERT that fails inside the callback leaves just
    // the callback, and this flag also shows whether it ran at all.
    bool checked = false;
    // Registered before ShowModal, because that call returns only once the dialog is closed, and
    // the click at the end of this callback is what closes it.
    vcl::testing::OnNextModal([&](vcl::testing::ModalBox&) {
        const QImage shown = Shown(AboutBox->ProgramIcon);
        ASSERT_EQ(shown.size(), QSize(65, 57));
        // Each shown pixel comes from the source pixel under it, give or
        // take one for the rounding of the scale.
        for (int y = 0; y < 57; ++y)
            for (int x = 0; x < 65; ++x) {
                // Integer scaling from 65 x 57 back to 32 x 32: x = 64 gives 2048 / 65 = 31 and y
                // = 56 gives 1792 / 57 = 31, so the last shown pixel maps to the last source
                // pixel.
                const int sx = x * 32 / 65, sy = y * 32 / 57;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx) {
                        // At the borders the neighbour would fall outside the source, for instance
                        // at -1 or 32, so it is held within 0 to 31.
                        const int px = std::clamp(sx + dx, 0, 31), py = std::clamp(sy + dy, 0, 31);
                        found = shown.pixel(x, y) == src.pixel(px, py);
                    }
                ASSERT_TRUE(found) << x << "," << y << " " << std::hex << shown.pixel(x, y);
            }
        // Opposite corners get no tolerance: the picture must reach both ends of the image
        // exactly.
        EXPECT_EQ(shown.pixel(64, 56), src.pixel(31, 31));
        EXPECT_EQ(shown.pixel(0, 0), src.pixel(0, 0));
        checked = true;
        AboutBox->OKButton->Click();
    });
    AboutBox->ShowModal();
    EXPECT_TRUE(checked);
}

// Whether `p` lies between black and `colour`, give or take what smoothing
// rounds.
bool ShadeOf(std::uint32_t p, std::uint32_t colour)
{
    // Channel 0 is the lowest byte, blue, then green and red. The alpha byte is never looked at.
    const auto channel = [](std::uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); };
    double t = 0;
    // Takes the brightness t as the largest ratio over the channels that `colour` has; skipping
    // its zero channels avoids a division by zero. For 0xFF404040 against 0xFF808080, t is 64 /
    // 128 = 0.5.
    for (int i = 0; i < 3; ++i)
        if (channel(colour, i))
            t = std::max(t, double(channel(p, i)) / channel(colour, i));
    // Every channel must then be within 4 of t times the colour's. 0xFF404000 against 0xFF808080
    // also has t = 0.5, but its blue is 0 where 64 is expected, so it fails. A channel that is
    // zero in `colour` may reach at most 4.
    for (int i = 0; i < 3; ++i)
        if (std::abs(channel(p, i) - t * channel(colour, i)) > 4)
            return false;
    return true;
}

// The main window's labels: where they sit, what they say, in what colour.
struct MainLabel {
    const char* name;
    // A function, not a pointer, because the table is initialised before the forms exist; the
    // label is looked up when the test runs.
    TLabel* (*label)();
    int left, top;
    const char* caption;
    TColor font;
    std::uint32_t shown;  // that colour on the screen
};

const MainLabel kMainLabels[] = {
    {"lblZero", [] { return frmMain->lblZero; }, 8, 8, "Zero", clGray, 0xFF808080},
    {"lblLeft", [] { return frmMain->lblLeft; }, 8, 39, "L -->", clBlue, kBlue},
    {"lblRight", [] { return frmMain->lblRight; }, 8, 143, "R -->", clGreen, kGreen},
};

// Show is not called here: a grab renders a hidden window as well, so the labels' pixels can still
// be read.
TEST_F(ShownPictures, TheMainWindowShowsItsComponentsAsStored)
{
    // Checked first and fatally, so a different text height stops the test here instead of showing
    // up as a string of wrong sizes below.
    ASSERT_EQ(vcl::testing::ScreenTextHeight(), 13);
    EXPECT_EQ(frmMain->Caption, "Ondrelle");
    EXPECT_EQ(frmMain->ClientWidth, 477);
    EXPECT_EQ(frmMain->ClientHeight, 236);
    EXPECT_EQ(frmMain->Constraints.MaxWidth, 570);
    EXPECT_EQ(frmMain->Constraints.MinHeight, 263);
    // In the form's constraints 0 means no limit, so only the maximum width and the minimum height
    // are bounded.
    EXPECT_EQ(frmMain->Constraints.MinWidth, 0);
    EXPECT_EQ(frmMain->Constraints.MaxHeight, 0);
    EXPECT_TRUE(frmMain->BorderIcons.SystemMenu);
    EXPECT_TRUE(frmMain->BorderIcons.Minimize);
    EXPECT_FALSE(frmMain->BorderIcons.Maximize);
    EXPECT_EQ(frmMain->FormStyle, fsStayOnTop);

    for (const MainLabel& m : kMainLabels) {
        SCOPED_TRACE(m.name);
        TLabel* l = m.label();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->Left, m.left);
        EXPECT_EQ(l->Top, m.top);  // the first resize keeps the stored graph height
        EXPECT_EQ(l->Height, 13);
        EXPECT_EQ(String(l->Caption), m.caption);
        EXPECT_EQ(l->Font->Color, m.font);
        EXPECT_FALSE(l->Transparent);
        // Its caption in its colour on black: every pixel a shade between
        // the two (the text is smoothed), many of them not black.
        const QImage shown = Shown(l);
        ASSERT_FALSE(shown.isNull());
        int lit = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const std::uint32_t p = shown.pixel(x, y);
                ASSERT_TRUE(ShadeOf(p, m.shown)) << x << "," << y << " " << std::hex << p;
                // Black itself counts as a shade of any colour, so a label without text would pass
                // the check above; counting the lit pixels rules that out.
                lit += p != kBlack;
            }
        EXPECT_GT(lit, 20);
        EXPECT_EQ(shown.pixel(0, 0), kBlack);
    }

    // The graph's width is the resize's to set.
    EXPECT_EQ(frmMain->pboxGraph->Left, 40);
    EXPECT_EQ(frmMain->pboxGraph->Top, 8);
    EXPECT_EQ(frmMain->pboxGraph->Height, 177);
    EXPECT_EQ(frmMain->pboxGraph->EffectiveColor(), clBlack);
    EXPECT_EQ(frmMain->imgMouse->Left, 8);
    EXPECT_EQ(frmMain->imgMouse->Width, 25);
    EXPECT_EQ(frmMain->imgMouse->Height, 25);

    TStatusBar* bar = frmMain->StatusBar;
    EXPECT_EQ(bar->Align, alBottom);
    EXPECT_EQ(bar->Height, 19);
    // The bar's lower edge must meet the bottom of the client area.
    EXPECT_EQ(bar->Top + bar->Height, frmMain->ClientHeight);
    EXPECT_TRUE(bar->SimplePanel);
    EXPECT_TRUE(String(bar->SimpleText).empty());
    EXPECT_TRUE(bar->SizeGrip);

    EXPECT_EQ(String(frmMain->miInput->Caption), "Input");
    EXPECT_EQ(String(frmMain->Help1->Caption), "Help");
    // Fatal because the next line reads the first item.
    ASSERT_EQ(frmMain->Help1->Count, 1);
    EXPECT_EQ(frmMain->Help1->Items[0], frmMain->About1);
    EXPECT_EQ(String(frmMain->About1->Caption), "About");
}

// The About box's components, where they sit and in what.
struct Placement {
    const char* name;
    TControl* (*control)();
    // Only emptiness is tested: any other text stands for Panel1, so a control inside another
    // parent would need a change in the test loop.
    const char* parent;            // "" for the dialog itself
    // Positions are relative to the parent: ProgramIcon at 8, 8 lies in Panel1, which is itself at
    // 8, 8 in the dialog.
    int left, top, width, height;  // width 0: sized by its caption
};

// The lambdas state TControl* as their return type because each would otherwise return its own
// control class and not convert to the function pointer.
const Placement kPlacements[] = {
    {"Panel1", []() -> TControl* { return AboutBox->Panel1; }, "", 8, 8, 281, 161},
    {"ProgramIcon", []() -> TControl* { return AboutBox->ProgramIcon; }, "Panel1", 8, 8, 65, 57},
    {"ProductName", []() -> TControl* { return AboutBox->ProductName; }, "Panel1", 88, 16, 0, 13},
    {"Version", []() -> TControl* { return AboutBox->Version; }, "Panel1", 88, 40, 0, 13},
    {"Copyright", []() -> TControl* { return AboutBox->Copyright; }, "Panel1", 8, 80, 0, 13},
    {"Memo1", []() -> TControl* { return AboutBox->Memo1; }, "Panel1", 8, 99, 265, 54},
    {"OKButton", []() -> TControl* { return AboutBox->OKButton; }, "", 111, 180, 75, 25},
};

TEST_F(ShownPictures, TheAboutBoxIsAFixedDialogCentredOnTheScreenWithItsComponentsInPlace)
{
    ASSERT_EQ(vcl::testing::ScreenTextHeight(), 13);
    EXPECT_EQ(AboutBox->Caption, "About");
    EXPECT_EQ(AboutBox->ClientWidth, 298);
    EXPECT_EQ(AboutBox->ClientHeight, 213);
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        TControl* c = p.control();
        ASSERT_NE(c, nullptr);
        // Both branches are cast to TControl* since the conditional needs one common type.
        EXPECT_EQ(c->Parent, std::string(p.parent).empty() ? static_cast<TControl*>(AboutBox)
                                                           : static_cast<TControl*>(AboutBox->Panel1));
        EXPECT_EQ(c->Left, p.left);
        EXPECT_EQ(c->Top, p.top);
        // A label sized by its caption has a width that depends on the font, so it is not
        // compared.
        if (p.width) {
            EXPECT_EQ(c->Width, p.width);
        }
        EXPECT_EQ(c->Height, p.height);
    }
    EXPECT_EQ(AboutBox->ProductName->Caption, "Ondrelle");
    EXPECT_EQ(AboutBox->Version->Caption, "Version 0.01");
    EXPECT_FALSE(String(AboutBox->Copyright->Caption).empty());
    EXPECT_EQ(AboutBox->Memo1->Lines->Count(), 7);
    EXPECT_FALSE(AboutBox->Memo1->ReadOnly);
    EXPECT_TRUE(AboutBox->OKButton->Default);
    EXPECT_FALSE(AboutBox->OKButton->Cancel);
    EXPECT_EQ(AboutBox->OKButton->ModalResult, mrOk);

    QRect frame;
    QSize minSize, maxSize;
    Qt::WindowFlags flags;
    // The window's properties are copied out while the dialog is open and judged after ShowModal
    // has returned.
    vcl::testing::OnNextModal([&](vcl::testing::ModalBox& box) {
        frame = box.window->geometry();
        minSize = box.window->minimumSize();
        maxSize = box.window->maximumSize();
        flags = box.window->windowFlags();
        AboutBox->OKButton->Click();
    });
    AboutBox->ShowModal();
    // Centred on the screen; where the frame's own edges fall is the
    // window manager's business, so the inside's centre is judged, to
    // within the caption's height.
    const QPoint off = frame.center() - QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE(std::abs(off.x()), 4) << off.x();
    EXPECT_LE(std::abs(off.y()), 19) << off.y();
    // The outer size adds 6 to the width and 25 to the height of the client area, 304 x 238, while
    // the Qt window's geometry below leaves out the frame and stays 298 x 213.
    EXPECT_EQ(AboutBox->Width, 298 + 6);
    EXPECT_EQ(AboutBox->Height, 213 + 25);
    EXPECT_EQ(frame.size(), QSize(298, 213));
    EXPECT_EQ(minSize, maxSize) << "a dialog border is not sizeable";
    EXPECT_TRUE(flags.testFlag(Qt::Dialog));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

}  // namespace
