// The built program on a private display while its sound server fails:
// killed mid-stream, frozen (SIGSTOP) when the window is closed, or its
// default source removed while capturing. The program keeps running and
// answering, and a close through the window manager ends it with exit
// code 0.
#include <gtest/gtest.h>

#include <test_support/session.h>
#include "stress.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool HasColour(const QImage& img, QRgb c)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xFF000000) == c)
                return true;
    return false;
}

// Polls `pred` every 100 ms for up to five seconds.
bool Eventually(const std::function<bool()>& pred)
{
    for (int i = 0; i < 50; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Starts the program on a steady level and waits for both traces.
::testing::AssertionResult StartDrawing(e2e::Session& s)
{
    if (!s.error().empty())
        return ::testing::AssertionFailure() << s.error();
    bool ok = false;
    s.harness({"play", "level", "-8192", "8192"}, &ok);
    if (!ok)
        return ::testing::AssertionFailure() << "could not play the signal";
    s.harness({"start", e2e::programUnderTest()}, &ok);
    if (!ok)
        return ::testing::AssertionFailure() << "the program did not show its window";
    if (!Eventually([&] {
            const QImage shot = s.shot();
            return HasColour(shot, 0xFF0000FF) && HasColour(shot, 0xFF008000);
        }))
        return ::testing::AssertionFailure() << "no traces before the fault";
    return ::testing::AssertionSuccess();
}

// The program still runs and its window still follows a resize.
void ExpectAnswering(e2e::Session& s)
{
    bool ok = false;
    s.harness({"wait", "0"}, &ok);
    ASSERT_FALSE(ok) << "the program ended when the sound server failed";
    s.harness({"resize", "520", "360"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Eventually([&] {
        const auto size = s.windowSize();
        return size.width == 520 && size.height == 360;
    })) << "the window stopped answering";
    EXPECT_FALSE(s.shot().isNull());
}

// A close through the window manager; the program's exit code, or "" if it
// still runs after `seconds`.
std::string Close(e2e::Session& s, const char* seconds)
{
    bool ok = false;
    s.harness({"close"}, &ok);
    if (!ok)
        return "";
    const std::string rc = s.harness({"wait", seconds}, &ok);
    return ok ? rc : "";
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
        ASSERT_TRUE(StartDrawing(s));

        std::this_thread::sleep_for(std::chrono::milliseconds(stress::Uniform(rng, 0, 1500)));
        bool ok = false;
        s.harness({"server", "kill"}, &ok);
        ASSERT_TRUE(ok) << "the sound server could not be killed";
        std::this_thread::sleep_for(700ms);
        ExpectAnswering(s);
        EXPECT_EQ(Close(s, "20"), "0");
    }
}

// A sound server that hangs rather than dies holds nothing up: the close
// ends the program without waiting for an answer from it.
TEST(SoundServerStopped, ACloseEndsTheProgramWithoutWaitingForTheServer)
{
    const int rounds = stress::Rounds(3, 2);
    auto rng = stress::SeededRng("sound server stopped");
    stress::Watchdog dog(90);
    for (int n = 0; n < rounds; ++n) {
        dog.Step("round " + std::to_string(n));
        SCOPED_TRACE("round " + std::to_string(n));
        e2e::Session s({"--wm"});
        ASSERT_TRUE(StartDrawing(s));

        std::this_thread::sleep_for(std::chrono::milliseconds(stress::Uniform(rng, 0, 1000)));
        bool ok = false;
        s.harness({"server", "stop"}, &ok);
        ASSERT_TRUE(ok) << "the sound server could not be stopped";
        std::this_thread::sleep_for(std::chrono::milliseconds(stress::Uniform(rng, 0, 500)));
        // Well below the 30 s a client library gives a server to answer.
        EXPECT_EQ(Close(s, "10"), "0") << "no exit code 0 in time after the close";
        s.harness({"server", "cont"});
    }
}

// The source the program records from goes away (the null sink whose
// monitor it is, unloaded): the program runs on and closes cleanly.
TEST(DefaultSourceRemoved, TheProgramRunsOnAndClosesWithExitCodeZero)
{
    stress::Watchdog dog(90);
    e2e::Session s({"--wm"});
    ASSERT_TRUE(StartDrawing(s));
    bool ok = false;
    s.harness({"pactl", "unload-module", "module-null-sink"}, &ok);
    ASSERT_TRUE(ok) << "the source could not be removed";
    std::this_thread::sleep_for(700ms);
    ExpectAnswering(s);
    EXPECT_EQ(Close(s, "5"), "0");
}

}  // namespace
