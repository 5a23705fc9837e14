// The wave-input layer's insides that its capture devices, its test double
// and its tests share: argument checks, the queue of headers of one open
// device with its callback, the registry of live handles, and how a capture
// device is named.
#pragma once

#include <winmm/mmsystem.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace winmm {

// The one format the layer records.
bool isCaptureFormat(const WAVEFORMATEX& f);

// Open arguments apart from the device: 0 or the code to return.
MMRESULT checkOpenArgs(LPHWAVEIN phwi, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD fdwOpen);

// Headers of one open device. The owner's service thread calls deliver()
// (and only it); every other member may be called from any thread.
class Stream {
public:
    Stream(WAVEINCALLBACK* callback, DWORD_PTR instance);

    void setHandle(HWAVEIN h) { handle_ = h; }
    // The thread that sends WIM_DATA for filled headers.
    void setServiceThread(std::thread::id id);

    MMRESULT prepare(LPWAVEHDR hdr, UINT size);
    MMRESULT unprepare(LPWAVEHDR hdr, UINT size);
    MMRESULT add(LPWAVEHDR hdr, UINT size);
    // Asks for recording. With `answerWithin`, waits that long at most for
    // the service side's answer (answerStarts) and returns it; called from
    // the service thread, or unanswered in time, the start is taken as made.
    MMRESULT start(std::chrono::milliseconds answerWithin = {});
    MMRESULT reset();
    // Marks the stream closed unless a header is queued or it is called from
    // a callback (on the service thread, or of a reset handing headers back),
    // once a callback in progress has returned and resets on other threads
    // have handed their headers back; then the owner stops its thread.
    MMRESULT beginClose();
    void notify(UINT msg, DWORD_PTR param1 = 0);
    // Forgets the queued headers without touching them (their owner may be gone).
    void discard();

    // Service side. Copies up to `bytes` into the oldest queued header and
    // hands it back with WIM_DATA (without the lock) when full; with nothing
    // queued, or the stream stopped, the data is dropped. `data` null leaves
    // the header's bytes as they are. Returns the bytes used. `epoch` from
    // frontRoom() guards against a reset in between.
    std::size_t deliver(const char* data, std::size_t bytes, unsigned epoch);
    // Room left in the oldest queued header (0 if none) and the current
    // epoch; `length`, if given, gets that header's whole length.
    std::size_t frontRoom(unsigned* epoch, std::size_t* length = nullptr);
    std::size_t queuedCount();
    // Answers the starts asked up to `asked` (starts() when the service side
    // last looked) with `result`: 0 when the device records.
    void answerStarts(unsigned asked, MMRESULT result);

    // Waits on the stream's condition; `pred` is called with the lock held
    // and may read the state below. Used by the service thread.
    template <class Pred>
    void waitFor(Pred pred)
    {
        std::unique_lock lock(mutex_);
        cond_.wait(lock, [&] { return pred(); });
    }
    // Runs f with the lock held.
    template <class F>
    auto locked(F f)
    {
        std::lock_guard lock(mutex_);
        return f();
    }
    // Wakes waitFor() and the owner's wake hook.
    void setWakeHook(void (*hook)(void*), void* arg)
    {
        wakeHook_ = hook;
        wakeArg_ = arg;
    }

    // State, read under the lock (in waitFor's or locked's function):
    // recording wanted, closed, the epoch, which changes with every reset
    // and discard, and the number of starts asked so far.
    bool running() const { return running_; }
    bool closed() const { return closed_; }
    unsigned epoch() const { return epoch_; }
    unsigned starts() const { return starts_; }

private:
    bool queued(const WAVEHDR* hdr) const;
    // A header's calls need an open stream and a header it does not hold.
    MMRESULT headerFree(const WAVEHDR* hdr) const;
    void wakeLocked();

    WAVEINCALLBACK* callback_;
    DWORD_PTR instance_;
    HWAVEIN handle_ = nullptr;
    std::thread::id service_;
    void (*wakeHook_)(void*) = nullptr;
    void* wakeArg_ = nullptr;

    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<LPWAVEHDR> queue_;
    std::size_t frontFilled_ = 0;
    bool running_ = false;
    bool closed_ = false;
    unsigned epoch_ = 0;
    unsigned starts_ = 0;
    unsigned answered_ = 0;
    MMRESULT startResult_ = MMSYSERR_NOERROR;
    bool inCallback_ = false;
    // Threads in reset() sending WIM_DATA for the headers it took back, once
    // for each reset under way (one may run inside another's callback).
    std::vector<std::thread::id> handingBack_;
};

// Live handles. A handle is a number, never a pointer: a stale one is looked
// up, not dereferenced. Handles are never reused.
template <class Device>
class Registry {
public:
    HWAVEIN add(std::shared_ptr<Device> d)
    {
        std::lock_guard lock(mutex_);
        auto h = reinterpret_cast<HWAVEIN>(next_);
        next_ += 0x10;
        map_.emplace(h, std::move(d));
        return h;
    }
    std::shared_ptr<Device> find(HWAVEIN h)
    {
        std::lock_guard lock(mutex_);
        auto it = map_.find(h);
        return it == map_.end() ? nullptr : it->second;
    }
    void remove(HWAVEIN h)
    {
        std::lock_guard lock(mutex_);
        map_.erase(h);
    }
    std::vector<std::shared_ptr<Device>> all()
    {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Device>> v;
        for (auto& [h, d] : map_)
            v.push_back(d);
        return v;
    }

private:
    std::mutex mutex_;
    std::uintptr_t next_ = 0x51000;
    std::unordered_map<HWAVEIN, std::shared_ptr<Device>> map_;
};

// ---- the way to the sound ---------------------------------------------------
// When ALSA's default PCM is PipeWire's own plugin with nothing set that
// changes what it records, the PipeWire server it names ("" for the
// default one), which the layer then records from itself; otherwise none,
// and the layer reads ALSA's default PCM.
std::optional<std::string> pipeWireDefault();

// ---- device names -----------------------------------------------------------
// How a capture device is named in WAVEINCAPSA::szPname.
// "card: device", or the one that is set if the other is empty or the same.
std::string deviceName(std::string_view card, std::string_view device);

// Copies name into dst[size], cut to size - 1 bytes at a UTF-8 character
// boundary, always zero-terminated.
void copyName(char* dst, std::size_t size, std::string_view name);

}  // namespace winmm
