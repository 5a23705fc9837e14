// A capture device straight from PipeWire, where ALSA's default PCM is
// PipeWire's own plugin. The plugin records through a stream like this one
// and then hands the data to a reading thread of ours: going to the stream
// directly saves that thread's wake-up, and a copy, on every block. Filled
// headers are handed back from PipeWire's data thread, which is then the
// device's service thread.
#include "capture.h"

#include <alsa/asoundlib.h>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

using winmm::Capture;

using winmm::kFrameBytes;
using winmm::kRate;

// What the pacing holds back at most: frames beyond it are the oldest and
// are dropped, as a ring that overruns drops them.
constexpr std::size_t kHeldBytes = 16 * 1024 * kFrameBytes;

using Clock = std::chrono::steady_clock;

// The server a PCM's definition names when it is PipeWire's plugin with
// nothing set beyond that server, its playback side and its description
// ("" for the default server); otherwise none. Any other setting (a node, a
// rate, a role) makes the plugin record what this stream would not, so such
// a PCM is left to the plugin.
std::optional<std::string> pipeWireServer(snd_config_t* pcm)
{
    using namespace std::string_view_literals;
    bool pipeWire = false;
    std::string server;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, pcm)
    {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            return std::nullopt;
        const std::string_view key = id;
        if (key == "hint" || key == "comment" || key == "playback_node")
            continue;
        const char* value = nullptr;
        if (snd_config_get_string(entry, &value) < 0)
            return std::nullopt;
        if (key == "type")
            pipeWire = value == "pipewire"sv;
        else if (key == "server")
            server = value;
        else if (key != "capture_node" || value != "-1"sv)
            return std::nullopt;
    }
    return pipeWire ? std::optional(server) : std::nullopt;
}

class PipeWireDevice final : public Capture {
public:
    PipeWireDevice(WAVEINCALLBACK* cb, DWORD_PTR instance) : Capture(cb, instance) {}
    ~PipeWireDevice() override { teardown(); }

    // Connects to `server` and sets up the stream, inactive until a start.
    MMRESULT open(const std::string& server);
    MMRESULT begin() override { return MMSYSERR_NOERROR; }
    void finish() override { teardown(); }

private:
    static void wake(void* self);
    static void onWake(void* self, std::uint64_t);
    static void onProcess(void* self);
    static void onPaceTimer(void* self, std::uint64_t);
    static void onStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*);
    static void onCoreError(void* self, std::uint32_t id, int, int res, const char*);

    // On the loop thread: the stream active as wanted, starts answered.
    void follow();
    // On the data thread: hands `bytes` to the stream, after what is held.
    void take(const char* data, std::size_t bytes);
    // Fills headers from `data` while the pacing lets it; returns the bytes
    // used, the rest to be held. All of it is dropped once the stream's
    // epoch is no longer heldEpoch_.
    std::size_t fill(const char* data, std::size_t bytes);
    // Hands back what is held as far as the pacing lets it, and wakes the
    // data thread again when it next may.
    void release();
    // After a reset since the last look: nothing held, no header handed
    // back since.
    void forgetIfReset();
    // On the data thread, between its cycles: the stream's listener and
    // the pacing timer taken off, since that thread calls both without the
    // loop's lock (and the timer was made there).
    static int detach(spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* self);
    void teardown();

    static constexpr pw_core_events kCoreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &onCoreError;
        return e;
    }();
    static constexpr pw_stream_events kStreamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &onStateChanged;
        e.process = &onProcess;
        return e;
    }();

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* pw_ = nullptr;
    spa_source* wake_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    // Loop thread only.
    bool active_ = false;
    bool lost_ = false;                  // the server is gone, or the stream failed
    MMRESULT failure_ = MMSYSERR_ERROR;  // how, for a start that finds it lost
    unsigned answered_ = 0;              // the stream's starts when last answered
    // Data thread only.
    std::thread::id serving_;
    pw_loop* dataLoop_ = nullptr;
    spa_source* paceTimer_ = nullptr;
    // A cycle of the server longer than a block (a quantum forced above the
    // stream's latency) brings two blocks or more at once: they are paced
    // as on ALSA (paceAfter), and what waits is held here, in order.
    std::vector<char> held_;
    unsigned heldEpoch_ = 0;  // the stream's epoch when held_ and the data at hand came
    Clock::time_point lastDone_;
    Clock::time_point due_;  // when the held header may go
};

void PipeWireDevice::wake(void* self)
{
    auto* d = static_cast<PipeWireDevice*>(self);
    pw_loop_signal_event(pw_thread_loop_get_loop(d->loop_), d->wake_);
}

void PipeWireDevice::onWake(void* self, std::uint64_t)
{
    static_cast<PipeWireDevice*>(self)->follow();
}

void PipeWireDevice::follow()
{
    bool closing = false, want = false;
    unsigned asked = 0;
    stream.locked([&] {
        closing = stream.closed();
        want = stream.running();
        asked = stream.starts();
    });
    if (closing)
        return;
    // A reset needs nothing here: the data thread drops what it holds back
    // for pacing, and what a cycle under way delivers, by the epoch.
    if (want != active_) {
        pw_stream_set_active(pw_, want);
        active_ = want;
    }
    if (asked != answered_) {
        answered_ = asked;
        stream.answerStarts(asked, want && lost_ ? failure_ : MMSYSERR_NOERROR);
    }
}

void PipeWireDevice::onProcess(void* self)
{
    auto* d = static_cast<PipeWireDevice*>(self);
    if (const auto me = std::this_thread::get_id(); me != d->serving_) {
        d->serving_ = me;
        pthread_setname_np(pthread_self(), "wavein");  // for top -H and debuggers
        d->stream.setServiceThread(me);
    }
    pw_buffer* b = pw_stream_dequeue_buffer(d->pw_);
    if (!b)
        return;
    const spa_data& data = b->buffer->datas[0];
    if (data.data && data.chunk) {
        const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
        const std::size_t size = std::min(data.chunk->size, data.maxsize - offset);
        d->take(static_cast<const char*>(data.data) + offset, size);
    }
    pw_stream_queue_buffer(d->pw_, b);
}

void PipeWireDevice::take(const char* data, std::size_t bytes)
{
    forgetIfReset();
    if (held_.empty()) {
        const std::size_t used = fill(data, bytes);
        data += used;
        bytes -= used;
    }
    if (bytes == 0)
        return;
    if (bytes > kHeldBytes) {
        data += bytes - kHeldBytes;
        bytes = kHeldBytes;
    }
    if (held_.size() + bytes > kHeldBytes)
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_.size() + bytes - kHeldBytes));
    held_.insert(held_.end(), data, data + bytes);
    release();
}

std::size_t PipeWireDevice::fill(const char* data, std::size_t bytes)
{
    std::size_t done = 0;
    while (done < bytes) {
        unsigned epoch;
        std::size_t length = 0;
        const std::size_t room = stream.frontRoom(&epoch, &length);
        // Nothing queued: dropped, not left to age. A reset since these
        // bytes came (a header's callback may reset and record again):
        // they were recorded before it, and belong to no header now.
        if (room == 0 || epoch != heldEpoch_)
            return bytes;
        const std::size_t left = bytes - done;
        if (left >= room && lastDone_ != Clock::time_point()) {
            due_ = lastDone_ + winmm::paceAfter(length);
            if (Clock::now() < due_ && left - room < length)
                return done;
        }
        // A header that ends inside a frame loses the rest of it, so that
        // the next one starts on a frame.
        const std::size_t used = stream.deliver(data + done, left, epoch);
        if (used >= room)
            lastDone_ = Clock::now();
        done += std::min(left, (used + kFrameBytes - 1) / kFrameBytes * kFrameBytes);
    }
    return done;
}

void PipeWireDevice::release()
{
    const std::size_t used = fill(held_.data(), held_.size());
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used));
    if (held_.empty())
        return;
    if (!paceTimer_)
        paceTimer_ = pw_loop_add_timer(dataLoop_, &PipeWireDevice::onPaceTimer, this);
    if (!paceTimer_) {
        held_.clear();
        return;
    }
    // The loop's timers run on the monotonic clock, as steady_clock does.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due_.time_since_epoch()).count();
    timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pw_loop_update_timer(dataLoop_, paceTimer_, &at, nullptr, true);
}

void PipeWireDevice::forgetIfReset()
{
    unsigned epoch;
    stream.frontRoom(&epoch);
    if (epoch == heldEpoch_)
        return;
    held_.clear();
    heldEpoch_ = epoch;
    lastDone_ = Clock::time_point();
}

void PipeWireDevice::onPaceTimer(void* self, std::uint64_t)
{
    auto* d = static_cast<PipeWireDevice*>(self);
    d->forgetIfReset();
    if (!d->held_.empty())
        d->release();
}

int PipeWireDevice::detach(spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* self)
{
    auto* d = static_cast<PipeWireDevice*>(self);
    if (d->pw_)
        spa_hook_remove(&d->streamListener_);
    if (d->paceTimer_)
        pw_loop_destroy_source(d->dataLoop_, d->paceTimer_);
    d->paceTimer_ = nullptr;
    return 0;
}

void PipeWireDevice::onStateChanged(void* self, pw_stream_state, pw_stream_state state, const char*)
{
    auto* d = static_cast<PipeWireDevice*>(self);
    if (state == PW_STREAM_STATE_ERROR) {
        d->lost_ = true;
        d->failure_ = MMSYSERR_ERROR;
    }
}

void PipeWireDevice::onCoreError(void* self, std::uint32_t id, int, int res, const char*)
{
    auto* d = static_cast<PipeWireDevice*>(self);
    if (id == PW_ID_CORE && res == -EPIPE) {
        d->lost_ = true;
        d->failure_ = MMSYSERR_NODRIVER;
    }
}

MMRESULT PipeWireDevice::open(const std::string& server)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
    loop_ = pw_thread_loop_new("wavein-loop", nullptr);
    if (!loop_)
        return MMSYSERR_NOMEM;
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    // Fails where PipeWire's modules are missing (its library installed
    // alone): no sound system to record from, as the errno tells.
    context_ = pw_context_new(loop, nullptr, 0);
    if (!context_)
        return winmm::fromErrno(errno ? -errno : -ENOMEM);
    dataLoop_ = pw_data_loop_get_loop(pw_context_get_data_loop(context_));
    held_.reserve(kHeldBytes);
    if (pw_thread_loop_start(loop_) < 0)
        return MMSYSERR_NOMEM;
    pw_thread_loop_lock(loop_);
    const auto unlocked = [this](MMRESULT r) {
        pw_thread_loop_unlock(loop_);
        return r;
    };
    pw_properties* remote = server.empty() ? nullptr : pw_properties_new(PW_KEY_REMOTE_NAME, server.c_str(), nullptr);
    core_ = pw_context_connect(context_, remote, 0);
    if (!core_)
        return unlocked(winmm::fromErrno(-errno));
    pw_core_add_listener(core_, &coreListener_, &kCoreEvents, this);
    wake_ = pw_loop_add_event(loop, &onWake, this);
    if (!wake_)
        return unlocked(MMSYSERR_NOMEM);
    // The latency of one block: the server's cycle follows the program's
    // block, as with the plugin's period.
    const std::string latency = std::to_string(winmm::kBlockFrames) + "/" + std::to_string(kRate);
    pw_ = pw_stream_new(core_, "Capture",
                        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                          PW_KEY_NODE_LATENCY, latency.c_str(), nullptr));
    if (!pw_)
        return unlocked(MMSYSERR_NOMEM);
    pw_stream_add_listener(pw_, &streamListener_, &kStreamEvents, this);
    std::uint8_t podBytes[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBytes, sizeof podBytes);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16_LE;
    format.rate = kRate;
    format.channels = winmm::kChannels;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE |
                                                    PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (const int err = pw_stream_connect(pw_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1); err < 0)
        return unlocked(winmm::fromErrno(err));
    stream.setWakeHook(&PipeWireDevice::wake, this);
    return unlocked(MMSYSERR_NOERROR);
}

void PipeWireDevice::teardown()
{
    if (!loop_)
        return;
    pw_thread_loop_lock(loop_);
    // Nothing of ours is called back on the data thread after this, and
    // destroying the stream then takes it off that thread.
    if (dataLoop_)
        pw_loop_invoke(dataLoop_, &PipeWireDevice::detach, 0, nullptr, 0, true, this);
    if (pw_) {
        pw_stream_destroy(pw_);
        pw_ = nullptr;
    }
    if (core_) {
        spa_hook_remove(&coreListener_);
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    if (wake_) {
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), wake_);
        wake_ = nullptr;
    }
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    if (context_) {
        pw_context_destroy(context_);
        context_ = nullptr;
    }
    pw_thread_loop_destroy(loop_);
    loop_ = nullptr;
}

}  // namespace

std::optional<std::string> winmm::pipeWireDefault()
{
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0)
        return std::nullopt;
    std::optional<std::string> server;
    snd_config_t* pcm = nullptr;
    if (snd_config_search(top, "pcm.default", &pcm) >= 0 && snd_config_get_type(pcm) == SND_CONFIG_TYPE_COMPOUND)
        server = pipeWireServer(pcm);
    snd_config_unref(top);
    return server;
}

MMRESULT winmm::openPipeWire(const std::string& server, WAVEINCALLBACK* callback, DWORD_PTR instance,
                             std::shared_ptr<Capture>& dev)
{
    auto pw = std::make_shared<PipeWireDevice>(callback, instance);
    if (MMRESULT r = pw->open(server))
        return r;
    dev = std::move(pw);
    return MMSYSERR_NOERROR;
}
