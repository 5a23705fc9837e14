/*
 * Starts child processes, waits for them and ends them. A Process keeps its child's pid in pid_
 * until the child is reaped, then sets it to -1, so no later signal can reach a stranger that got
 * the same number; running(), wait() and kill() all depend on this. capture() works apart from
 * that class and has no time limit: it reads the child's output to the end, then collects its
 * status. In both, death by a signal is reported as 128 plus its number, and a program that cannot
 * be executed as 127.
 */
#include <test_support/process.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace test_support {

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ondrelle-test-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& text)
{
    writeFile(path, text.data(), text.size());
}

void writeFile(const std::string& path, const void* data, std::size_t bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

Process::Process(std::vector<std::string> argv, std::vector<std::string> env, const std::string& log)
{
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls.
    std::vector<char*> av, ev;
    // The pointers lead into argv and env, which this constructor holds by value until the fork is
    // done.
    for (auto& a : argv)
        av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : env)
        ev.push_back(e.data());
    ev.push_back(nullptr);
    std::string out = log.empty() ? "/dev/null" : log;
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Dies with the test, even when the test crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, its death signal would never come; a
        // changed parent pid shows that.
        if (getppid() != parent)
            _exit(127);
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in >= 0)
            dup2(in, 0);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // The program is looked up on this process's PATH, not the one in env. The call returns
        // only on failure.
        execvpe(av[0], av.data(), ev.data());
        _exit(127);
    }
}

Process::~Process()
{
    kill();
}

bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pid_ = -1;
        return false;
    }
    return true;
}

int Process::wait(std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        // A timeout returns -1, while status_ becomes 137 (128 + 9) through kill().
        if (std::chrono::steady_clock::now() > end) {
            kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void Process::signal(int sig)
{
    if (pid_ > 0)
        ::kill(pid_, sig);
}

void Process::kill()
{
    // A child already reaped keeps the status it ended with.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    status_ = 128 + SIGKILL;
    pid_ = -1;
}

int run(std::vector<std::string> argv, std::vector<std::string> env, std::chrono::milliseconds timeout)
{
    Process p(std::move(argv), std::move(env));
    return p.wait(timeout);
}

Output capture(const std::vector<std::string>& argv, Errors errors)
{
    Output r;
    int fds[2];
    // Close-on-exec drops both pipe ends in the new program; the copies dup2 makes on stdout and
    // stderr stay open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return r;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (errors == Errors::WithOutput)
            dup2(fds[1], STDERR_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While this process held a write end, the read loop below would never see the end of the
    // output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return r;
    }
    char buf[4096];
    for (;;) {
        // Reading comes before waitpid: a child with more output than the pipe holds would
        // otherwise block for good.
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            r.out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited < 0)
        return r;  // no status to be had: not a success
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool onPath(const std::string& program)
{
    const char* path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14, and 14 ends the loop.
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string f = p.substr(start, end - start) + "/" + program;
        if (access(f.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace test_support
