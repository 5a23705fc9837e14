/*
 * Turns harness commands into what the tests ask about: window size, stacking order and
 * screenshots. harness() runs a command in the session and reports success through `ok`. shot()
 * and keepShot() share the counter shots_, which tells which of two files is the newest.
 */
#include <test_support/session.h>

#include <test_support/process.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace e2e {

Session::Session(const std::vector<std::string>& options) : session_(options)
{
    if (!session_.up())
        error_ = "harness up failed (see the log above)";
}

std::string programUnderTest()
{
    const char* path = std::getenv("E2E_PROGRAM");
    return path ? path : "";
}

std::string Session::harness(std::vector<std::string> args, bool* ok)
{
    // The first argument is the command's name and must be there: at() throws on an empty list.
    const std::string name = args.at(0);
    args.erase(args.begin());
    test_support::Output r = session_.command(name, args);
    if (ok)
        *ok = r.status == 0;
    return r.out;
}

Session::Size Session::windowSize()
{
    std::istringstream in(harness({"geometry"}));
    Size s;
    in >> s.width >> s.height;
    return s;
}

std::vector<std::string> Session::stacking()
{
    // xprop must ask the session's display, not the one this process may have.
    const std::string out =
        test_support::capture({"env", "DISPLAY=" + variable("DISPLAY"), "xprop", "-root", "_NET_CLIENT_LIST_STACKING"})
            .out;
    std::vector<std::string> ids;
    // The ids are turned from hexadecimal to decimal text, 0x1a to "26", so stackedAbove() needs
    // decimal ids.
    for (std::size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
        ids.push_back(std::to_string(std::stoul(out.substr(at), nullptr, 16)));
    return ids;
}

bool Session::stackedAbove(const std::string& a, const std::string& b)
{
    const std::vector<std::string> ids = stacking();
    const auto ia = std::find(ids.begin(), ids.end(), a), ib = std::find(ids.begin(), ids.end(), b);
    // The list runs from bottom to top, so the later window is the higher; one not listed gives
    // false.
    return ia != ids.end() && ib != ids.end() && ia > ib;
}

QImage Session::shot()
{
    std::string file = dir() + "/shot" + std::to_string(shots_++ % 2) + ".png";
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
    // After three shots shots_ is 3 and the last file was shot0: (3 + 1) % 2 = 0.
    std::string last = dir() + "/shot" + std::to_string((shots_ + 1) % 2) + ".png";
    // Copy errors are dropped, so a missing shot or log does not hide the test's own failure.
    std::error_code ec;
    const auto over = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(last, kept + "/" + name + ".png", over, ec);
    std::filesystem::copy_file(dir() + "/program.log", kept + "/" + name + ".log", over, ec);
}

}  // namespace e2e
