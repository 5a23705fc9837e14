// Which way the layer takes to the sound for a given ALSA default: PipeWire
// itself only where the default is PipeWire's own plugin recording PipeWire's
// default source, and ALSA for everything else, which may set what the
// plugin does.
#include <gtest/gtest.h>

#include <test_support/sound.h>
#include <winmm/winmm_p.h>

#include <alsa/asoundlib.h>

#include <optional>
#include <ostream>
#include <string>

namespace ts = test_support;

namespace {

struct Default {
    const char* what;
    std::string config;
    std::optional<std::string> server;  // none: read through ALSA
};

void PrintTo(const Default& d, std::ostream* os)
{
    *os << d.what;
}

class RouteFor : public ::testing::TestWithParam<Default> {};

TEST_P(RouteFor, TheDefaultPcm)
{
    ts::AlsaConfig config(GetParam().config);
    EXPECT_EQ(winmm::pipeWireDefault(), GetParam().server);
}

std::string desktop()
{
    const std::string dir = std::string(snd_config_topdir()) + "/alsa.conf.d/";
    return "<" + dir + "50-pipewire.conf>\n<" + dir + "99-pipewire-default.conf>\n";
}

INSTANTIATE_TEST_SUITE_P(
    Configs, RouteFor,
    ::testing::Values(
        Default{"PipeWireDesktop", desktop(), ""},
        Default{"PipeWireServerNamed", "pcm.!default { type pipewire server \"elsewhere\" }\n", "elsewhere"},
        Default{"PipeWireNodeNamed", "pcm.!default { type pipewire capture_node \"42\" }\n", std::nullopt},
        Default{"PipeWireRateSet", "pcm.!default { type pipewire rate 48000 }\n", std::nullopt},
        Default{"PipeWireBehindPlug", desktop() + "pcm.!default { type plug slave.pcm \"pipewire\" }\n", std::nullopt},
        Default{"Pulse", ts::alsa::pulse("unix:/nowhere"), std::nullopt},
        Default{"Missing", ts::alsa::missingPcm(), std::nullopt}, Default{"Empty", "pcm.!default {}\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
