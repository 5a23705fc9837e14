// The double, as the program tests will drive it.
#include <winmm/double.h>
#include <win/memory.h>
#include <winmm/mmsystem.h>

#include <gtest/gtest.h>

#include "helpers.h"

#include <atomic>
#include <cstring>
#include <future>
#include <stdexcept>
#include <vector>

namespace wd = wavein_double;
using namespace std::chrono_literals;

namespace {

using wtest::captureFormat;

// A client like the program: two blocks, the callback queues the other one.
struct Client {
    HWAVEIN h = nullptr;
    std::vector<char> data[2] = {std::vector<char>(4096), std::vector<char>(4096)};
    WAVEHDR hdr[2]{};
    // While false the callback ignores blocks, so those a reset hands back are not queued again.
    std::atomic<bool> capturing{false};
    std::atomic<int> done{0};
    std::thread::id callbackThread;
    // Index of the header the callback queues next. start() queues 0, so it begins at 1 and flips
    // between the two.
    int next = 1;

    // The headers keep raw pointers into data, and open() passes this to the callback, so a Client
    // must stay where it is while the device is open.
    Client()
    {
        for (int i = 0; i < 2; ++i) {
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = 4096;
        }
    }
    MMRESULT open()
    {
        WAVEFORMATEX f = captureFormat();
        return waveInOpen(&h, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Client::callback),
                          reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    }
    // Queues only the first header; the second is left for the callback. An ASSERT that fails
    // returns from here with capturing still false.
    void start()
    {
        ASSERT_EQ(waveInPrepareHeader(h, &hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(h, &hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
        capturing = true;
    }
    // The order matters: capturing is cleared first so that blocks returned by the reset are not
    // queued again, the headers are then unprepared until none is still playing, and only then is
    // the device closed.
    void stop()
    {
        capturing = false;
        waveInReset(h);
        for (auto& x : hdr)
            while (waveInUnprepareHeader(h, &x, sizeof(WAVEHDR)) == WAVERR_STILLPLAYING)
                Sleep(50);
        waveInClose(h);
    }
    static void CALLBACK callback(HWAVEIN h, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR)
    {
        auto* c = reinterpret_cast<Client*>(inst);
        if (msg != WIM_DATA || !c->capturing)
            return;
        c->callbackThread = std::this_thread::get_id();
        waveInUnprepareHeader(h, reinterpret_cast<WAVEHDR*>(p1), sizeof(WAVEHDR));
        WAVEHDR* n = &c->hdr[c->next];
        c->next ^= 1;
        // The header may still carry flags from its last round, so they are cleared before it is
        // prepared again.
        n->dwFlags = 0;
        waveInPrepareHeader(h, n, sizeof(WAVEHDR));
        waveInAddBuffer(h, n, sizeof(WAVEHDR));
        // Counted last, so whoever sees the new count knows the other header has already been
        // through prepare and add.
        ++c->done;
    }
};

// Scripted failures, devices and the log belong to the double, not to a test object, so they are
// reset after each test to keep them out of the next.
class Double : public ::testing::Test {
protected:
    void TearDown() override { wd::reset(); }
};

TEST_F(Double, ScriptedResultsComeInOrderThenRealBehaviour)
{
    wd::failNext(wd::Call::Open, MMSYSERR_ALLOCATED);
    wd::failNext(wd::Call::Open, WAVERR_BADFORMAT);
    Client c;
    // A marker value: the failed opens must leave the caller's handle untouched.
    c.h = reinterpret_cast<HWAVEIN>(0x99);
    EXPECT_EQ(c.open(), MMSYSERR_ALLOCATED);
    EXPECT_EQ(c.open(), WAVERR_BADFORMAT);
    EXPECT_EQ(c.h, reinterpret_cast<HWAVEIN>(0x99));
    ASSERT_EQ(c.open(), MMSYSERR_NOERROR);
    EXPECT_EQ(wd::openHandle(), c.h);

    // Unlike failNext, this is not used up by one call, hence two adds with the same result. It
    // stays in force until clearFailures, without which the add further down would fail too.
    wd::failAlways(wd::Call::AddBuffer, MMSYSERR_NOMEM);
    ASSERT_EQ(waveInPrepareHeader(c.h, &c.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(c.h, &c.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOMEM);
    EXPECT_EQ(waveInAddBuffer(c.h, &c.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOMEM);
    EXPECT_EQ(wd::queued(), 0u);
    wd::clearFailures();
    wd::failNext(wd::Call::Start, MMSYSERR_ERROR);
    ASSERT_EQ(waveInAddBuffer(c.h, &c.hdr[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(c.h), MMSYSERR_ERROR);
    EXPECT_FALSE(wd::complete());  // not started: nothing is recorded
    // The add succeeded even though the start did not, so the header is still queued and cannot be
    // unprepared.
    EXPECT_EQ(waveInUnprepareHeader(c.h, &c.hdr[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // A header that was never prepared unprepares without error.
    WAVEHDR zeroed{};
    EXPECT_EQ(waveInUnprepareHeader(c.h, &zeroed, sizeof(WAVEHDR)), MMSYSERR_NOERROR);

    auto opens = wd::log(wd::Call::Open);
    // Failed calls are logged as well: two scripted refusals and the open that worked.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].result, MMSYSERR_ALLOCATED);
    EXPECT_EQ(opens[2].device, WAVE_MAPPER);
    EXPECT_EQ(opens[2].flags, CALLBACK_FUNCTION);
    EXPECT_EQ(opens[2].instance, reinterpret_cast<DWORD_PTR>(&c));
    // 44100 frames a second at 4 bytes each, for two 16-bit channels.
    EXPECT_EQ(opens[2].format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(opens[2].handle, c.h);
}

TEST_F(Double, DevicesListWithChosenOnesFailing)
{
    wd::setDevices({{"Microphone"}, {"Broken", MMSYSERR_NODRIVER}, {std::string(40, 'L')}});
    ASSERT_EQ(waveInGetNumDevs(), 3u);
    WAVEINCAPSA caps;
    ASSERT_EQ(waveInGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Microphone");
    EXPECT_EQ(waveInGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NODRIVER);
    ASSERT_EQ(waveInGetDevCapsA(2, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(caps.szPname), std::string(31, 'L'));
    EXPECT_EQ(waveInGetDevCapsA(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    // 32 bytes is less than the structure's size, so the call is refused although device 0 exists.
    EXPECT_EQ(waveInGetDevCapsA(0, &caps, 32), MMSYSERR_INVALPARAM);
    auto log = wd::log();
    // One count and five capability queries, refused ones included; entry 2 is therefore the query
    // for device 1.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].call, wd::Call::GetNumDevs);
    EXPECT_EQ(log[2].device, 1u);
    EXPECT_EQ(log[2].result, MMSYSERR_NODRIVER);
}

// A fault injected before a call comes out of it, once.
TEST_F(Double, AnActionBeforeACallRunsOnceAndMayThrow)
{
    wd::setDevices({{"Microphone"}});
    wd::beforeNext(wd::Call::GetNumDevs, [] { throw std::runtime_error("no sound system"); });
    EXPECT_THROW(waveInGetNumDevs(), std::runtime_error);
    EXPECT_EQ(waveInGetNumDevs(), 1u);
    // The call that threw is in the log too.
    EXPECT_EQ(wd::log(wd::Call::GetNumDevs).size(), 2u);
}

// complete() fills the oldest header with the samples and runs the callback
// on the double's own thread; it returns after the callback did.
TEST_F(Double, CompleteRunsTheCallbackOnItsOwnThread)
{
    Client c;
    ASSERT_EQ(c.open(), MMSYSERR_NOERROR);
    c.start();
    // 2048 samples of two bytes fill one 4096-byte block exactly.
    std::vector<std::int16_t> samples(2048);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 7 - 5000);
    // The headers take turns, so completion k lands in block k % 2: 0, 1, 0, 1.
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(wd::complete(samples));
        EXPECT_EQ(c.done, k + 1);
        EXPECT_EQ(0, std::memcmp(c.data[k % 2].data(), samples.data(), 4096));
        EXPECT_EQ(c.hdr[k % 2].dwBytesRecorded, 4096u);
    }
    EXPECT_NE(c.callbackThread, std::this_thread::get_id());
    // Each completion takes one header off the queue and its callback adds one, so the count stays
    // at one.
    EXPECT_EQ(wd::queued(), 1u);

    // The program's order inside the callback is in the log.
    std::vector<wd::Call> inCallback;
    // Filtering by thread leaves out the prepare and add that start() made on the test's own
    // thread.
    for (auto& r : wd::log())
        if (r.thread == c.callbackThread && r.call != wd::Call::Callback)
            inCallback.push_back(r.call);
    ASSERT_GE(inCallback.size(), 3u);
    EXPECT_EQ(inCallback[0], wd::Call::Unprepare);
    EXPECT_EQ(inCallback[1], wd::Call::Prepare);
    EXPECT_EQ(inCallback[2], wd::Call::AddBuffer);
    c.stop();
    EXPECT_EQ(wd::openHandle(), nullptr);
}

// A callback held inside the layer while the stop runs: reset waits for it,
// then hands back the block it queued, so the stop's unprepare loop ends.
TEST_F(Double, StopRacingACallbackInProgress)
{
    Client c;
    ASSERT_EQ(c.open(), MMSYSERR_NOERROR);
    c.start();
    // Set after start(), whose own prepare would otherwise be the one held. The callback now stops
    // between unpreparing its block and queueing the other.
    auto hold = wd::holdNext(wd::Call::Prepare);
    // complete() would wait here for the held callback, and the test could never release it.
    wd::completeAsync();
    ASSERT_TRUE(hold.waitReached());
    auto stopped = std::async(std::launch::async, [&] { c.stop(); });
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);  // reset waits for the callback
    hold.release();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    // The held callback counted its block; the one returned by the reset found capturing false and
    // was not counted.
    EXPECT_EQ(c.done, 1);
    for (auto& h : c.hdr)
        EXPECT_FALSE(h.dwFlags & (WHDR_INQUEUE | WHDR_PREPARED));
    auto resets = wd::log(wd::Call::Reset);
    ASSERT_EQ(resets.size(), 1u);
    // The block the callback queued came back by the reset, with WIM_DATA.
    bool returned = false;
    // Matching the reset's thread tells this callback from the one that ran on the double's own
    // thread.
    for (auto& r : wd::log(wd::Call::Callback))
        returned |= r.message == WIM_DATA && r.header == &c.hdr[1] && r.thread == resets[0].thread;
    EXPECT_TRUE(returned);
    EXPECT_EQ(wd::log(wd::Call::Close).back().result, MMSYSERR_NOERROR);
}

}  // namespace
