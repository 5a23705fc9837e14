// Recording when ALSA's read fails: real ALSA (the file plugin), with one
// read's result replaced by an error through a link-time wrap, since a
// suspend or a failing driver cannot be had on demand.
#include "helpers.h"

#include <test_support/sound.h>

#include <alsa/asoundlib.h>

#include <cerrno>

using namespace wtest;
namespace ts = test_support;

namespace {

// The error the next read returns instead of reading; 0 for none.
std::atomic<int> nextReadError{0};

}  // namespace

extern "C" {
snd_pcm_sframes_t __real_snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames);

snd_pcm_sframes_t __wrap_snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t frames)
{
    if (const int err = nextReadError.exchange(0))
        return err;
    return __real_snd_pcm_readi(pcm, buffer, frames);
}
}

namespace {

class ReadFault : public ::testing::Test {
protected:
    ReadFault()
        : config_((ts::writeRaw(dir_.file("in.raw"), std::vector<std::int16_t>(2 * 44100)),
                   ts::alsa::fileSource(dir_.file("in.raw"))))
    {
    }
    ~ReadFault() override { nextReadError = 0; }

    // Fails the next read and waits until it has been made.
    static void FailNextRead(int err)
    {
        nextReadError = err;
        while (nextReadError != 0)
            std::this_thread::sleep_for(1ms);
    }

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
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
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
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    ASSERT_TRUE(ring.waitFor(5));
    ring.cycling = false;
    FailNextRead(-EIO);
    std::this_thread::sleep_for(100ms);
    const std::size_t n = ring.count();
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(ring.count(), n) << "blocks still came after the device failed";

    ASSERT_EQ(waveInReset(ring.handle()), MMSYSERR_NOERROR);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(i), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    const std::size_t handedBack = ring.count();
    ring.cycling = true;
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    EXPECT_TRUE(ring.waitFor(handedBack + 10, 5s)) << "the reset did not revive the device";
    EXPECT_TRUE(ring.stop());
}

}  // namespace
