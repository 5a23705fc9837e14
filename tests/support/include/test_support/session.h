// One run of the program on a private display and sound server, driven
// through scripts/e2e/harness.sh.
#pragma once

#include <test_support/harness.h>

#include <QImage>

#include <string>
#include <vector>

namespace e2e {

// The program the suite runs: its E2E_PROGRAM setting, which CTest gives.
std::string programUnderTest();

class Session {
public:
    // Harness `up` options, e.g. {"--wm"} or {"--wm", "--sound", "missing"}.
    explicit Session(const std::vector<std::string>& options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Empty when the session is up; else what went wrong.
    const std::string& error() const { return error_; }
    const std::string& dir() const { return session_.dir(); }
    const std::vector<std::string>& variables() const { return session_.variables(); }
    std::string variable(const std::string& name) const { return session_.variable(name); }

    // A harness command on this session; its output, trailing newline cut.
    // Sets `ok` to whether it succeeded.
    std::string harness(std::vector<std::string> args, bool* ok = nullptr);

    // The main window's inside, from the X server.
    struct Size {
        int width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    Size windowSize();
    // X: the window manager's stacking order, bottom first, as window ids
    // in the harness's form (decimal); and whether it has window a above b.
    std::vector<std::string> stacking();
    bool stackedAbove(const std::string& a, const std::string& b);
    QImage shot();
    // Keeps the last screenshot and the program's output in failures/ of
    // the working folder (CTest's is the suite's build folder), for a look
    // after a failure.
    void keepShot(const std::string& name);

private:
    test_support::HarnessSession session_;
    std::string error_;
    int shots_ = 0;
};

}  // namespace e2e
