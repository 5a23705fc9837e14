/*
 * Checks how a card name and a device name are joined into the 32-byte name field, then walks the
 * machine's real device list. The first test runs each pair through winmm::deviceName and
 * winmm::copyName; the second asks for every index below the count, then one past it. Neither
 * needs a sound card.
 */
#include <winmm/mmsystem.h>

#include <winmm/winmm_p.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct NameCase {
    std::string card, device, expected;
};

TEST(DeviceName, JoinsAndCutsTo31)
{
    const std::string long40(40, 'x');
    // "Blue Microphones Yeti Stereo" is 28 characters and ": " makes 30, so just the "U" of the
    // device still fits in 31.
    const NameCase cases[] = {
        {"HDA Intel PCH", "ALC892 Analog", "HDA Intel PCH: ALC892 Analog"},
        {"USB Audio", "", "USB Audio"},
        {"", "Loopback PCM", "Loopback PCM"},
        {"Loopback", "Loopback", "Loopback"},
        {"Thirty-one characters exactly..", "", "Thirty-one characters exactly.."},
        {"Thirty-two characters exactly...", "", "Thirty-two characters exactly.."},
        {"Blue Microphones Yeti Stereo", "USB Audio", "Blue Microphones Yeti Stereo: U"},
        {long40, "", std::string(31, 'x')},
        // A two-byte character across the cut is left out whole.
        {std::string(30, 'a') + "\xc3\xa9"
                                "b",
         "", std::string(30, 'a')},
        {std::string(29, 'a') + "\xc3\xa9"
                                "b",
         "", std::string(29, 'a') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card + " / " + c.device);
        char name[32];
        // The filler proves that copyName zeroes the whole tail, not just one terminator.
        std::memset(name, '#', sizeof name);
        winmm::copyName(name, sizeof name, winmm::deviceName(c.card, c.device));
        EXPECT_EQ(std::string(name), c.expected);
        EXPECT_LE(std::strlen(name), 31u);
        for (std::size_t i = std::strlen(name); i < sizeof name; ++i)
            EXPECT_EQ(name[i], '\0');
    }
}

// The real query over the machine's cards (none is fine).
TEST(DeviceList, EveryListedDeviceAnswers)
{
    static_assert(sizeof(WAVEINCAPSA) == 48);
    UINT n = waveInGetNumDevs();
    EXPECT_EQ(waveInGetNumDevs(), n);
    for (UINT i = 0; i < n; ++i) {
        WAVEINCAPSA caps;
        // With '#' everywhere, a terminator found below must have been written by the call.
        std::memset(&caps, '#', sizeof caps);
        ASSERT_EQ(waveInGetDevCapsA(i, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_NE(std::memchr(caps.szPname, '\0', sizeof caps.szPname), nullptr);
        EXPECT_GT(std::strlen(caps.szPname), 0u);
    }
    WAVEINCAPSA caps{};
    EXPECT_EQ(waveInGetDevCapsA(n, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    // With no devices index 0 is itself out of range, so the null pointer has to be reported ahead
    // of the bad index.
    EXPECT_EQ(waveInGetDevCapsA(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
}

}  // namespace
