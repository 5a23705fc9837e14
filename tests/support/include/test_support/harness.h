// A session of the test harness (scripts/e2e/harness.sh): a private display,
// sound server, or both, as its `up` options ask.
#pragma once

#include <test_support/process.h>

#include <string>
#include <vector>

namespace test_support {

// Brought up in a folder of its own in the constructor and down in the
// destructor (also after a failed start); if this process dies first, the
// harness's watcher takes it down and removes the folder.
class HarnessSession {
public:
    // `up` options, e.g. {"--wm"} or {"--display", "none"}.
    explicit HarnessSession(const std::vector<std::string>& options);
    ~HarnessSession();
    HarnessSession(const HarnessSession&) = delete;
    HarnessSession& operator=(const HarnessSession&) = delete;

    bool up() const { return up_; }
    const std::string& dir() const { return dir_.path(); }
    // What its clients need (DISPLAY, the sound server's addresses, ...),
    // as NAME=value entries.
    const std::vector<std::string>& variables() const { return variables_; }
    // One of them; "" if it is not set.
    std::string variable(const std::string& name) const;

    // A harness command on this session (the command, this session's folder,
    // then `args`): its status and output, the trailing newline and blanks
    // cut.
    Output command(const std::string& name, const std::vector<std::string>& args = {}) const;

private:
    TempDir dir_;
    bool up_ = false;
    std::vector<std::string> variables_;
};

}  // namespace test_support
