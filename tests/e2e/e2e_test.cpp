// The built program on a private X display (with openbox) and a private
// sound server feeding it a known signal, judged from its window's pixels.
#include <test_support/program.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace e2e {
namespace {

// --- steady levels -----------------------------------------------------------

struct Levels {
    int left, right;
};
void PrintTo(const Levels& l, std::ostream* os)
{
    *os << "levels " << l.left << ", " << l.right;
}

class SteadyLevels : public ::testing::TestWithParam<Levels> {};

// Each channel a horizontal line at its zero line minus the level scaled to
// the graph height, every pixel of the graph as the trace rule says. Levels
// beyond the graph leave only the first, clipped, stroke at the left edge.
TEST_P(SteadyLevels, DrawExactHorizontalLines)
{
    const Levels l = GetParam();
    Program p;
    ASSERT_TRUE(p.start({"level", std::to_string(l.left), std::to_string(l.right)}));
    EXPECT_EQ(p.awaitLevels(l.left, l.right), "");
}

INSTANTIATE_TEST_SUITE_P(E2e, SteadyLevels,
                         ::testing::Values(Levels{-8192, 8192}, Levels{-12345, -4321}, Levels{32767, -32768}),
                         [](const auto& info) {
                             auto n = [](int v) { return (v < 0 ? "m" : "p") + std::to_string(std::abs(v)); };
                             return n(info.param.left) + "_" + n(info.param.right);
                         });

// --- sines -------------------------------------------------------------------

struct Sine {
    int left, right, period;
};
void PrintTo(const Sine& s, std::ostream* os)
{
    *os << "amplitudes " << s.left << ", " << s.right << ", period " << s.period;
}

class Sines : public ::testing::TestWithParam<Sine> {};

// A sine's peaks, exactly +A and -A, reach the rows trunc(zero -/+ A * h / 32768).
TEST_P(Sines, ReachTheRowsOfTheirPeaks)
{
    const Sine sn = GetParam();
    Program p;
    ASSERT_TRUE(p.start({"sine", std::to_string(sn.left), std::to_string(sn.right), std::to_string(sn.period)}));
    auto row = [&](int zero, int sample) {
        return static_cast<int>(std::trunc(zero - sample * (p.graph.h / 32768.0)));
    };
    const Rows blue{row(p.markers.leftZero(), sn.left), row(p.markers.leftZero(), -sn.left)};
    const Rows green{row(p.markers.rightZero(), sn.right), row(p.markers.rightZero(), -sn.right)};
    ASSERT_GT(blue.top, 0);
    ASSERT_LT(green.bottom, p.graph.h - 1) << "the case must stay inside the graph";
    EXPECT_EQ(p.await([&](const QImage& img, const Rect& g) -> std::string {
        if (auto stray = strayColours(img, g); !stray.empty())
            return "stray colour " + stray;
        auto b = rowsOf(img, g, kBlue), gr = rowsOf(img, g, kGreen);
        if (!b || !gr)
            return "a trace is missing";
        if (b->top != blue.top || b->bottom != blue.bottom || gr->top != green.top || gr->bottom != green.bottom)
            return "blue rows " + std::to_string(b->top) + ".." + std::to_string(b->bottom) + " (want " +
                   std::to_string(blue.top) + ".." + std::to_string(blue.bottom) + "), green rows " +
                   std::to_string(gr->top) + ".." + std::to_string(gr->bottom) + " (want " + std::to_string(green.top) +
                   ".." + std::to_string(green.bottom) + ")";
        return "";
    }),
              "");
}

INSTANTIATE_TEST_SUITE_P(E2e, Sines, ::testing::Values(Sine{7000, 5000, 100}, Sine{2000, 1000, 36}),
                         [](const auto& info) {
                             return "a" + std::to_string(info.param.left) + "_" + std::to_string(info.param.right) +
                                    "_period" + std::to_string(info.param.period);
                         });

// --- zero-line clicks ----------------------------------------------------------

// Clicks in client coordinates, in order. Each click that must change nothing
// is followed by one of the other button that does, so a stray move shows in
// the next picture.
struct Click {
    int button, x, y;
};

TEST(E2e, ClicksLeftOfTheGraphMoveTheZeroLines)
{
    Program p;
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    const int bottomBound = kGraphTop + p.graph.h - 15;
    const Click clicks[] = {
        {1, 20, 100},                     // left line to 99
        {3, 10, 120},                     // on the strip's left bound: nothing
        {3, 40, 120},                     // on the graph's left edge: nothing
        {1, 25, 60},                      //
        {3, 20, kGraphTop + 15},          // top bound: nothing
        {3, 20, bottomBound},             // bottom bound: nothing
        {2, 20, 120},                     // middle button: nothing
        {1, 30, 150},                     //
        {3, 20, p.markers.rightTop + 3},  // on the right marker itself
        {1, 11, kGraphTop + 16},          // just inside two bounds
        {1, 100, 120},                    // on the graph: nothing
        {3, 39, bottomBound - 1},         // just inside the others
    };
    for (const Click& c : clicks) {
        p.click(c.button, c.x, c.y);
        EXPECT_EQ(p.awaitLevels(-8192, 8192), "")
            << "after button " << c.button << " at (" << c.x << ", " << c.y << "), zero lines should be "
            << p.markers.leftZero() << " and " << p.markers.rightZero();
    }
}

// --- resizing ------------------------------------------------------------------

struct Resize {
    int askW, askH;         // inner window size asked for
    int wantW, wantH;       // what the size limits leave of it
    int leftTop, rightTop;  // where the rescale leaves the markers
    int leftClickY = 0;     // if set, place the left marker there first
};

TEST(E2e, ResizingFitsTheGraphAndRescalesTheMarkers)
{
    Program p;
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    // The stored client area, 477 x 236 below the menu bar.
    EXPECT_EQ(str(p.graph), str(Rect{kGraphLeft, kMenuBar + kGraphTop, 427, 196}));
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    // The markers start at 42 and 157 on the graph 196 high; each rescale
    // truncates, from the graph height before.
    const Resize steps[] = {
        {520, 320, 520, 320, 53, 206},  // graph 261 high
        {560, 240, 560, 240, 39, 145},  // 181
        {700, 400, 562, 400, 66, 266},  // 341; outer width at most 570
        {450, 200, 450, 236, 38, 141},  // 177; outer height at least 263
        // Width alone: the markers are still recomputed, and one at Top 128
        // comes out a pixel higher at extended precision.
        {500, 236, 500, 236, 127, 141, 128 + 6},
        {477, 255, 477, 255, 139, 155},  // the first size again: 196
    };
    for (const Resize& r : steps) {
        if (r.leftClickY) {
            p.click(1, 20, r.leftClickY);
            ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
        }
        Session::Size got = p.resize(r.askW, r.askH);
        EXPECT_EQ(got.width, r.wantW) << "asked " << r.askW << "x" << r.askH;
        EXPECT_EQ(got.height, r.wantH) << "asked " << r.askW << "x" << r.askH;
        p.markers.leftTop = r.leftTop;
        p.markers.rightTop = r.rightTop;
        EXPECT_EQ(p.awaitLevels(-8192, 8192), "")
            << "window " << got.width << "x" << got.height << ": graph " << str(p.graph) << ", markers "
            << p.markers.leftTop << " and " << p.markers.rightTop;
    }
}

// --- the About box -----------------------------------------------------------

// The About box stays above the main window: a click on the main window,
// disabled while the box is up, must not bury the one window that takes
// input under it.
TEST(E2e, TheAboutBoxStaysAboveTheMainWindowClickedUnderIt)
{
    Program p;
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    Session& s = p.session();
    const std::string main = s.harness({"window"});
    // Help is the second entry of the menu bar, About the first of its menu;
    // the menu may take a moment to come up.
    bool ok = false;
    std::string about;
    for (int tries = 0; tries < 5 && !ok; ++tries) {
        p.click(1, 60, 9 - kMenuBar);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        p.click(1, 70, 30 - kMenuBar);
        about = s.harness({"find", "^About$", "2"}, &ok);
    }
    ASSERT_TRUE(ok) << "no About box";
    ASSERT_TRUE(s.stackedAbove(about, main)) << "the About box came up under the main window";
    // Left of the graph, which the box, in the middle of the screen, leaves
    // free; the window manager raises what it is clicked on at once.
    p.click(1, 10, 100);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(s.stackedAbove(about, main)) << "the About box went under the main window";
    s.harness({"key", "Return", about}, &ok);
    EXPECT_TRUE(ok);
}

// --- errors and ending -----------------------------------------------------------

TEST(E2e, NoRecordingDeviceShowsTheErrorBoxAndEndsWithZero)
{
    Program p({"--wm", "--sound", "missing"});
    Session& s = p.session();
    ASSERT_EQ(s.error(), "");
    bool ok = false;
    s.harness({"start", "--no-wait", programUnderTest()}, &ok);
    ASSERT_TRUE(ok);
    std::string box = s.harness({"find", "^Multimedia Error$", "15"}, &ok);
    ASSERT_TRUE(ok) << "no \"Multimedia Error\" box";
    // The box holds the program until it is dismissed.
    s.harness({"wait", "0.3"}, &ok);
    EXPECT_FALSE(ok) << "the program ended with the box up";
    s.harness({"key", "Return", box}, &ok);
    ASSERT_TRUE(ok);
    std::string rc = s.harness({"wait", "10"}, &ok);
    ASSERT_TRUE(ok) << "the program did not end after the box";
    EXPECT_EQ(rc, "0");
}

// With no display to show its window on, the program says so and ends
// with 1, as when its display goes later: no crash, no core dump.
TEST(E2e, WithNoDisplayItSaysSoAndEndsWithOne)
{
    // A runtime folder with no Wayland socket in it.
    std::string runtime = std::filesystem::temp_directory_path() / "ondrelle-no-display-XXXXXX";
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    struct Case {
        const char* what;
        std::vector<std::string> environment;
    };
    const std::vector<Case> cases = {
        {"none set", {}},
        {"an X display that cannot be reached", {"DISPLAY=:no-such-display"}},
        {"a Wayland display that is not there", {"WAYLAND_DISPLAY=no-such-display"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> command = {"env", "-i", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime};
        command.insert(command.end(), c.environment.begin(), c.environment.end());
        command.push_back(programUnderTest());
        const test_support::Output r = test_support::capture(command, test_support::Errors::WithOutput);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("no Qt platform plugin could be initialized"), std::string::npos) << r.out;
    }
    std::filesystem::remove(runtime);
}

// The program takes no command line, nor does Qt get one: its own options
// (-reverse mirrors the layout, -geometry places and sizes the first
// window) change nothing, and an unknown argument is ignored without a word.
TEST(E2e, ArgumentsChangeNothing)
{
    struct Shown {
        std::string position, size;
        QImage picture;
        std::string log;
    };
    auto show = [](const std::vector<std::string>& arguments) {
        Shown s;
        Program p;
        if (!p.start({"level", "-8192", "8192"}, {}, arguments)) {
            ADD_FAILURE() << "the program did not start";
            return s;
        }
        EXPECT_EQ(p.awaitLevels(-8192, 8192), "");
        s.position = p.session().harness({"position"});
        s.size = p.session().harness({"geometry"});
        s.picture = p.session().shot();
        bool ok = false;
        p.session().harness({"close"}, &ok);
        p.session().harness({"wait", "5"}, &ok);
        std::ifstream log(p.session().dir() + "/program.log");
        s.log.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
        return s;
    };
    const Shown plain = show({});
    ASSERT_FALSE(plain.picture.isNull());
    EXPECT_EQ(plain.size, "477 255");
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-reverse"}, {"-geometry", "300x300+0+0"}, {"--frobnicate"}}) {
        SCOPED_TRACE(arguments.front());
        const Shown s = show(arguments);
        EXPECT_EQ(s.position, plain.position);
        EXPECT_EQ(s.size, plain.size);
        EXPECT_TRUE(s.picture == plain.picture) << "the window looks different";
        EXPECT_EQ(s.log, "") << "the program said something";
    }
}

// Minimised, the window is left alone while the program draws on;
// restored, it shows the sound as it is now, exactly.
TEST(E2e, ARestoredWindowShowsTheSoundAsItIsNow)
{
    Program p;
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    Session& s = p.session();
    bool ok = false;
    s.harness({"minimise"}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(s.harness({"state"}).find("_NET_WM_STATE_HIDDEN"), std::string::npos) << "not minimised";
    // The new level reaches the program while its window is away.
    s.harness({"play", "level", "-12345", "-4321"}, &ok);
    ASSERT_TRUE(ok);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    s.harness({"restore"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(p.awaitLevels(-12345, -4321), "");
}

TEST(E2e, CloseRequestEndsWithZero)
{
    Program p;
    ASSERT_TRUE(p.start({"level", "-8192", "8192"}));
    ASSERT_EQ(p.awaitLevels(-8192, 8192), "");
    Session& s = p.session();
    std::string state = s.harness({"state"});
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << "window state: " << state;
    bool ok = false;
    s.harness({"close"}, &ok);
    ASSERT_TRUE(ok);
    std::string rc = s.harness({"wait", "10"}, &ok);
    ASSERT_TRUE(ok) << "still running 10 s after the close request";
    EXPECT_EQ(rc, "0");
}

}  // namespace
}  // namespace e2e
