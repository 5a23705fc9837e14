// The built program on a private display, its sound server killed
// mid-stream: it keeps running and answering, and a close through the
// window manager still ends it with exit code 0.
#include <gtest/gtest.h>

#include "session.h"
#include "stress.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

bool HasColour(const QImage& img, QRgb c)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xFF000000) == c)
                return true;
    return false;
}

// Start time of a process in clock ticks, or "" once it is gone.
std::string StartTime(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return "";
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 3 && (field == "Z" || field == "X"))
            return "";
    return field;
}

// Kills the session's sound server, the one the harness recorded (pid and
// start time, so a reused pid is never hit). True if it was killed.
bool KillSoundServer(const e2e::Session& s)
{
    std::ifstream rec(s.dir() + "/pid/pulse");
    pid_t pid = 0;
    std::string started;
    if (!(rec >> pid >> started) || pid <= 0 || StartTime(pid) != started)
        return false;
    if (::kill(pid, SIGKILL) != 0)
        return false;
    for (int i = 0; i < 200 && !StartTime(pid).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return StartTime(pid).empty();
}

TEST(SoundServerLost, TheProgramRunsOnAndClosesWithExitCodeZero)
{
    const int rounds = stress::Rounds(3, 2);
    auto rng = stress::SeededRng("sound server lost");
    stress::Watchdog dog(90);
    for (int n = 0; n < rounds; ++n) {
        dog.Step("round " + std::to_string(n));
        SCOPED_TRACE("round " + std::to_string(n));
        e2e::Session s({"--wm"});
        ASSERT_EQ(s.error(), "");
        bool ok = false;
        s.harness({"play", "level", "-8192", "8192"}, &ok);
        ASSERT_TRUE(ok);
        s.harness({"start", STRESS_PROGRAM}, &ok);
        ASSERT_TRUE(ok) << "the program did not show its window";

        // Pictures arrive before the fault.
        bool drawing = false;
        for (int i = 0; i < 50 && !drawing; ++i) {
            const QImage shot = s.shot();
            drawing = HasColour(shot, 0xFF0000FF) && HasColour(shot, 0xFF008000);
            if (!drawing)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(drawing) << "no traces before the sound server went";

        std::this_thread::sleep_for(std::chrono::milliseconds(stress::Uniform(rng, 0, 1500)));
        ASSERT_TRUE(KillSoundServer(s));

        // Still running, and its window still follows a resize.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        s.harness({"wait", "0"}, &ok);
        ASSERT_FALSE(ok) << "the program ended when the sound server went";
        s.harness({"resize", "520", "360"}, &ok);
        ASSERT_TRUE(ok);
        bool followed = false;
        for (int i = 0; i < 50 && !followed; ++i) {
            const auto size = s.windowSize();
            followed = size.width == 520 && size.height == 360;
            if (!followed)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(followed) << "the window stopped answering";
        EXPECT_FALSE(s.shot().isNull());

        s.harness({"close"}, &ok);
        ASSERT_TRUE(ok);
        const std::string rc = s.harness({"wait", "20"}, &ok);
        ASSERT_TRUE(ok) << "the program did not end after the close";
        EXPECT_EQ(rc, "0");
    }
}

}  // namespace
