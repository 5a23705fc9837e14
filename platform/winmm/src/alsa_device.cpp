// A capture device over ALSA's "default" capture PCM, with a service thread
// of its own that reads it.
#include "capture.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace winmm {

namespace {
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void quietAlsa()
{
    static const bool quiet = [] {
        snd_lib_error_set_handler(&ignoreAlsaError);
        return true;
    }();
    (void)quiet;
}

MMRESULT fromErrno(int err)
{
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:
    case EHOSTDOWN:  // PipeWire's plugin, with no server to talk to
        return MMSYSERR_NODRIVER;
    case EBUSY: return MMSYSERR_ALLOCATED;
    case ENOMEM: return MMSYSERR_NOMEM;
    default: return MMSYSERR_ERROR;
    }
}

}  // namespace winmm

namespace {

using winmm::Capture;
using winmm::kChannels;
using winmm::kFrameBytes;
using winmm::kRate;

constexpr snd_pcm_uframes_t kScratchFrames = 4096;
constexpr snd_pcm_uframes_t kPeriodFrames = winmm::kBlockFrames;

using Clock = std::chrono::steady_clock;

// How long waveInClose waits for the service thread to let go of the PCM.
// Closing a PCM whose sound server hangs (stopped, not gone) waits inside the
// server's client library for an answer that may never come; past this the
// thread is left to finish on its own, so the caller is never held up.
constexpr auto kCloseWait = std::chrono::milliseconds(300);

struct Device final : Capture {
    Device(WAVEINCALLBACK* cb, DWORD_PTR instance) : Capture(cb, instance) {}
    ~Device() override
    {
        if (pcm)
            snd_pcm_close(pcm);
        if (wakeFd >= 0)
            close(wakeFd);
    }

    MMRESULT begin() override;
    void finish() override;

    static void wake(void* self)
    {
        std::uint64_t one = 1;
        // Full counter means a wake-up is pending anyway.
        [[maybe_unused]] auto r = write(static_cast<Device*>(self)->wakeFd, &one, sizeof one);
    }

    // The service thread: records until the stream is closed, then closes
    // the PCM itself and says so.
    void serve();
    void run();
    // Waits up to `limit` for serve() to end; true if it did.
    bool awaitEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(endMutex);
        return endCond.wait_for(lock, limit, [&] { return ended; });
    }
    // Brings the PCM to what the stream wants; false when the device failed,
    // with `failure` saying how.
    bool follow(bool want);
    // Waits for the PCM or a wake-up; false when the device failed.
    bool waitReadable();
    // Recovers the PCM from `err` (an overrun or a suspend) and has it
    // running; false when the device failed.
    bool restart(int err);
    // Before a header of `bytes` is handed back: holds it until paceAfter()
    // after the last one was, unless the stream is a whole period behind or
    // something wakes the thread.
    void pace(std::size_t bytes);
    // Waits for a wake-up for at most `limit`; true if one came.
    bool waitWake(Clock::duration limit);

    snd_pcm_t* pcm = nullptr;
    int wakeFd = -1;
    std::thread thread;
    // Service thread only.
    bool pcmRunning = false;            // follow(true) came last, whether or not its start took
    bool lost = false;                  // the device failed: nothing is read until a reset
    MMRESULT failure = MMSYSERR_ERROR;  // how, for a start that finds it failed
    unsigned acted = 0;                 // the stream's epoch when this thread last looked
    unsigned answered = 0;              // the stream's starts when this thread last answered them
    bool drained = false;               // the last read emptied the PCM
    Clock::time_point lastDone;         // when the last filled header was handed back; none since a start
    std::vector<char> scratch = std::vector<char>(kScratchFrames * kFrameBytes);
    std::vector<pollfd> fds;
    // Whether serve() has ended.
    std::mutex endMutex;
    std::condition_variable endCond;
    bool ended = false;
};

bool Device::follow(bool want)
{
    if (want) {
        if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED)
            snd_pcm_prepare(pcm);
        const int err = snd_pcm_start(pcm);
        pcmRunning = true;
        failure = err < 0 ? winmm::fromErrno(err) : MMSYSERR_ERROR;
        return err >= 0;
    }
    snd_pcm_drop(pcm);
    snd_pcm_prepare(pcm);
    pcmRunning = false;
    return true;
}

bool Device::restart(int err)
{
    if (snd_pcm_recover(pcm, err, 1) < 0)
        return false;
    // A resumed PCM runs again by itself; one prepared afresh needs a start.
    return snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING || snd_pcm_start(pcm) >= 0;
}

bool Device::waitReadable()
{
    int n = snd_pcm_poll_descriptors(pcm, fds.data() + 1, fds.size() - 1);
    if (n < 0)
        return false;
    if (poll(fds.data(), static_cast<nfds_t>(n + 1), -1) < 0)
        return errno == EINTR;
    if (fds[0].revents & POLLIN) {
        std::uint64_t v;
        [[maybe_unused]] auto r = read(wakeFd, &v, sizeof v);
    }
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents(pcm, fds.data() + 1, n, &revents) < 0)
        return false;
    if (revents & (POLLERR | POLLNVAL)) {
        switch (snd_pcm_state(pcm)) {
        case SND_PCM_STATE_XRUN: return restart(-EPIPE);
        case SND_PCM_STATE_SUSPENDED: return restart(-ESTRPIPE);
        case SND_PCM_STATE_RUNNING: return true;
        default: return false;
        }
    }
    return true;
}

void Device::serve()
{
    run();
    snd_pcm_close(pcm);
    pcm = nullptr;
    std::lock_guard lock(endMutex);
    ended = true;
    endCond.notify_all();
}

bool Device::waitWake(Clock::duration limit)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd wakeOnly{wakeFd, POLLIN, 0};
    if (ppoll(&wakeOnly, 1, &timeout, nullptr) <= 0)
        return false;
    std::uint64_t v;
    [[maybe_unused]] auto r = read(wakeFd, &v, sizeof v);
    return true;
}

void Device::pace(std::size_t bytes)
{
    if (lastDone == Clock::time_point())
        return;
    const auto due = lastDone + winmm::paceAfter(bytes);
    for (auto now = Clock::now(); now < due; now = Clock::now()) {
        if (snd_pcm_avail_update(pcm) >= static_cast<snd_pcm_sframes_t>(kPeriodFrames))
            return;
        // A reset, start or close: the stream decides what becomes of the block.
        if (waitWake(due - now))
            return;
    }
}

void Device::run()
{
    for (;;) {
        bool want = false, closing = false;
        unsigned seen = 0, asked = 0;
        stream.waitFor([&] {
            closing = stream.closed();
            want = stream.running();
            seen = stream.epoch();
            asked = stream.starts();
            // A reset is noticed by the epoch: a start right after it may
            // come before this thread ever sees the stream stopped.
            return closing || seen != acted || want != pcmRunning || (want && !lost) || asked != answered;
        });
        if (closing)
            return;
        if (seen != acted) {
            // A reset: what the PCM holds was recorded before it, and a failed
            // device gets another chance. Stopped and prepared afresh; started
            // again below if still wanted.
            acted = seen;
            lost = false;
            if (pcmRunning)
                follow(false);
            drained = false;
            lastDone = Clock::time_point();
            continue;
        }
        if (want != pcmRunning) {
            lost = !follow(want);
            drained = false;
            lastDone = Clock::time_point();
            continue;
        }
        // The PCM is as the stream wants it: a start waiting to hear so
        // learns whether the device records. Answered before anything is
        // read or handed back: the starter may hold a lock the callback takes.
        if (asked != answered) {
            answered = asked;
            stream.answerStarts(asked, want && lost ? failure : MMSYSERR_NOERROR);
        }
        if (!want || lost)
            continue;
        // A short read took everything there was: wait rather than ask again
        // (each read through a sound server's plugin costs several calls).
        if (drained) {
            drained = false;
            lost = !waitReadable();
            continue;
        }
        unsigned epoch;
        std::size_t length = 0;
        std::size_t room = stream.frontRoom(&epoch, &length);
        if (epoch != acted)
            continue;  // reset since the look above
        // With nothing queued keep reading: data without a header is dropped,
        // not left to age in the ring, even when a header is queued during
        // the read (it would take the read's oldest part, and the next one
        // would not follow it).
        snd_pcm_uframes_t frames = room ? (room + kFrameBytes - 1) / kFrameBytes : kScratchFrames;
        if (frames > kScratchFrames)
            frames = kScratchFrames;
        snd_pcm_sframes_t got = snd_pcm_readi(pcm, scratch.data(), frames);
        bool ok = true;
        if (got > 0) {
            const std::size_t bytes = static_cast<std::size_t>(got) * kFrameBytes;
            const bool fills = room && bytes >= room;
            if (fills)
                pace(length);
            if (room)
                stream.deliver(scratch.data(), bytes, epoch);
            if (fills)
                lastDone = Clock::now();
            drained = static_cast<snd_pcm_uframes_t>(got) < frames;
        } else if (got == -EAGAIN || got == 0) {
            ok = waitReadable();
        } else if (got == -EPIPE || got == -ESTRPIPE) {
            // Overrun (the service thread was held up) or suspend: start
            // afresh, then wait for data. A server that is gone reports
            // every read as an overrun and every recovery as done; its poll
            // then tells the truth.
            ok = restart(static_cast<int>(got));
            drained = true;
        } else {
            ok = false;
        }
        lost = !ok;
    }
}

MMRESULT openPcm(Device* dev)
{
    winmm::quietAlsa();
    int err = snd_pcm_open(&dev->pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) {
        dev->pcm = nullptr;
        return winmm::fromErrno(err);
    }
    // Each step checked on its own, its result code saying which the
    // device refused.
    snd_pcm_t* pcm = dev->pcm;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_any(pcm, hw) < 0)
        return MMSYSERR_ERROR;
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return MMSYSERR_NOTSUPPORTED;
    if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) < 0)
        return WAVERR_BADFORMAT;
    if (snd_pcm_hw_params_set_channels(pcm, hw, kChannels) < 0)
        return WAVERR_BADCHANNELS;
    if (snd_pcm_hw_params_set_rate(pcm, hw, kRate, 0) < 0)
        return WAVERR_BADRATE;
    // The period a block (or the nearest the device has), in a ring that
    // bridges a slow callback.
    snd_pcm_uframes_t period = kPeriodFrames;
    unsigned buffer = 200000;
    if (snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) < 0)
        return WAVERR_BADTIMING;
    if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr) < 0)
        return WAVERR_BADTIMING;
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0)
        return err == -EINVAL ? WAVERR_BADFORMAT : winmm::fromErrno(err);
    int n = snd_pcm_poll_descriptors_count(dev->pcm);
    if (n <= 0)
        return MMSYSERR_ERROR;
    dev->fds.assign(static_cast<std::size_t>(n) + 1, pollfd{});
    dev->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (dev->wakeFd < 0)
        return MMSYSERR_NOMEM;
    dev->fds[0] = pollfd{dev->wakeFd, POLLIN, 0};
    dev->stream.setWakeHook(&Device::wake, dev);
    return MMSYSERR_NOERROR;
}

MMRESULT Device::begin()
{
    try {
        // The thread shares the device: one left to finish on its own after
        // waveInClose still has it.
        thread = std::thread([dev = shared_from_this()] { static_cast<Device&>(*dev).serve(); });
    } catch (...) {
        return MMSYSERR_NOMEM;
    }
    pthread_setname_np(thread.native_handle(), "wavein");  // for top -H and debuggers
    stream.setServiceThread(thread.get_id());
    return MMSYSERR_NOERROR;
}

void Device::finish()
{
    if (awaitEnd(kCloseWait))
        thread.join();
    else
        thread.detach();  // stuck in a hung sound server; it ends when the server moves or goes
}

}  // namespace

MMRESULT winmm::openAlsaDefault(WAVEINCALLBACK* callback, DWORD_PTR instance, std::shared_ptr<Capture>& dev)
{
    auto alsa = std::make_shared<Device>(callback, instance);
    if (MMRESULT r = openPcm(alsa.get()))
        return r;
    dev = std::move(alsa);
    return MMSYSERR_NOERROR;
}
