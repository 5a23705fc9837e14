/*
 * Runs the harness script on a folder of its own. The constructor brings a session up and, if that
 * worked, reads the NAME=value lines the script left in the folder's env file; the destructor
 * takes it down.
 */
#include <test_support/harness.h>

#include <unistd.h>

#include <fstream>

namespace test_support {

HarnessSession::HarnessSession(const std::vector<std::string>& options)
{
    std::vector<std::string> args = {"--owner", std::to_string(getpid()), "--remove"};
    args.insert(args.end(), options.begin(), options.end());
    up_ = command("up", args).status == 0;
    if (!up_)
        return;
    std::ifstream env(dir_.file("env"));
    for (std::string line; std::getline(env, line);)
        variables_.push_back(line);
}

HarnessSession::~HarnessSession()
{
    command("down");
}

std::string HarnessSession::variable(const std::string& name) const
{
    // The '=' must stand right after the name, so asking for DISPLAY passes over an entry like
    // DISPLAY_2=x.
    for (const std::string& v : variables_)
        if (v.size() > name.size() && v[name.size()] == '=' && v.compare(0, name.size(), name) == 0)
            return v.substr(name.size() + 1);
    return "";
}

Output HarnessSession::command(const std::string& name, const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {TEST_SUPPORT_HARNESS, name, dir_.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    Output r = capture(argv);
    // Trailing newlines and spaces go, so a one-line answer can be used as it is.
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' '))
        r.out.pop_back();
    return r;
}

}  // namespace test_support
