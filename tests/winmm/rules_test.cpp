// What every call checks before it touches anything.
#include "helpers.h"

#include <test_support/sound.h>

#include <algorithm>

using namespace wtest;
namespace ts = test_support;

namespace {

// Gives each test its own ALSA default that reads from a file, so that devices open and fill
// without a sound card. The tests then check what the wave-in calls return and also what they
// leave alone: headers, result pointers and callback counts are compared before and after a
// refused call.
class Rules : public ::testing::Test {
protected:
    // The comma expression writes the raw file first and then yields the configuration that names
    // it. The samples are 44100 * 2 zeros, one second of 16-bit stereo silence at 44100 Hz.
    Rules()
        : config_((ts::writeRaw(dir_.file("in.raw"), std::vector<std::int16_t>(44100 * 2)),
                   ts::alsa::fileSource(dir_.file("in.raw"))))
    {
    }
    // Must stay declared before config_: members are initialised in declaration order and
    // config_'s initialiser asks for a path in this directory. Destruction runs in reverse, so the
    // configuration goes before the directory.
    ts::TempDir dir_;
    ts::AlsaConfig config_;
};

// Compares raw bytes, so a change to any field shows, including fields the tests do not name.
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

    // A header that was never prepared can be unprepared: the call succeeds and leaves it all
    // zero.
    WAVEHDR zeroed{};
    EXPECT_EQ(waveInUnprepareHeader(h, &zeroed, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(same(zeroed, WAVEHDR{}));

    // Each bad header lacks one half of the pair: noData has a length of 16 but no pointer,
    // noLength a pointer but a length of 0.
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
    // This wipes the prepared and queued marks from the header while it is still queued. The two
    // refusals below can therefore come only from the layer's own record of what it holds.
    hdr.dwFlags = 0;  // the caller's flags do not fool the layer
    EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInPrepareHeader(h, &hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // The reset hands the queued header back. Only after that does unpreparing succeed, even
    // though the flags were cleared above.
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInUnprepareHeader(h, &hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_FALSE(hdr.dwFlags & WHDR_PREPARED);
}

// Sizes other than the records' own here (32 is WAVEHDR's on 32-bit Windows).
TEST_F(Rules, WrongSizesFailAndTouchNothing)
{
    // If 32 were the right size here, the loop below would expect a valid call to fail.
    static_assert(sizeof(WAVEHDR) != 32);
    Ring ring(1);
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    HWAVEIN h = ring.handle();
    WAVEHDR& hdr = ring.header(0);
    for (UINT size : {0u, 32u, UINT(sizeof(WAVEHDR) - 1), UINT(sizeof(WAVEHDR) + 8)}) {
        SCOPED_TRACE(size);
        // The header is not prepared yet, so waveInAddBuffer with the right size would give
        // WAVERR_UNPREPARED. Getting MMSYSERR_INVALPARAM instead shows that the size is checked
        // first.
        WAVEHDR before = hdr;
        EXPECT_EQ(waveInPrepareHeader(h, &hdr, size), MMSYSERR_INVALPARAM);
        EXPECT_EQ(waveInAddBuffer(h, &hdr, size), MMSYSERR_INVALPARAM);
        EXPECT_EQ(waveInUnprepareHeader(h, &hdr, size), MMSYSERR_INVALPARAM);
        EXPECT_TRUE(same(hdr, before));
    }
    WAVEINCAPSA caps;
    // A non-zero fill makes even a write of zeros visible in the comparison at the end.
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
    // Four kinds of bad handle: one just closed, null, the address of an object that is no device,
    // and the closed value moved on by 16 bytes.
    for (HWAVEIN h : {closed, HWAVEIN{}, reinterpret_cast<HWAVEIN>(&ring),
                      reinterpret_cast<HWAVEIN>(reinterpret_cast<std::uintptr_t>(closed) + 0x10)}) {
        WAVEHDR hdr{};
        hdr.lpData = data;
        hdr.dwBufferLength = sizeof data;
        // Marked as prepared, with data and a length, so that the handle is what gets the call
        // refused and not the header.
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

// One row of the table: spoil receives a valid set of arguments by reference and changes what the
// row is about, and expected is the error that must follow.
struct BadOpen {
    const char* what;
    void (*spoil)(WAVEFORMATEX&, UINT& device, DWORD& flags);
    MMRESULT expected;
};

// Found by GoogleTest through argument lookup, so a failure shows the row's name instead of its
// bytes.
void PrintTo(const BadOpen& c, std::ostream* os)
{
    *os << c.what;
}

// Rules already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class OpenArguments : public Rules, public ::testing::WithParamInterface<BadOpen> {};

// Counts every message, WIM_OPEN included, so a count of 0 means the caller heard nothing. The
// counter is atomic because a callback may run on another thread.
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
    // A non-null marker, so that a failed open which stored null would be noticed too.
    auto sentinel = reinterpret_cast<HWAVEIN>(0x77);
    HWAVEIN h = sentinel;
    EXPECT_EQ(waveInOpen(&h, device, &f, reinterpret_cast<DWORD_PTR>(&countingCallback),
                         reinterpret_cast<DWORD_PTR>(&calls), flags),
              GetParam().expected);
    EXPECT_EQ(h, sentinel);
    EXPECT_EQ(calls, 0);
}

// The rate, channel and bit-depth rows also adjust the derived fields, so the format stays
// consistent and is refused for its own sake. WrongBlockAlign does the opposite and breaks only
// the arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenArguments,
    ::testing::Values(
        BadOpen{"Rate48000",
                [](WAVEFORMATEX& f, UINT&, DWORD&) {
                    f.nSamplesPerSec = 48000;
                    // 48000 frames of 2 channels * 2 bytes make 192000 bytes a second.
                    f.nAvgBytesPerSec = 192000;
                },
                WAVERR_BADFORMAT},
        BadOpen{"Mono",
                [](WAVEFORMATEX& f, UINT&, DWORD&) {
                    f.nChannels = 1;
                    // One channel of 2 bytes is a 2-byte frame, and 44100 * 2 = 88200 bytes a
                    // second.
                    f.nBlockAlign = 2;
                    f.nAvgBytesPerSec = 88200;
                },
                WAVERR_BADFORMAT},
        BadOpen{"Bits8",
                [](WAVEFORMATEX& f, UINT&, DWORD&) {
                    f.wBitsPerSample = 8;
                    // Two channels of 1 byte are again a 2-byte frame, hence the same 88200.
                    f.nBlockAlign = 2;
                    f.nAvgBytesPerSec = 88200;
                },
                WAVERR_BADFORMAT},
        BadOpen{"FloatTag", [](WAVEFORMATEX& f, UINT&, DWORD&) { f.wFormatTag = 3; }, WAVERR_BADFORMAT},
        BadOpen{"WrongBlockAlign", [](WAVEFORMATEX& f, UINT&, DWORD&) { f.nBlockAlign = 2; }, WAVERR_BADFORMAT},
        BadOpen{"DeviceZero", [](WAVEFORMATEX&, UINT& d, DWORD&) { d = 0; }, MMSYSERR_BADDEVICEID},
        BadOpen{"WindowCallback", [](WAVEFORMATEX&, UINT&, DWORD& fl) { fl = 0x00010000; }, MMSYSERR_INVALFLAG}),
    [](const auto& info) { return std::string(info.param.what); });

// A callback that tries to close its own device on every block it gets back,
// handed back on the layer's thread once filled, or on the caller's by a
// reset: the close is refused, each header still comes back once, and
// WIM_CLOSE, from the caller's own close, is the last message.
struct CloseInCallback {
    const char* what;
    // Called with both headers queued and the device not started; it must cause both to come back.
    void (*handBack)(HWAVEIN h);
};

void PrintTo(const CloseInCallback& c, std::ostream* os)
{
    *os << c.what;
}

class CloseFromTheCallback : public Rules, public ::testing::WithParamInterface<CloseInCallback> {};

// Shared between the callback, which may run on the layer's thread, and the test, which polls it.
// The mutex guards both vectors.
struct Messages {
    std::mutex mutex;
    // Each message with its first parameter, which for WIM_DATA is the header's address.
    std::vector<std::pair<UINT, DWORD_PTR>> got;
    std::vector<MMRESULT> closes;  // what waveInClose gave inside the callback
};

void CALLBACK closingCallback(HWAVEIN h, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR)
{
    auto* m = reinterpret_cast<Messages*>(inst);
    {
        std::lock_guard lock(m->mutex);
        m->got.emplace_back(msg, p1);
    }
    if (msg != WIM_DATA)
        return;
    // The lock is released before this call and taken again after it. A std::mutex is not
    // recursive, so a message delivered on this thread during the close would deadlock if it were
    // still held.
    const MMRESULT r = waveInClose(h);
    std::lock_guard lock(m->mutex);
    m->closes.push_back(r);
}

TEST_P(CloseFromTheCallback, IsRefusedAndWimCloseComesLast)
{
    Messages m;
    WAVEFORMATEX f = captureFormat();
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&closingCallback),
                         reinterpret_cast<DWORD_PTR>(&m), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // At 4 bytes a frame each block holds 1024 frames, about 23 ms at 44100 Hz.
    char data[2][4096];
    WAVEHDR hdr[2]{};
    for (int i = 0; i < 2; ++i) {
        hdr[i].lpData = data[i];
        hdr[i].dwBufferLength = sizeof data[i];
        ASSERT_EQ(waveInPrepareHeader(h, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(h, &hdr[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    GetParam().handBack(h);
    const auto handedBack = [&] {
        std::lock_guard lock(m.mutex);
        return std::count_if(m.got.begin(), m.got.end(), [](const auto& g) { return g.first == WIM_DATA; });
    };
    // Polls every millisecond and gives up after 10 seconds, so a lost header fails the test
    // instead of hanging it.
    for (const auto until = Clock::now() + 10s; handedBack() < 2; std::this_thread::sleep_for(1ms))
        ASSERT_LT(Clock::now(), until) << "the headers did not come back";
    // The second WIM_DATA is counted before its callback tries to close, so this close can overlap
    // with that attempt. Finding two results in closes afterwards relies on this call not
    // returning until the callback is done.
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);

    std::lock_guard lock(m.mutex);
    // The headers must come back in the order they were queued, between one WIM_OPEN and one
    // WIM_CLOSE.
    const std::vector<std::pair<UINT, DWORD_PTR>> want{{WIM_OPEN, 0},
                                                       {WIM_DATA, reinterpret_cast<DWORD_PTR>(&hdr[0])},
                                                       {WIM_DATA, reinterpret_cast<DWORD_PTR>(&hdr[1])},
                                                       {WIM_CLOSE, 0}};
    EXPECT_EQ(m.got, want);
    EXPECT_EQ(m.closes, std::vector<MMRESULT>(2, MMSYSERR_HANDLEBUSY));
}

// The first row starts the device so the blocks fill; the second never starts it and gets them
// back through the reset. A failed ASSERT leaves only the lambda, after which the test still waits
// for the headers.
INSTANTIATE_TEST_SUITE_P(
    HandedBack, CloseFromTheCallback,
    ::testing::Values(
        CloseInCallback{"FilledOnTheLayersThread", [](HWAVEIN h) { ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR); }},
        CloseInCallback{"ByAResetOnTheCallersThread", [](HWAVEIN h) { ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Rules, OpenWithoutCallbackOrResultPointer)
{
    WAVEFORMATEX f = captureFormat();
    HWAVEIN h = nullptr;
    // Each of these three calls lacks one thing: the result pointer, the format, then the function
    // that CALLBACK_FUNCTION promises. With CALLBACK_NULL the missing function is fine.
    EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Two devices at once are two handles.
    HWAVEIN h2 = nullptr;
    // The first device is still open here, and each handle needs its own close.
    ASSERT_EQ(waveInOpen(&h2, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_NE(h, h2);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h2), MMSYSERR_NOERROR);
}

}  // namespace
