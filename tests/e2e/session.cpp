/*
 * Runs an external harness command as a child process and wraps it in a session that owns a
 * temporary folder. The constructor makes the folder and brings the session up; callers must check
 * the error text before going on, since nothing is thrown for a failed start. Later requests go
 * through one call that passes the folder along and returns the command's printed output. The
 * destructor takes the session down before deleting the folder.
 */
#include "session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace e2e {

Result run(const std::vector<std::string>& argv) {
    Result r;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the dup2 copy on standard output
    // doesn't inherit the flag and survives.
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent's write end must go before the loop, or read would never report end of file.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return r;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            r.out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137; a command that could not be executed gives 127.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

Session::Session(const std::vector<std::string>& options) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ondrelle-e2e-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error_ = "mkdtemp failed";
        return;
    }
    // Set only once the folder exists: the destructor takes an empty value as nothing to undo, yet
    // still cleans up after a failed "up".
    dir_ = pattern;
    // The harness's watcher stops the session if this process dies untidily.
    std::vector<std::string> args = {"up", "--owner", std::to_string(getpid()), "--remove"};
    args.insert(args.end(), options.begin(), options.end());
    bool ok = false;
    harness(args, &ok);
    if (!ok) error_ = "harness up failed (see the log above)";
}

Session::~Session() {
    if (dir_.empty()) return;
    harness({"down"});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string Session::harness(std::vector<std::string> args, bool* ok) {
    // The command goes first, the session folder second.
    std::vector<std::string> argv = {E2E_HARNESS, args.at(0), dir_};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    Result r = run(argv);
    if (ok) *ok = r.status == 0;
    return trimmed(r.out);
}

Session::Size Session::windowSize() {
    std::istringstream in(harness({"geometry"}));
    Size s;
    in >> s.width >> s.height;
    return s;
}

QImage Session::shot() {
    // Two file names alternate, so the previous picture survives one more shot.
    std::string file = dir_ + "/shot" + std::to_string(shots_++ % 2) + ".png";
    bool ok = false;
    harness({"shot", file}, &ok);
    if (!ok) return {};
    QImage img(QString::fromStdString(file));
    return img.convertToFormat(QImage::Format_RGB32);
}

void Session::keepShot(const std::string& name) {
    std::filesystem::create_directories(E2E_ARTIFACTS);
    // The counter has already moved on: after the first shot from 0 it is 1, and (1 + 1) % 2 finds
    // shot0 again.
    std::string last = dir_ + "/shot" + std::to_string((shots_ + 1) % 2) + ".png";
    std::error_code ec;
    const auto over = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(last, std::string(E2E_ARTIFACTS) + "/" + name + ".png", over, ec);
    std::filesystem::copy_file(dir_ + "/program.log", std::string(E2E_ARTIFACTS) + "/" + name + ".log", over, ec);
}

}  // namespace e2e
