// Resizing the shown window: the graph follows the window, the markers keep
// their relative height, the size limits hold, and pictures stay inside the
// graph. Every resize here is made through the layer or the Qt window, so
// OnResize is called the way the running program gets it.
#include <test_support/case_name.h>
#include "pictures.h"
#include "shown_window.h"

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kStoredWidth = 477 + 8;  // outer width of the stored client area

struct Markers {
    int left, right;
};

void ExpectFitted(int outerWidth, int outerHeight)
{
    EXPECT_EQ(frmMain->Width, outerWidth);
    EXPECT_EQ(frmMain->Height, outerHeight);
    EXPECT_EQ(frmMain->pboxGraph->Width, std::max(0, outerWidth - 58));
    EXPECT_EQ(frmMain->pboxGraph->Height, outerHeight - 86);
    EXPECT_EQ(frmMain->imgMouse->Top, outerHeight - 89);
    // Nothing else moves.
    EXPECT_EQ(frmMain->pboxGraph->Left, 40);
    EXPECT_EQ(frmMain->pboxGraph->Top, 8);
    EXPECT_EQ(frmMain->lblLeft->Left, 8);
    EXPECT_EQ(frmMain->lblRight->Left, 8);
    EXPECT_EQ(frmMain->imgMouse->Left, 8);
    EXPECT_EQ(frmMain->lblZero->Top, 8);
}

Markers Current()
{
    return {frmMain->lblLeft->Top, frmMain->lblRight->Top};
}

// ---- the first resize, at the first showing ------------------------------------

struct FirstCase {
    const char* name;
    int outerHeight;  // at the showing
    Markers after;
};

void PrintTo(const FirstCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirstResize : public ShownWindowTest, public ::testing::WithParamInterface<FirstCase> {};

TEST_P(FirstResize, ScalesTheMarkersFromTheStoredGraphHeight)
{
    const FirstCase& c = GetParam();
    ShowAt(c.outerHeight);
    ExpectFitted(kStoredWidth, c.outerHeight);
    EXPECT_EQ(Current().left, c.after.left);
    EXPECT_EQ(Current().right, c.after.right);
}

INSTANTIATE_TEST_SUITE_P(Heights, FirstResize,
                         ::testing::Values(FirstCase{"graph177", 263, {39, 143}},
                                           FirstCase{"graph200", 286, {43, 160}}),
                         CaseName());

// ---- later resizes ---------------------------------------------------------------

struct Step {
    int outerHeight;
    Markers after;
};
struct SequenceCase {
    const char* name;
    std::vector<Step> steps;  // after showing at 263 (graph 177, markers 39 and 143)
};

void PrintTo(const SequenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeSequence : public ShownWindowTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ResizeSequence, EachResizeRescalesFromThePreviousGraphHeightAndTruncates)
{
    ShowAt(263);
    ASSERT_EQ(Current().left, 39);
    ASSERT_EQ(Current().right, 143);
    for (const Step& s : GetParam().steps) {
        SCOPED_TRACE("to outer height " + std::to_string(s.outerHeight));
        ResizeOuter(kStoredWidth, s.outerHeight);
        ExpectFitted(kStoredWidth, s.outerHeight);
        EXPECT_EQ(Current().left, s.after.left);
        EXPECT_EQ(Current().right, s.after.right);
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, ResizeSequence,
                         ::testing::Values(SequenceCase{"doubling", {{440, {70, 278}}}},
                                           // Back to the first height, but each rescale truncated.
                                           SequenceCase{"growAndShrinkBack", {{286, {43, 160}}, {263, {38, 142}}}}),
                         CaseName());

// With the graph's height unchanged the markers are still recomputed, and at
// extended precision some come out just below their old place.
TEST_F(ShownWindowTest, AWidthOnlyResizeRecomputesTheMarkersAtExtendedPrecision)
{
    struct Row {
        int top, after;
    };
    const Row rows[] = {{39, 39}, {143, 143}, {57, 56}, {64, 63}, {106, 105}, {117, 116}, {120, 119}, {128, 127}};

    ShowAt(263);
    int width = kStoredWidth;
    for (const Row& r : rows) {
        SCOPED_TRACE("marker at " + std::to_string(r.top));
        frmMain->lblLeft->Top = r.top;
        frmMain->lblRight->Top = r.top;
        width = width == kStoredWidth ? kStoredWidth - 77 : kStoredWidth;
        ResizeNative(width - 8, 263 - 46);
        ExpectFitted(width, 263);
        EXPECT_EQ(Current().left, r.after);
        EXPECT_EQ(Current().right, r.after);
    }
}

// ---- size limits -------------------------------------------------------------------

struct LimitCase {
    const char* name;
    bool native;        // through the Qt window rather than the layer's Width and Height
    int width, height;  // outer size asked for
    int graphWidth, graphHeight;
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SizeLimits : public ShownWindowTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimits, HoldTheGraphAtMost512WideAndAtLeast177High)
{
    const LimitCase& c = GetParam();
    ShowAt(0);
    if (c.native)
        ResizeNative(c.width - 8, c.height - 46);
    else
        ResizeOuter(c.width, c.height);
    EXPECT_EQ(frmMain->pboxGraph->Width, c.graphWidth);
    EXPECT_EQ(frmMain->pboxGraph->Height, c.graphHeight);
    ExpectFitted(c.graphWidth + 58, c.graphHeight + 86);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeLimits,
                         ::testing::Values(LimitCase{"layerHuge", false, 2000, 900, 512, 814},
                                           LimitCase{"layerTiny", false, 300, 60, 242, 177},
                                           LimitCase{"nativeHuge", true, 3000, 1200, 512, 1114},
                                           LimitCase{"nativeTiny", true, 200, 10, 142, 177},
                                           LimitCase{"inside", false, 500, 400, 442, 314}),
                         CaseName());

// ---- pictures after resizes ----------------------------------------------------------

int ZeroOf(const TLabel* marker)
{
    return marker->Top + marker->Height / 2 - 1;
}

QImage ExpectedZeroPicture()
{
    return ExpectedSteadyPicture(frmMain->pboxGraph->Width, frmMain->pboxGraph->Height, ZeroOf(frmMain->lblLeft),
                                 ZeroOf(frmMain->lblRight), 0, 0);
}

// Whether the client area right of and below the graph (above the status bar,
// clear of the labels and the pictogram) shows only the window's black.
std::string OutsideGraphDrawn()
{
    QWidget* client = vcl::testing::ClientOf(frmMain);
    const QImage shot = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int right = 40 + frmMain->pboxGraph->Width, bottom = 8 + frmMain->pboxGraph->Height;
    const int statusTop = frmMain->StatusBar->Top;
    for (int y = 0; y < std::min(statusTop, shot.height()); ++y)
        for (int x = 40; x < shot.width(); ++x)
            if ((x >= right || y >= bottom) && (shot.pixel(x, y) & 0xFFFFFF) != 0)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

TEST_F(ShownWindowTest, AsNarrowAsTheWindowGoesTheRendererStaysInsideTheGraphAndKeepsDrawing)
{
    ShowAt(263);
    const auto zeros = SteadyBlock(0, 0);
    // Client widths around the one that leaves the graph no width at all.
    for (int clientWidth : {1, 20, 49, 50, 51, 52, 60, 1, 100}) {
        SCOPED_TRACE("client width " + std::to_string(clientWidth));
        ResizeNative(clientWidth, 263 - 46);
        const int graphWidth = std::max(0, clientWidth + 8 - 58);
        ASSERT_EQ(frmMain->pboxGraph->Width, graphWidth);
        ASSERT_TRUE(CompleteBlock(zeros));
        if (graphWidth > 0) {
            std::string why;
            EXPECT_TRUE(Matches(frmMain->pboxGraph, ExpectedZeroPicture(), why)) << why;
        } else {
            vcl::testing::RunFor(50);
            EXPECT_TRUE(vcl::testing::Surface(frmMain->pboxGraph).isNull());
        }
        EXPECT_EQ(OutsideGraphDrawn(), "");
    }
}

TEST_F(ShownWindowTest, AResizeStormWhilePicturesAreDrawnShowsNothingOutsideTheGraph)
{
    ShowAt(0);
    const auto block = SteadyBlock(-12000, 12000);
    const std::vector<std::int16_t> wave = [] {
        std::vector<std::int16_t> w(2048);
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = static_cast<std::int16_t>((i % 64) * 1000 - 32000);
        return w;
    }();
    for (int k = 0; k < 80; ++k) {
        SCOPED_TRACE(k);
        wd::completeAsync(k % 2 ? block : wave);
        const int w = 60 + (k * 37) % 520, h = 263 + (k * 53) % 300;
        if (k % 3)
            ResizeOuter(w, h);
        else
            ResizeNative(w - 8, h - 46);
        ASSERT_EQ(OutsideGraphDrawn(), "");
    }
    wd::waitIdle();

    // Once the storm is over the next block is drawn for the size left.
    ResizeOuter(400, 300);
    ASSERT_TRUE(CompleteBlock(SteadyBlock(0, 0)));
    std::string why;
    EXPECT_TRUE(Matches(frmMain->pboxGraph, ExpectedZeroPicture(), why)) << why;
    EXPECT_EQ(OutsideGraphDrawn(), "");
}

// Counts the paint events of one window and its widgets while it lives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && w && w->window() == window_)
            ++count;
        return false;
    }

private:
    QWidget* window_;
};

TEST_F(ShownWindowTest, AResizePaintsTheWindowBeforeItsHandlerReturns)
{
    ShowAt(0);
    const PaintCounter paints(vcl::testing::WindowOf(frmMain));
    // Called as the layer calls it, with no event loop between: whatever the
    // window paints now, the handler itself asked for.
    frmMain->FormResize(frmMain);
    EXPECT_GT(paints.count, 0);
}

}  // namespace
