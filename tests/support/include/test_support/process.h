// Child processes and private folders for tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path()/name
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& text);
void writeFile(const std::string& path, const void* data, std::size_t bytes);

// A program started with its own environment (NAME=value entries), its
// output to `log` (or /dev/null). It is killed if the test process dies, and
// killed and reaped when this object goes.
class Process {
public:
    Process(std::vector<std::string> argv, std::vector<std::string> env, const std::string& log = "");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Exit status, or -1 if it did not end within `timeout` (it is then killed).
    int wait(std::chrono::milliseconds timeout);
    void signal(int sig);
    void kill();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs a program to its end (killed after `timeout`); its exit status or -1.
int run(std::vector<std::string> argv, std::vector<std::string> env,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Output and exit status of a command.
struct Output {
    int status = -1;
    std::string out;
};
// Where a captured command's stderr goes.
enum class Errors { Ours, WithOutput };
// Runs argv (no shell) in this process's environment to its end, with its
// stdout captured; its stderr goes to ours, or into the output too.
Output capture(const std::vector<std::string>& argv, Errors errors = Errors::Ours);

// Whether a program of that name is on PATH.
bool onPath(const std::string& program);

}  // namespace test_support
