// The built program running in a session of its own (scripts/e2e/harness.sh),
// with what a test knows of its graph and markers: on X the graph's place
// follows from the window's size; on Wayland, where a client has no say in
// where its window goes, it is found on the compositor's output.
#pragma once

#include <test_support/picture.h>
#include <test_support/session.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// "Suite.Name" of the running test, for the files kept after a failure.
std::string testName();

class Program {
public:
    // Harness `up` options.
    explicit Program(std::vector<std::string> options = {"--wm"});

    Session& session() { return session_; }
    // The screen is a Wayland compositor's output (with or without XWayland).
    bool onWayland() const { return onWayland_; }
    Markers markers;
    // Where the graph is in a screenshot.
    Rect graph;

    // Plays `signal` (harness play arguments) and starts the program, with
    // `startOptions` (harness start options) before it and `arguments` for
    // the program itself.
    ::testing::AssertionResult start(const std::vector<std::string>& signal,
                                     const std::vector<std::string>& startOptions = {},
                                     const std::vector<std::string>& arguments = {});

    // X: asks for a new inner window size; returns the size the window took.
    // The markers are left as they were, for the caller to move.
    Session::Size resize(int w, int h);
    // Wayland: drags the window's bottom-right part by dx, dy with the
    // compositor's resize binding, and finds the graph again; the markers
    // as with resize().
    ::testing::AssertionResult dragResize(int dx, int dy);

    // A click at client X, Y (below the menu bar).
    void click(int button, int x, int y);

    // Screenshots until the graph is where it should be and `judge` finds no
    // fault, or `seconds` pass; "" or the last complaint.
    std::string await(const std::function<std::string(const QImage&, const Rect&)>& judge, double seconds = 10);
    // The exact picture of steady levels L and R about the current zero lines.
    std::string awaitLevels(int left, int right);

private:
    // Wayland: waits for a graph frame of `size` (or, with none given, of a
    // size other than the current one) and takes it as the graph.
    ::testing::AssertionResult locate(const Rect* size);

    Session session_;
    bool onWayland_ = false;
    Session::Size size_;
};

}  // namespace e2e
