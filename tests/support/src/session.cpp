#include <test_support/session.h>

#include <test_support/process.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace e2e {

namespace {

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

Session::Session(const std::vector<std::string>& options)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ondrelle-e2e-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = pattern;
    // The harness's watcher stops the session if this process dies untidily.
    std::vector<std::string> args = {"up", "--owner", std::to_string(getpid()), "--remove"};
    args.insert(args.end(), options.begin(), options.end());
    bool ok = false;
    harness(args, &ok);
    if (!ok)
        error_ = "harness up failed (see the log above)";
}

std::string programUnderTest()
{
    const char* path = std::getenv("E2E_PROGRAM");
    return path ? path : "";
}

Session::~Session()
{
    if (dir_.empty())
        return;
    harness({"down"});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string Session::harness(std::vector<std::string> args, bool* ok)
{
    // The command goes first, the session folder second.
    std::vector<std::string> argv = {TEST_SUPPORT_HARNESS, args.at(0), dir_};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    test_support::Output r = test_support::capture(argv);
    if (ok)
        *ok = r.status == 0;
    return trimmed(r.out);
}

Session::Size Session::windowSize()
{
    std::istringstream in(harness({"geometry"}));
    Size s;
    in >> s.width >> s.height;
    return s;
}

QImage Session::shot()
{
    std::string file = dir_ + "/shot" + std::to_string(shots_++ % 2) + ".png";
    bool ok = false;
    harness({"shot", file}, &ok);
    if (!ok)
        return {};
    QImage img(QString::fromStdString(file));
    return img.convertToFormat(QImage::Format_RGB32);
}

void Session::keepShot(const std::string& name)
{
    const std::string kept = "failures";
    std::filesystem::create_directories(kept);
    std::string last = dir_ + "/shot" + std::to_string((shots_ + 1) % 2) + ".png";
    std::error_code ec;
    const auto over = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(last, kept + "/" + name + ".png", over, ec);
    std::filesystem::copy_file(dir_ + "/program.log", kept + "/" + name + ".log", over, ec);
}

}  // namespace e2e
