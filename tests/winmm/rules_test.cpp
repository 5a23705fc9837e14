// What every call checks before it touches anything.
#include "helpers.h"

#include <test_support/sound.h>

using namespace wtest;
namespace ts = test_support;

namespace {

class Rules : public ::testing::Test {
protected:
    Rules()
        : config_((ts::writeRaw(dir_.file("in.raw"), std::vector<std::int16_t>(44100 * 2)),
                   ts::alsa::fileSource(dir_.file("in.raw"))))
    {
    }
    ts::TempDir dir_;
    ts::AlsaConfig config_;
};

bool same(const WAVEHDR& a, const WAVEHDR& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(Rules, PrepareAndUnprepare)
{
    Ring ring(1);
    ring.cycling = false;
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    HWAVEIN h = ring.handle();

    WAVEHDR zeroed{};
    EXPECT_EQ(waveInUnprepareHeader(h, &zeroed, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(same(zeroed, WAVEHDR{}));

    char data[16];
    WAVEHDR noData{};
    noData.dwBufferLength = sizeof data;
    WAVEHDR noLength{};
    noLength.lpData = data;
    for (WAVEHDR* bad : {&noData, &noLength}) {
        WAVEHDR before = *bad;
        EXPECT_NE(waveInPrepareHeader(h, bad, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_TRUE(same(*bad, before));
    }
    EXPECT_NE(waveInPrepareHeader(h, nullptr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);

    WAVEHDR& hdr = ring.header(0);
    EXPECT_EQ(waveInAddBuffer(h, &hdr, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    ASSERT_EQ(waveInPrepareHeader(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(hdr.dwFlags & WHDR_PREPARED);
    ASSERT_EQ(waveInAddBuffer(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(h, &hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    hdr.dwFlags = 0;  // the caller's flags do not fool the layer
    EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInPrepareHeader(h, &hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_FALSE(hdr.dwFlags & WHDR_PREPARED);
}

// Sizes other than the records' own here (32 is WAVEHDR's on 32-bit Windows).
TEST_F(Rules, WrongSizesFailAndTouchNothing)
{
    static_assert(sizeof(WAVEHDR) != 32);
    Ring ring(1);
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    HWAVEIN h = ring.handle();
    WAVEHDR& hdr = ring.header(0);
    for (UINT size : {0u, 32u, UINT(sizeof(WAVEHDR) - 1), UINT(sizeof(WAVEHDR) + 8)}) {
        SCOPED_TRACE(size);
        WAVEHDR before = hdr;
        EXPECT_EQ(waveInPrepareHeader(h, &hdr, size), MMSYSERR_INVALPARAM);
        EXPECT_EQ(waveInAddBuffer(h, &hdr, size), MMSYSERR_INVALPARAM);
        EXPECT_EQ(waveInUnprepareHeader(h, &hdr, size), MMSYSERR_INVALPARAM);
        EXPECT_TRUE(same(hdr, before));
    }
    WAVEINCAPSA caps;
    std::memset(&caps, 0x5a, sizeof caps);
    WAVEINCAPSA before = caps;
    for (UINT size : {0u, UINT(sizeof(WAVEINCAPSA) - 1), UINT(sizeof(WAVEINCAPSA) + 4)})
        EXPECT_EQ(waveInGetDevCapsA(0, &caps, size), MMSYSERR_INVALPARAM);
    EXPECT_EQ(0, std::memcmp(&caps, &before, sizeof caps));
}

// Handles never opened, and closed ones, fail every call and touch nothing.
TEST_F(Rules, StaleHandlesFailEverywhere)
{
    Ring ring(1);
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    HWAVEIN closed = ring.handle();
    ASSERT_TRUE(ring.stop());
    ASSERT_EQ(ring.closes, 1);
    char data[64];
    for (HWAVEIN h : {closed, HWAVEIN{}, reinterpret_cast<HWAVEIN>(&ring),
                      reinterpret_cast<HWAVEIN>(reinterpret_cast<std::uintptr_t>(closed) + 0x10)}) {
        WAVEHDR hdr{};
        hdr.lpData = data;
        hdr.dwBufferLength = sizeof data;
        hdr.dwFlags = WHDR_PREPARED;
        WAVEHDR before = hdr;
        EXPECT_EQ(waveInPrepareHeader(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInAddBuffer(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInStart(h), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInReset(h), MMSYSERR_INVALHANDLE);
        EXPECT_EQ(waveInClose(h), MMSYSERR_INVALHANDLE);
        EXPECT_TRUE(same(hdr, before));
    }
    EXPECT_EQ(ring.closes, 1);
}

struct BadOpen {
    const char* what;
    void (*spoil)(WAVEFORMATEX&, UINT& device, DWORD& flags);
    MMRESULT expected;
};

void PrintTo(const BadOpen& c, std::ostream* os)
{
    *os << c.what;
}

class OpenArguments : public Rules, public ::testing::WithParamInterface<BadOpen> {};

void CALLBACK countingCallback(HWAVEIN, UINT, DWORD_PTR inst, DWORD_PTR, DWORD_PTR)
{
    ++*reinterpret_cast<std::atomic<int>*>(inst);
}

TEST_P(OpenArguments, AreRefusedBeforeAnythingOpens)
{
    WAVEFORMATEX f = captureFormat();
    UINT device = WAVE_MAPPER;
    DWORD flags = CALLBACK_FUNCTION;
    GetParam().spoil(f, device, flags);
    std::atomic<int> calls{0};
    auto sentinel = reinterpret_cast<HWAVEIN>(0x77);
    HWAVEIN h = sentinel;
    EXPECT_EQ(waveInOpen(&h, device, &f, reinterpret_cast<DWORD_PTR>(&countingCallback),
                         reinterpret_cast<DWORD_PTR>(&calls), flags),
              GetParam().expected);
    EXPECT_EQ(h, sentinel);
    EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenArguments,
    ::testing::Values(
        BadOpen{"Rate48000",
                [](WAVEFORMATEX& f, UINT&, DWORD&) {
                    f.nSamplesPerSec = 48000;
                    f.nAvgBytesPerSec = 192000;
                },
                WAVERR_BADFORMAT},
        BadOpen{"Mono",
                [](WAVEFORMATEX& f, UINT&, DWORD&) {
                    f.nChannels = 1;
                    f.nBlockAlign = 2;
                    f.nAvgBytesPerSec = 88200;
                },
                WAVERR_BADFORMAT},
        BadOpen{"Bits8",
                [](WAVEFORMATEX& f, UINT&, DWORD&) {
                    f.wBitsPerSample = 8;
                    f.nBlockAlign = 2;
                    f.nAvgBytesPerSec = 88200;
                },
                WAVERR_BADFORMAT},
        BadOpen{"FloatTag", [](WAVEFORMATEX& f, UINT&, DWORD&) { f.wFormatTag = 3; }, WAVERR_BADFORMAT},
        BadOpen{"WrongBlockAlign", [](WAVEFORMATEX& f, UINT&, DWORD&) { f.nBlockAlign = 2; }, WAVERR_BADFORMAT},
        BadOpen{"DeviceZero", [](WAVEFORMATEX&, UINT& d, DWORD&) { d = 0; }, MMSYSERR_BADDEVICEID},
        BadOpen{"WindowCallback", [](WAVEFORMATEX&, UINT&, DWORD& fl) { fl = 0x00010000; }, MMSYSERR_INVALFLAG}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Rules, OpenWithoutCallbackOrResultPointer)
{
    WAVEFORMATEX f = captureFormat();
    HWAVEIN h = nullptr;
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Two devices at once are two handles.
    HWAVEIN h2 = nullptr;
    ASSERT_EQ(waveInOpen(&h2, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_NE(h, h2);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h2), MMSYSERR_NOERROR);
}

}  // namespace
