// The program's units against the real wave-input layer: ALSA's default
// device routed to a private sound server that plays a known signal.
#include <gtest/gtest.h>

#include <test_support/sound.h>
#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <frmMainUnit.h>
#include <startup.h>

#include "modal_guard.h"
#include "pictures.h"

namespace {

using namespace test_support;

TEST(RealSound, PicturesAreDrawnFromTheSoundThatWasSent)
{
    SoundServer server;
    ASSERT_EQ(server.error(), "");
    SoundClient client(server);

    // Five seconds of a steady level on each channel.
    std::vector<std::int16_t> signal;
    for (int i = 0; i < 215; ++i) {
        const auto block = SteadyBlock(-8192, 8192);
        signal.insert(signal.end(), block.begin(), block.end());
    }
    auto player = server.play(signal, 4);

    vcl::testing::EnsureApplication();
    NoModalBox guard;
    StartUp();
    ASSERT_NE(frmMain, nullptr);

    // The stored graph is 512 x 177 with the zero lines at 44 and 148.
    std::string why;
    EXPECT_TRUE(Matches(frmMain->pboxGraph, ExpectedSteadyPicture(512, 177, 44, 148, -8192, 8192), why, 10000))
        << "last difference: " << why;

    vcl::testing::DestroyAllForms();
}

}  // namespace
