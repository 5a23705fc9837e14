// Placing the zero-line markers with the mouse: presses are Qt mouse events
// on the shown window's client area and on the marker labels, never direct
// calls of the handler.
#include <test_support/case_name.h>
#include "pictures.h"
#include "shown_window.h"

#include <QCursor>

#include <string>

namespace {

// Shown 263 high: graph 8 + 177, markers at their stored 39 and 143, so the
// click strip is 10 < X < 40 and 23 < Y < 170.
class MarkerTest : public ShownWindowTest {
protected:
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        ShowAt(263);
        ASSERT_EQ(frmMain->pboxGraph->Height, 177);
        ASSERT_EQ(frmMain->lblLeft->Top, 39);
        ASSERT_EQ(frmMain->lblRight->Top, 143);
    }
    static void PointCursorAt(int x, int y)
    {
        QCursor::setPos(vcl::testing::ClientOf(frmMain)->mapToGlobal(QPoint(x, y)));
    }
};

struct ClickCase {
    const char* name;
    Qt::MouseButton button;
    int x, y;
    int left, right;  // marker Tops afterwards
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowClick : public MarkerTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(WindowClick, MovesTheButtonsMarkerOnlyInsideTheStrictStrip)
{
    const ClickCase& c = GetParam();
    ClickClient(c.button, c.x, c.y, c.modifiers);
    EXPECT_EQ(frmMain->lblLeft->Top, c.left);
    EXPECT_EQ(frmMain->lblRight->Top, c.right);
}

INSTANTIATE_TEST_SUITE_P(Clicks, WindowClick,
                         ::testing::Values(ClickCase{"leftAt20x100", Qt::LeftButton, 20, 100, 94, 143},
                                           ClickCase{"rightAt20x100", Qt::RightButton, 20, 100, 39, 94},
                                           ClickCase{"leftWithShift", Qt::LeftButton, 20, 100, 94, 143,
                                                     Qt::ShiftModifier},
                                           ClickCase{"rightWithCtrlAndAlt", Qt::RightButton, 20, 100, 39, 94,
                                                     Qt::ControlModifier | Qt::AltModifier},
                                           ClickCase{"middle", Qt::MiddleButton, 20, 100, 39, 143},
                                           ClickCase{"xAt10", Qt::LeftButton, 10, 100, 39, 143},
                                           ClickCase{"xAtGraphLeft", Qt::LeftButton, 40, 100, 39, 143},
                                           ClickCase{"yAtTopBound", Qt::LeftButton, 20, 23, 39, 143},
                                           ClickCase{"yAtBottomBound", Qt::RightButton, 20, 170, 39, 143},
                                           ClickCase{"justInsideTopLeft", Qt::LeftButton, 11, 24, 18, 143},
                                           ClickCase{"justInsideBottomRight", Qt::RightButton, 39, 169, 39, 163}),
                         CaseName());

// At a point of the graph that, read as the window's, would lie in the
// click strip.
TEST_F(MarkerTest, AClickOnTheGraphChangesNothing)
{
    ShownWindowTest::Press(vcl::testing::WidgetOf(frmMain->pboxGraph), Qt::LeftButton, QPoint(20, 100));
    ShownWindowTest::Press(vcl::testing::WidgetOf(frmMain->pboxGraph), Qt::RightButton, QPoint(20, 100));
    EXPECT_EQ(frmMain->lblLeft->Top, 39);
    EXPECT_EQ(frmMain->lblRight->Top, 143);
}

// Markers of an even height (a larger font, say): a click centres the
// marker on it by the integer half, and the zero line is one above the
// marker's middle, so both traces still come to lie one above the click.
TEST_F(MarkerTest, MarkersOfEvenHeightPutTheirZeroLinesOneAboveTheirMiddle)
{
    for (TLabel* marker : {frmMain->lblLeft, frmMain->lblRight}) {
        marker->AutoSize = false;
        marker->Height = 16;
    }
    ClickClient(Qt::LeftButton, 20, 100);
    ClickClient(Qt::RightButton, 20, 60);
    ASSERT_EQ(frmMain->lblLeft->Top, 92);
    ASSERT_EQ(frmMain->lblRight->Top, 52);

    ASSERT_TRUE(CompleteBlock(SteadyBlock(0, 0)));
    EXPECT_EQ(DrawThreadProbe::leftZero(renderer()), 99);
    EXPECT_EQ(DrawThreadProbe::rightZero(renderer()), 59);
    std::string why;
    EXPECT_TRUE(Matches(frmMain->pboxGraph, ExpectedSteadyPicture(427, 177, 99, 59, 0, 0), why)) << why;
}

TEST_F(MarkerTest, TheLeftZeroLineFollowsTheClickFromTheNextPictureOn)
{
    const auto zeros = SteadyBlock(0, 0);
    ASSERT_TRUE(CompleteBlock(zeros));
    std::string why;
    ASSERT_TRUE(Matches(frmMain->pboxGraph, ExpectedSteadyPicture(427, 177, 44, 148, 0, 0), why)) << why;

    ClickClient(Qt::LeftButton, 20, 100);
    ASSERT_EQ(frmMain->lblLeft->Top, 94);
    // The picture already drawn keeps its zero line.
    vcl::testing::RunFor(30);
    EXPECT_EQ(DrawThreadProbe::leftZero(renderer()), 44);
    EXPECT_EQ(FirstDifference(Normalised(vcl::testing::Surface(frmMain->pboxGraph)),
                              ExpectedSteadyPicture(427, 177, 44, 148, 0, 0)),
              "");

    ASSERT_TRUE(CompleteBlock(zeros));
    EXPECT_EQ(DrawThreadProbe::leftZero(renderer()), 99);
    EXPECT_EQ(DrawThreadProbe::rightZero(renderer()), 148);
    EXPECT_TRUE(Matches(frmMain->pboxGraph, ExpectedSteadyPicture(427, 177, 99, 148, 0, 0), why)) << why;
}

TEST_F(MarkerTest, TheCursorCanBePlacedOnThisPlatform)
{
    const QPoint at = vcl::testing::ClientOf(frmMain)->mapToGlobal(QPoint(20, 150));
    QCursor::setPos(at);
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(QPoint(p.x, p.y), at);
}

// A press on a marker is judged by where the cursor is in window
// coordinates, not by where the press landed on the label.
struct LabelCase {
    const char* name;
    bool onRight;  // pressed on lblRight, else lblLeft
    Qt::MouseButton button;
    QPoint pressAt;  // on the label
    QPoint cursor;   // in window client coordinates
    int left, right;
};

void PrintTo(const LabelCase& c, std::ostream* os)
{
    *os << c.name;
}

class LabelClick : public MarkerTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelClick, IsJudgedByTheCursorPositionOnTheWindow)
{
    const LabelCase& c = GetParam();
    PointCursorAt(c.cursor.x(), c.cursor.y());
    TLabel* label = c.onRight ? frmMain->lblRight : frmMain->lblLeft;
    ShownWindowTest::Press(vcl::testing::WidgetOf(label), c.button, c.pressAt);
    EXPECT_EQ(frmMain->lblLeft->Top, c.left);
    EXPECT_EQ(frmMain->lblRight->Top, c.right);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, LabelClick,
    ::testing::Values(
        // On the marker at its stored place.
        LabelCase{"rightOnRightMarker", true, Qt::RightButton, QPoint(12, 7), QPoint(20, 150), 39, 144},
        // The press lands at the label's top-left corner; label coordinates
        // (5, 1) would be outside the strip, window coordinates of that
        // spot (13, 144) would give 138.
        LabelCase{"cursorNotPress", true, Qt::RightButton, QPoint(5, 1), QPoint(20, 150), 39, 144},
        LabelCase{"leftButtonOnRightMarker", true, Qt::LeftButton, QPoint(12, 7), QPoint(20, 100), 94, 143},
        LabelCase{"cursorOutsideTheStrip", false, Qt::LeftButton, QPoint(12, 7), QPoint(40, 100), 39, 143},
        LabelCase{"cursorAtX10", false, Qt::LeftButton, QPoint(12, 7), QPoint(10, 45), 39, 143},
        LabelCase{"middleOnMarker", false, Qt::MiddleButton, QPoint(12, 7), QPoint(20, 100), 39, 143}),
    CaseName());

}  // namespace
