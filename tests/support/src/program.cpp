/*
 * Drives the program under test inside a harness session and judges its graph from screenshots.
 * start() plays the signal, launches the program and settles `graph`, the rectangle where the
 * frame is expected, so it must succeed before the other calls. On Wayland that rectangle is
 * searched for in a shot; elsewhere it is worked out from the window's size. Resizing renews it,
 * click() keeps `markers` in step with what the program should show, and await() hands a shot to
 * its judge only when the frame found equals `graph`.
 */
#include <test_support/program.h>

#include <test_support/steady_picture.h>

#include <chrono>
#include <thread>

namespace e2e {

using Clock = std::chrono::steady_clock;

std::string testName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string n = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, and keepShot() uses the name for a file,
    // where a slash would mean a folder.
    for (char& c : n)
        if (c == '/')
            c = '_';
    return n;
}

Program::Program(std::vector<std::string> options) : session_(options)
{
    const std::string kind = session_.variable("SESSION_KIND");
    onWayland_ = kind == "wayland" || kind == "xwayland";
}

::testing::AssertionResult Program::start(const std::vector<std::string>& signal,
                                          const std::vector<std::string>& startOptions,
                                          const std::vector<std::string>& arguments)
{
    // A session that did not come up cannot take commands, so its own error is reported first.
    if (!session_.error().empty())
        return ::testing::AssertionFailure() << session_.error();
    bool ok = false;
    std::vector<std::string> play = {"play"};
    play.insert(play.end(), signal.begin(), signal.end());
    session_.harness(play, &ok);
    if (!ok)
        return ::testing::AssertionFailure() << "could not play the signal";
    std::vector<std::string> start = {"start"};
    start.insert(start.end(), startOptions.begin(), startOptions.end());
    start.push_back(programUnderTest());
    start.insert(start.end(), arguments.begin(), arguments.end());
    session_.harness(start, &ok);
    if (!ok)
        return ::testing::AssertionFailure() << "the program's window did not appear";
    // The stored client area, 477 x 236 below the menu bar, where the
    // markers start as the first showing leaves them.
    const Rect stored = expectedGraph(477, 236 + kMenuBar);
    // The stored size means a graph of 427 x 196. On Wayland only this size is given to the
    // search, and the place is taken from what it finds.
    if (onWayland_) {
        if (auto r = locate(&stored); !r)
            return r;
    } else {
        size_ = session_.windowSize();
        graph = expectedGraph(size_.width, size_.height);
        if (graph.w != stored.w || graph.h != stored.h)
            return ::testing::AssertionFailure()
                   << "the window came up at " << size_.width << "x" << size_.height << ", not at its stored size";
    }
    // Each start forgets the clicks of an earlier run.
    markers = Markers{};
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Program::locate(const Rect* size)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    std::optional<Rect> last;
    for (;;) {
        QImage img = session_.shot();
        std::optional<Rect> f = img.isNull() ? std::nullopt : findFrame(img);
        // With a size, only a frame of that size will do; with null, any frame whose size differs
        // from the present `graph`. The position is not compared here, only between two shots.
        const bool wanted = f && (size ? f->w == size->w && f->h == size->h : f->w != graph.w || f->h != graph.h);
        // The same frame twice in a row: the window has settled.
        if (wanted && last && *last == *f) {
            graph = *f;
            return ::testing::AssertionSuccess();
        }
        // A shot without a wanted frame breaks the row, so the two equal frames must come from
        // consecutive shots.
        last = wanted ? f : std::nullopt;
        if (Clock::now() > end) {
            session_.keepShot(testName());
            return ::testing::AssertionFailure()
                   << "no graph frame "
                   << (size ? "of " + std::to_string(size->w) + "x" + std::to_string(size->h)
                            : std::string("of a new size"))
                   << " on the output; last found: " << (f ? str(*f) : std::string("none"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Session::Size Program::resize(int w, int h)
{
    session_.harness({"resize", std::to_string(w), std::to_string(h)});
    // The window manager may cut the size down to the window's limits, so
    // a new size that two reads apart agree on counts as settled as well as
    // the one asked. One that stays as it was is taken only at the end.
    const auto end = Clock::now() + std::chrono::seconds(10);
    Session::Size now = session_.windowSize();
    for (;;) {
        if (now == Session::Size{w, h})
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Session::Size next = session_.windowSize();
        // Say a 500 x 300 window is asked for 100 x 100 and stops at 200 x 150: two equal reads
        // end the wait. If it stays at 500 x 300, the loop runs its full ten seconds.
        const bool settled = next == now && next != size_;
        now = next;
        if (settled || Clock::now() > end)
            break;
    }
    if (now != size_) {
        size_ = now;
        graph = expectedGraph(now.width, now.height);
    }
    return now;
}

::testing::AssertionResult Program::dragResize(int dx, int dy)
{
    // Below and right of the graph's corner: the window's bottom-right
    // quarter, which the compositor's binding resizes by that corner.
    const int x = graph.x + graph.w + 4, y = graph.y + graph.h + 14;
    const Rect before = graph;
    bool ok = false;
    session_.harness(
        {"drag-resize", std::to_string(x), std::to_string(y), std::to_string(x + dx), std::to_string(y + dy)}, &ok);
    if (!ok)
        return ::testing::AssertionFailure() << "the drag failed";
    // `graph` still holds the old size, so a drag that changes nothing fails when locate() runs
    // out of time.
    if (auto r = locate(nullptr); !r)
        return r;
    if (graph.x != before.x || graph.y != before.y)
        return ::testing::AssertionFailure()
               << "the graph moved from " << str(before) << " to " << str(graph) << ": its Left and Top are fixed";
    return ::testing::AssertionSuccess();
}

void Program::click(int button, int x, int y)
{
    // Indexed by X button number: 1, 2 or 3. There is no button 0.
    static const char* names[] = {"", "left", "middle", "right"};
    if (onWayland_) {
        // The client area's origin on the output, from the graph's place on it.
        const int left = graph.x - kGraphLeft, top = graph.y - kGraphTop;
        // Callers give x and y from the client area's corner below the menu bar, so on the output
        // the window's own place is added.
        session_.harness({"click", std::to_string(left + x), std::to_string(top + y), names[button]});
    } else {
        // Here the harness takes window coordinates, which include the menu bar.
        session_.harness({"click", std::to_string(x), std::to_string(y + kMenuBar), names[button]});
    }
    // The markers get the same client coordinates, and the present graph height sets their lower
    // limit.
    markers.click(button, x, y, graph.h);
}

std::string Program::await(const std::function<std::string(const QImage&, const Rect&)>& judge, double seconds)
{
    // The time is checked after judging, so even with 0 seconds one shot is judged.
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    std::string why;
    for (;;) {
        QImage img = session_.shot();
        if (img.isNull()) {
            why = "no screenshot";
        } else if (auto f = findFrame(img); !f) {
            why = "no white graph frame in the window";
        } else if (!(*f == graph)) {
            // A frame of the wrong place or size is never judged: a window still being resized is
            // simply tried again.
            why = "graph frame " + str(*f) + ", expected " + str(graph);
        } else {
            why = judge(img, *f);
        }
        if (why.empty())
            return why;
        if (Clock::now() > end) {
            // The shot kept is the one that `why` describes, since no other was taken in between.
            session_.keepShot(testName());
            return why;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string Program::awaitLevels(int left, int right)
{
    // The picture is built once, before the wait, from the present `graph` and `markers`; clicks
    // and resizes must come first.
    const QImage want =
        trace_rule::ExpectedSteadyPicture(graph.w, graph.h, markers.leftZero(), markers.rightZero(), left, right);
    return await([&](const QImage& img, const Rect& g) { return compare(img, g, want); });
}

}  // namespace e2e
