// Recording when ALSA's start or read fails, or a read runs dry or is held
// up: real ALSA (the file plugin), with starts and reads changed through a
// link-time wrap, since a suspend, a failing driver or a read caught by a
// reset cannot be had on demand.
#include "helpers.h"

#include <test_support/sound.h>

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

using namespace wtest;
namespace ts = test_support;

namespace {

// The error the next start or read returns instead of starting or reading;
// 0 for none.
std::atomic<int> nextStartError{0};
std::atomic<int> nextReadError{0};
// Frames the reads may still give, -1 for any number; once none are
// left a read finds nothing (-EAGAIN), and counts so in dryReads.
std::atomic<long> framesLeft{-1};
std::atomic<int> dryReads{0};
// Held reads: the next one waits inside until released, then gives
// frames of kHeldValue without reading.
constexpr std::int16_t kHeldValue = 0x7f7f;
std::mutex holdMutex;
std::condition_variable holdCond;
bool holdNext = false, holding = false, holdReleased = false;

}  // namespace

extern "C" {
int __real_snd_pcm_start(snd_pcm_t* pcm);

int __wrap_snd_pcm_start(snd_pcm_t* pcm)
{
    if (const int err = nextStartError.exchange(0))
        return err;
    return __real_snd_pcm_start(pcm);
}

snd_pcm_sframes_t __real_snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames);

snd_pcm_sframes_t __wrap_snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames)
{
    if (const int err = nextReadError.exchange(0))
        return err;
    {
        std::unique_lock lock(holdMutex);
        if (holdNext) {
            holdNext = false;
            holding = true;
            holdCond.notify_all();
            holdCond.wait(lock, [] { return holdReleased; });
            std::fill_n(static_cast<std::int16_t*>(buffer), 2 * frames, kHeldValue);
            return static_cast<snd_pcm_sframes_t>(frames);
        }
    }
    long left = framesLeft;
    if (left == 0) {
        ++dryReads;
        return -EAGAIN;
    }
    if (left > 0)
        frames = std::min<snd_pcm_uframes_t>(frames, static_cast<snd_pcm_uframes_t>(left));
    const snd_pcm_sframes_t got = __real_snd_pcm_readi(pcm, buffer, frames);
    if (left > 0 && got > 0)
        framesLeft -= got;
    return got;
}
}

namespace {

// A second of a ramp, different in every value, to read from.
std::vector<std::int16_t> ramp()
{
    std::vector<std::int16_t> v(2 * 44100);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::int16_t>(i % 30000);
    return v;
}

// Reads made to fail or held, and put right after each test.
class ReadFaults : public ::testing::Test {
protected:
    ~ReadFaults() override
    {
        nextStartError = 0;
        nextReadError = 0;
        framesLeft = -1;
        ReleaseRead();
        std::lock_guard lock(holdMutex);
        holdNext = holding = holdReleased = false;
    }

    // Fails the next read and waits until it has been made.
    static void FailNextRead(int err)
    {
        nextReadError = err;
        while (nextReadError != 0)
            std::this_thread::sleep_for(1ms);
    }

    // Holds the next read; WaitForHeldRead waits until it is being made.
    static void HoldNextRead()
    {
        std::lock_guard lock(holdMutex);
        holdNext = true;
    }
    static void WaitForHeldRead()
    {
        std::unique_lock lock(holdMutex);
        holdCond.wait(lock, [] { return holding; });
    }
    static void ReleaseRead()
    {
        std::lock_guard lock(holdMutex);
        holdReleased = true;
        holdCond.notify_all();
    }
};

class ReadFault : public ReadFaults {
protected:
    ReadFault()
        : stream_(ramp()),
          config_((ts::writeRaw(dir_.file("in.raw"), stream_), ts::alsa::fileSource(dir_.file("in.raw"))))
    {
    }

    std::vector<std::int16_t> stream_;
    ts::TempDir dir_;
    ts::AlsaConfig config_;
};

struct Recoverable {
    const char* what;
    int err;
};

void PrintTo(const Recoverable& r, std::ostream* os)
{
    *os << r.what;
}

class Recovered : public ReadFault, public ::testing::WithParamInterface<Recoverable> {};

// An overrun, or a suspend the device resumes from (and so runs again
// without a start): recording goes on by itself.
TEST_P(Recovered, RecordingGoesOn)
{
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    ASSERT_TRUE(ring.waitFor(5));
    FailNextRead(GetParam().err);
    const std::size_t n = ring.count();
    EXPECT_TRUE(ring.waitFor(n + 10, 5s)) << "no blocks after the failed read";
    EXPECT_TRUE(ring.stop());
}

INSTANTIATE_TEST_SUITE_P(Reads, Recovered,
                         ::testing::Values(Recoverable{"overrun", -EPIPE}, Recoverable{"suspend", -ESTRPIPE}),
                         [](const auto& info) { return std::string(info.param.what); });

// A read that fails outright stops delivery; a reset with the start right
// after it, as a caller restarting would make them, records again.
TEST_F(ReadFault, AResetAndStartRightAfterItReviveAFailedDevice)
{
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    ASSERT_TRUE(ring.waitFor(5));
    // Still cycling: a layer that read on past the failure would go on
    // handing blocks back.
    FailNextRead(-EIO);
    std::this_thread::sleep_for(100ms);
    const std::size_t n = ring.count();
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(ring.count(), n) << "blocks still came after the device failed";
    std::size_t handedBack = 0;
    ASSERT_NO_FATAL_FAILURE(ResetAndRecordAgain(ring, handedBack));
    EXPECT_TRUE(ring.waitFor(handedBack + 10, 5s)) << "the reset did not revive the device";
    EXPECT_TRUE(ring.stop());
}

// A device that opens but will not start: the start says why, nothing is
// recorded, and a reset with a start after it records.
struct StartRefusal {
    const char* what;
    int err;
    MMRESULT result;
};

void PrintTo(const StartRefusal& r, std::ostream* os)
{
    *os << r.what;
}

class StartRefused : public ReadFault, public ::testing::WithParamInterface<StartRefusal> {};

TEST_P(StartRefused, TheStartFailsAndAResetAndStartRecord)
{
    Ring ring(2);
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    nextStartError = GetParam().err;
    EXPECT_EQ(waveInStart(ring.handle()), GetParam().result);
    EXPECT_EQ(nextStartError, 0) << "the start never reached the device";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ring.count(), 0u) << "blocks came from a device that did not start";
    std::size_t handedBack = 0;
    ASSERT_NO_FATAL_FAILURE(ResetAndRecordAgain(ring, handedBack));
    EXPECT_TRUE(ring.waitFor(handedBack + 5, 5s)) << "the reset did not revive the device";
    EXPECT_TRUE(ring.stop());
}

INSTANTIATE_TEST_SUITE_P(Starts, StartRefused,
                         ::testing::Values(StartRefusal{"failing", -EIO, MMSYSERR_ERROR},
                                           StartRefusal{"gone", -ENODEV, MMSYSERR_NODRIVER}),
                         [](const auto& info) { return std::string(info.param.what); });

// A reset while a header is part-filled hands it back with what it holds:
// the bytes recorded so far, the stream's first ones.
TEST_F(ReadFault, ResetHandsBackAPartFilledHeaderWithTheBytesRecorded)
{
    Ring ring(1);  // 1024 frames
    ring.cycling = false;
    framesLeft = 300;
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    while (dryReads == 0)  // the 300 frames delivered, and nothing more to read
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ring.count(), 0u);
    ASSERT_EQ(waveInReset(ring.handle()), MMSYSERR_NOERROR);
    const auto blocks = ring.blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].bytesRecorded, 300u * 4u);
    EXPECT_EQ(0, std::memcmp(blocks[0].data.data(), stream_.data(), 300 * 4));
    framesLeft = -1;
    EXPECT_TRUE(ring.stop());
}

// What a read caught by a reset brings back belongs to no header: not the
// one queued after the reset, which fills with what is read after it.
TEST_F(ReadFault, AReadCaughtByAResetFillsNoHeaderQueuedAfterIt)
{
    Ring ring(1);
    ring.cycling = false;
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    HoldNextRead();
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    WaitForHeldRead();  // the read for the header is under way

    ASSERT_EQ(waveInReset(ring.handle()), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(0), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    ReleaseRead();

    ASSERT_TRUE(ring.waitFor(2));
    const auto blocks = ring.blocks();
    const std::vector<char>& after = blocks[1].data;
    std::vector<std::int16_t> values(after.size() / 2);
    std::memcpy(values.data(), after.data(), after.size());
    EXPECT_EQ(std::count(values.begin(), values.end(), kHeldValue), 0)
        << "the read made before the reset filled the header queued after it";
    EXPECT_TRUE(ring.stop());
}

// What is read while nothing is queued is dropped, even when headers are
// queued during the read: the first of them would take the read's oldest
// part and the second would not follow it.
TEST_F(ReadFault, AReadMadeWithNothingQueuedFillsNoHeaderQueuedDuringIt)
{
    Ring ring(2);
    ring.cycling = false;
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    HoldNextRead();
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    WaitForHeldRead();  // a read with nothing queued
    ring.queueFirst(2);
    ReleaseRead();

    ASSERT_TRUE(ring.waitFor(2));
    const auto blocks = ring.blocks();
    std::vector<std::int16_t> values(blocks[0].data.size());  // both blocks' samples, in order
    std::memcpy(values.data(), blocks[0].data.data(), blocks[0].data.size());
    std::memcpy(values.data() + values.size() / 2, blocks[1].data.data(), blocks[1].data.size());
    EXPECT_EQ(std::count(values.begin(), values.end(), kHeldValue), 0)
        << "the read made with nothing queued filled a header queued during it";
    const std::size_t half = values.size() / 2;
    EXPECT_EQ((values[half] - values[half - 1] + 30000) % 30000, 1)
        << "the second header does not go on where the first ended";
    EXPECT_TRUE(ring.stop());
}

// The layer as a client of a private sound server, which records in real
// time: what a read finds is what the device gathered since the last one.
// Through ALSA: on PipeWire its plugin behind plug, since the layer goes
// round the plugin alone.
class ReadFaultOnServer : public ReadFaults {
protected:
    ReadFaultOnServer()
        : server_(ts::SoundServer::machineKind() == "pipewire" ? ts::SoundServer::Route::PipeWirePlugin
                                                               : ts::SoundServer::Route::Desktop)
    {
    }

    void SetUp() override
    {
        ASSERT_EQ(server_.error(), "");
        client_ = std::make_unique<ts::SoundClient>(server_);
    }

    ts::SoundServer server_;
    std::unique_ptr<ts::SoundClient> client_;
};

// A reset, and a start right after it, while a read is under way: the
// header queued after them fills with what is recorded after the reset,
// not with what the device gathered before it.
TEST_F(ReadFaultOnServer, AResetDropsWhatTheDeviceGatheredBeforeIt)
{
    constexpr std::size_t kLast = 1023;
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    auto player = server_.play(counting(44100 * 20));
    const auto counts = [](const Block& a, const Block& b) {
        return frameCount(a, kLast) > 0 && frameCount(b, 0) == frameCount(a, kLast) + 1;
    };
    for (const auto until = Clock::now() + 5s;; std::this_thread::sleep_for(10ms)) {
        const auto b = ring.blocks();
        if (b.size() > 2 && counts(b[b.size() - 2], b.back()))
            break;
        ASSERT_LT(Clock::now(), until) << "the counting signal never arrived";
    }

    HoldNextRead();
    WaitForHeldRead();
    const long lastBefore = frameCount(ring.blocks().back(), kLast);
    std::this_thread::sleep_for(150ms);  // 6615 frames gather in the device
    std::size_t handedBack = 0;
    ASSERT_NO_FATAL_FAILURE(ResetAndRecordAgain(ring, handedBack));
    ReleaseRead();

    ASSERT_TRUE(ring.waitFor(handedBack + 1, 5s));
    const long skipped = frameCount(ring.blocks()[handedBack], 0) - lastBefore;
    // Without the drop it goes on where the last block before left off,
    // less than a block later.
    EXPECT_GT(skipped, 3000) << "the header queued after the reset holds audio recorded before it";
    EXPECT_TRUE(ring.stop());
}

}  // namespace
