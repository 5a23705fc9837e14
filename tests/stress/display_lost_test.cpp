// The built program when its display connection goes (the X server closes
// it, as when the display server dies): Qt ends the process with status 1,
// and the program's shutdown does not run against the dead display.
#include <gtest/gtest.h>

#include <test_support/process.h>

#include <test_support/session.h>

#include <sstream>

namespace {

TEST(DisplayLost, TheProgramEndsWithStatusOneAndNoCrash)
{
    e2e::Session s({});
    ASSERT_EQ(s.error(), "");
    bool ok = false;
    s.harness({"play", "level", "-8192", "8192"}, &ok);
    ASSERT_TRUE(ok);
    const std::string win = s.harness({"start", e2e::programUnderTest()}, &ok);
    ASSERT_TRUE(ok) << "the program did not show its window";

    std::vector<std::string> env;
    std::istringstream lines(s.harness({"env"}));
    for (std::string line; std::getline(lines, line);)
        env.push_back(line);
    env.push_back(std::string("PATH=") + getenv("PATH"));
    // The server closes the program's connection.
    ASSERT_EQ(test_support::run({"xdotool", "windowkill", win}, env), 0);
    const std::string rc = s.harness({"wait", "10"}, &ok);
    ASSERT_TRUE(ok) << "the program still runs without its display";
    EXPECT_EQ(rc, "1") << "139 is a crash (SIGSEGV)";
}

}  // namespace
