// The Input menu built from the machine's real ALSA capture devices, with
// `default` read from a file so that the stream itself can start.
#include <gtest/gtest.h>

#include <test_support/sound.h>
#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <frmMainUnit.h>
#include <startup.h>

#include "modal_guard.h"
#include "pictures.h"

#include <fstream>
#include <string>

namespace {

using namespace test_support;

// Capture devices as the kernel lists them, one line per PCM device with a
// "capture" count; no file when there is no sound card.
int KernelCaptureDevices()
{
    std::ifstream pcm("/proc/asound/pcm");
    int n = 0;
    for (std::string line; std::getline(pcm, line);)
        if (line.find(": capture ") != std::string::npos)
            ++n;
    return n;
}

TEST(RealInputMenu, ListsTheMachinesCaptureDevicesUnderTheDefaultEntry)
{
    TempDir dir;
    writeRaw(dir.file("in.raw"), SteadyBlock(0, 0));
    AlsaConfig config(alsa::fileSource(dir.file("in.raw")));

    vcl::testing::EnsureApplication();
    NoModalBox guard;
    StartUp();
    ASSERT_NE(frmMain, nullptr);
    TMenuItem* input = frmMain->miInput;

    const int devices = KernelCaptureDevices();
    ASSERT_EQ(input->Count, 1 + devices);
    EXPECT_EQ(std::string(String(input->Items[0]->Caption)), "Default (WAVE_MAPPER)");
    EXPECT_EQ(input->Items[0]->Tag, 999);
    EXPECT_TRUE(input->Items[0]->Checked);
    for (int i = 1; i < input->Count; ++i) {
        SCOPED_TRACE(i);
        const std::string caption = String(input->Items[i]->Caption);
        EXPECT_FALSE(caption.empty());
        EXPECT_LE(caption.size(), 31u);
        EXPECT_EQ(input->Items[i]->Tag, i - 1);
        EXPECT_FALSE(input->Items[i]->Checked);
    }

    vcl::testing::DestroyAllForms();
}

}  // namespace
