// The built program on Wayland: a native client of weston (itself a client
// of Xvfb, which the screenshots and the input come from); an X client when
// XWayland or another X display is there too; and the user's own choice of
// platform over both.
#include <test_support/program.h>

#include <test_support/process.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// --- native Wayland ----------------------------------------------------------

class NativeWayland : public ::testing::Test {
protected:
    NativeWayland() : p({"--wayland"}) {}
    void SetUp() override
    {
        ASSERT_TRUE(p.onWayland());
        ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    }
    Program p;
};

// The traces' every pixel, as on X, in the graph of the stored size that
// start() found (427 x 196).
TEST_F(NativeWayland, DrawsExactTraces)
{
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "");
}

// A click left of the graph, and clicks on the markers themselves: Wayland
// gives a client no screen position of the cursor, so a marker's click is
// judged from the pointer's last place over the window, the click's own.
TEST_F(NativeWayland, ClicksMoveTheZeroLines)
{
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    auto expectLines = [&](const char* what) {
        EXPECT_EQ(p.awaitLevels(-8192, 8192), "")
            << what << ": zero lines should be " << p.markers.leftZero() << " and " << p.markers.rightZero();
    };
    p.click(1, 20, 100);
    expectLines("left click on the window");
    p.click(3, 10, 120);
    expectLines("right click on the strip's left bound");
    p.click(1, 20, p.markers.rightTop + 6);
    expectLines("left click on the right marker");
    p.click(3, 25, 70);
    expectLines("right click on the window");
    p.click(3, 15, p.markers.leftTop + 3);
    expectLines("right click on the left marker");
}

// Resizing by the compositor's binding: the graph follows, the markers are
// rescaled by the rule (from 42 and 157 on the graph 196 high), and the
// width stays within the window's limit.
TEST_F(NativeWayland, ResizingFitsTheGraphAndRescalesTheMarkers)
{
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    ASSERT_TRUE(p.dragResize(60, 140));
    EXPECT_EQ(p.graph.w, 427 + 60);
    EXPECT_EQ(p.graph.h, 196 + 140);
    p.markers.leftTop = 66;
    p.markers.rightTop = 263;
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "") << "graph " << str(p.graph);
    // Far wider than the outer width of 570 allows.
    ASSERT_TRUE(p.dragResize(200, -60));
    EXPECT_EQ(p.graph.w, 570 - 58);
    EXPECT_EQ(p.graph.h, 196 + 80);
    p.markers.leftTop = 55;
    p.markers.rightTop = 217;
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "") << "graph " << str(p.graph);
}

// How many pixels of two screenshots differ, outside the graph.
int ChangedOutside(const QImage& a, const QImage& b, const Rect& g)
{
    int n = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x)
            if (!(x >= g.x && x < g.x + g.w && y >= g.y && y < g.y + g.h) && rgb(a, x, y) != rgb(b, x, y))
                ++n;
    return n;
}

// Where a window came up: the rows and the columns in which at least half
// as many pixels differ as in the most changed one (the pointer, which
// moves too, and a title bar drawn inactive now change fewer).
Rect ChangedBounds(const QImage& a, const QImage& b)
{
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    std::vector<int> rows(std::size_t(h), 0), columns(std::size_t(w), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rgb(a, x, y) != rgb(b, x, y)) {
                ++rows[std::size_t(y)];
                ++columns[std::size_t(x)];
            }
    auto span = [](const std::vector<int>& counts) {
        const int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        int first = -1, last = -1;
        for (int i = 0; i < int(counts.size()); ++i)
            if (most > 0 && 2 * counts[std::size_t(i)] >= most) {
                first = first < 0 ? i : first;
                last = i;
            }
        return std::pair(first, last);
    };
    const auto [left, right] = span(columns);
    const auto [top, bottom] = span(rows);
    return left < 0 || top < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
}

// Qt's title bar on Wayland: the middles of its close and maximise boxes
// (it gives every window one) from the window's right edge, below its top;
// and the edges of the window beside and above the client area.
constexpr int kCloseBoxIn = 18, kMaximiseBoxIn = 40, kTitleBoxesDown = 14;
constexpr int kDecorationSide = 3, kDecorationTop = 29;

// For a box that came up since `before`, once it is drawn as the compositor has it
// (focused: two shots alike), a click on that maximise box must leave the
// program running, the box where it was and its title bar as it was, the
// maximise box's own picture included (the rest may differ by a text
// cursor's blink): "" if so, else what went wrong.
std::string MaximiseBoxDoesNothing(Session& s, const QImage& before)
{
    QImage shown = s.shot();
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        QImage next = s.shot();
        if (next == shown)
            break;
        shown = next;
    }
    const Rect box = ChangedBounds(before, shown);
    if (box.w < 100 || box.h < 50)
        return "no box found, only " + str(box);
    if (box.w >= before.width() && box.h >= before.height())
        return "the whole output changed: the picture before the box was not of the drawn output";
    bool ok = false;
    s.harness({"click", std::to_string(box.x + box.w - kMaximiseBoxIn), std::to_string(box.y + kTitleBoxesDown)}, &ok);
    if (!ok)
        return "the click failed";
    std::this_thread::sleep_for(1s);
    s.harness({"wait", "0"}, &ok);
    if (ok)
        return "the program ended";
    const QImage after = s.shot();
    if (const Rect now = ChangedBounds(before, after); now != box) {
        s.keepShot(testName());
        return "the box " + str(box) + " is now " + str(now);
    }
    constexpr int kTitleBar = 28;
    int changed = 0;
    for (int y = box.y; y < box.y + kTitleBar; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
            changed += rgb(shown, x, y) != rgb(after, x, y);
    if (changed > 0) {
        s.keepShot(testName());
        return std::to_string(changed) + " pixels of the title bar of the box " + str(box) + " changed";
    }
    return "";
}

// Help, About opens the About box; its title bar's maximise box does
// nothing; a click on the main window leaves the box above it; Tab moves
// the focus from the memo to OK and Enter closes it, leaving the output as
// it was.
TEST_F(NativeWayland, TheMenuOpensTheAboutBoxAndItCloses)
{
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    Session& s = p.session();
    const QImage before = s.shot();
    // Help is the second entry of the menu bar, About the first of its menu.
    p.click(1, 60, 9 - kMenuBar);
    // About's place on the output: the menu is up once most of the strip
    // around it has changed (its text may be as black as the graph was).
    const int aboutX = p.graph.x - kGraphLeft + 70, aboutY = p.graph.y - kGraphTop + 30 - kMenuBar;
    const QRect aboutStrip(aboutX - 10, aboutY - 3, 21, 7);
    const QImage beforeStrip = before.copy(aboutStrip);
    bool menu = false;
    for (int i = 0; i < 100 && !menu; ++i) {
        std::this_thread::sleep_for(100ms);
        menu = 2 * ChangedOutside(beforeStrip, s.shot().copy(aboutStrip), Rect{}) > 21 * 7;
    }
    if (!menu)
        s.keepShot(testName());
    ASSERT_TRUE(menu) << "the Help menu did not open";
    p.click(1, 70, 30 - kMenuBar);
    // The box: about 300 x 240 pixels of new window.
    bool up = false;
    for (int i = 0; i < 60 && !up; ++i) {
        std::this_thread::sleep_for(100ms);
        up = ChangedOutside(before, s.shot(), p.graph) > 40000;
    }
    if (!up)
        s.keepShot(testName());
    ASSERT_TRUE(up) << "no About box on the output";
    EXPECT_EQ(MaximiseBoxDoesNothing(s, before), "");
    // A click left of the graph, on the main window, disabled while the box
    // is up: the box stays above it, so only the pointer may change.
    const QImage withBox = s.shot();
    p.click(1, 10, 100);
    std::this_thread::sleep_for(1s);
    const int changed = ChangedOutside(withBox, s.shot(), p.graph);
    if (changed >= 2000)
        s.keepShot(testName());
    EXPECT_LT(changed, 2000) << "the main window went over the About box";
    bool ok = false;
    s.harness({"key", "Tab"}, &ok);
    ASSERT_TRUE(ok);
    s.harness({"key", "Return"}, &ok);
    ASSERT_TRUE(ok);
    bool gone = false;
    for (int i = 0; i < 60 && !gone; ++i) {
        std::this_thread::sleep_for(100ms);
        // Only the pointer, now in the output's corner, may differ.
        gone = ChangedOutside(before, s.shot(), p.graph) < 2000;
    }
    if (!gone)
        s.keepShot(testName());
    EXPECT_TRUE(gone) << "the About box did not close";
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "");
}

// That title bar has a maximise box too, whatever the window asks for. The
// window has none, and a width limit that a maximised window could not
// keep: a click on it leaves the window as it was, and the program running;
// also after a drag wider than the limit, whose width the compositor may
// keep as the one to come back to.
TEST_F(NativeWayland, TheTitleBarsMaximiseBoxLeavesTheWindowAsItWas)
{
    for (const bool draggedWide : {false, true}) {
        SCOPED_TRACE(draggedWide ? "after a drag past the width limit" : "at the first size");
        if (draggedWide) {
            ASSERT_TRUE(p.dragResize(200, 0));
        }
        ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
        const QImage before = p.session().shot();
        p.click(1, p.graph.w + 50 + kDecorationSide - kMaximiseBoxIn, -kMenuBar - kDecorationTop + kTitleBoxesDown);
        std::this_thread::sleep_for(1s);
        bool ended = false;
        p.session().harness({"wait", "0"}, &ended);
        ASSERT_FALSE(ended) << "the program ended";
        // The exact picture where the graph was before: a window grown or
        // moved would show it elsewhere.
        EXPECT_EQ(p.awaitLevels(-8192, 8192), "");
        // And the rest of the window as it was: no wider frame, no band
        // beside the client area (the pointer aside).
        const int changed = ChangedOutside(before, p.session().shot(), p.graph);
        if (changed >= 2000)
            p.session().keepShot(testName());
        EXPECT_LT(changed, 2000) << "pixels changed outside the graph";
    }
}

// The close button of the title bar (drawn by Qt, the client, on Wayland)
// stops the capture and ends the program with exit code 0, as closing the
// window does on X.
TEST_F(NativeWayland, TheCloseButtonEndsTheProgramWithZero)
{
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    // The client area is 50 wider than the graph.
    p.click(1, p.graph.w + 50 + kDecorationSide - kCloseBoxIn, -kMenuBar - kDecorationTop + kTitleBoxesDown);
    bool ok = false;
    const std::string rc = p.session().harness({"wait", "10"}, &ok);
    if (!ok)
        p.session().keepShot(testName());
    ASSERT_TRUE(ok) << "the program did not end";
    EXPECT_EQ(rc, "0");
}

// Without a recording device the error box comes up on Wayland too, holds the
// program, and Enter dismisses it; the program ends with exit code 0.
TEST(NativeWaylandErrors, NoRecordingDeviceShowsTheErrorBoxAndEndsWithZero)
{
    Session s({"--wayland", "--sound", "missing"});
    ASSERT_EQ(s.error(), "");
    const QImage before = s.shot();
    bool ok = false;
    s.harness({"start", programUnderTest()}, &ok);
    ASSERT_TRUE(ok);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        std::this_thread::sleep_for(100ms);
        QImage now = s.shot();
        up = !findFrame(now) && ChangedOutside(before, now, Rect{}) > 5000;
    }
    if (!up)
        s.keepShot(testName());
    ASSERT_TRUE(up) << "no box on the output";
    s.harness({"wait", "0.3"}, &ok);
    EXPECT_FALSE(ok) << "the program ended with the box up";
    EXPECT_EQ(MaximiseBoxDoesNothing(s, before), "");
    // The box is drawn a moment before the compositor gives it the keyboard:
    // a Return that came too soon goes nowhere, so it is pressed again.
    std::string rc;
    for (int tries = 0; tries < 5; ++tries) {
        s.harness({"key", "Return"}, &ok);
        ASSERT_TRUE(ok);
        rc = s.harness({"wait", "2"}, &ok);
        if (ok)
            break;
    }
    if (!ok)
        s.keepShot(testName());
    ASSERT_TRUE(ok) << "the program did not end after the box";
    EXPECT_EQ(rc, "0");
}

// A Wayland desktop whose DISPLAY names an X server that is not there (a
// stale variable, a server gone): the program comes up on Wayland anyway.
TEST(NativeWaylandFallback, AnXDisplayThatDoesNotAnswerLeavesWayland)
{
    int n = 5000;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        ++n;
    Program p({"--wayland"});
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}, {"--env", "DISPLAY=:" + std::to_string(n)}))
        << "no window on Wayland with DISPLAY=:" << n;
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "");
}

// --- X beside Wayland ----------------------------------------------------------

// XWayland beside weston, both displays set: the program is an X client of
// XWayland, and a click on a marker, judged by the cursor's screen position,
// follows the rule.
TEST(XWayland, TheWindowIsAnXWindowAndMarkerClicksFollowTheRule)
{
    Program p({"--xwayland"});
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    EXPECT_NE(p.session().harness({"window"}), "") << "no X window on XWayland";
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    p.click(1, 20, p.markers.rightTop + 6);  // on the right marker: the left line to the cursor
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "")
        << "zero lines should be " << p.markers.leftZero() << " and " << p.markers.rightZero();
    p.click(3, 30, p.markers.leftTop + 2);  // on the left marker: the right line
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "")
        << "zero lines should be " << p.markers.leftZero() << " and " << p.markers.rightZero();
}

// The session's environment plus PATH, for a tool run against its displays.
std::vector<std::string> ToolEnv(const Session& s)
{
    std::vector<std::string> env = s.variables();
    env.push_back(std::string("PATH=") + getenv("PATH"));
    return env;
}

// A GNOME- or KDE-like desktop: an X display with a window manager that
// keeps windows above others, and a Wayland display beside it. The program
// is an X window there, kept above a window that comes up after it.
TEST(BothDisplays, TheWindowIsAnXWindowKeptAboveOthers)
{
    Program p({"--wm", "--wayland-beside"});
    ASSERT_TRUE(p.start({"level", "-8192", "8192"})) << "no X window: the program did not choose X";
    Session& s = p.session();
    const std::string win = s.harness({"window"});
    EXPECT_NE(s.harness({"state"}).find("_NET_WM_STATE_ABOVE"), std::string::npos);
    test_support::Process other({"xmessage", "-center", "a window that comes up later"}, ToolEnv(s));
    bool ok = false;
    const std::string cover = s.harness({"find", "^xmessage$", "10"}, &ok);
    ASSERT_TRUE(ok) << "the other window did not come up";
    // The window manager's stacking order, bottom first, once it holds both.
    std::vector<std::string> stacking;
    auto holds = [&](const std::string& id) {
        return std::find(stacking.begin(), stacking.end(), id) != stacking.end();
    };
    for (int i = 0; i < 50 && !(holds(win) && holds(cover)); ++i) {
        if (i)
            std::this_thread::sleep_for(100ms);
        stacking = s.stacking();
    }
    ASSERT_TRUE(holds(win) && holds(cover)) << "the window manager does not list both windows";
    EXPECT_TRUE(s.stackedAbove(win, cover)) << "the later window went above the program's";
    EXPECT_EQ(p.awaitLevels(-8192, 8192), "");
}

// The user's own QT_QPA_PLATFORM wins over the program's choice: asked for
// Wayland with both displays there, it shows its window on Wayland (as
// libwayland's log of its requests tells) and makes no X window.
TEST(BothDisplays, TheUsersOwnPlatformChoiceWins)
{
    Session s({"--wm", "--wayland-beside"});
    ASSERT_EQ(s.error(), "");
    bool ok = false;
    s.harness({"play", "level", "-8192", "8192"}, &ok);
    ASSERT_TRUE(ok);
    s.harness(
        {"start", "--no-wait", "--env", "QT_QPA_PLATFORM=wayland", "--env", "WAYLAND_DEBUG=client", programUnderTest()},
        &ok);
    ASSERT_TRUE(ok);
    bool onWayland = false;
    for (const auto until = std::chrono::steady_clock::now() + 15s;
         !onWayland && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
        std::ifstream log(s.dir() + "/program.log");
        const std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        onWayland = all.find(".set_title(\"Ondrelle\")") != std::string::npos;
    }
    EXPECT_TRUE(onWayland) << "no Wayland window titled Ondrelle";
    s.harness({"find", "^Ondrelle$", "3"}, &ok);
    EXPECT_FALSE(ok) << "an X window came up although Wayland was asked for";
    s.harness({"wait", "0"}, &ok);
    EXPECT_FALSE(ok) << "the program ended: " << s.harness({"env"});
}

}  // namespace
}  // namespace e2e
