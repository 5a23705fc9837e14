#include <winmm/winmm_p.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace winmm {

namespace {

// The program may still be reading a buffer it queued again (a picture slower
// than one block reads the samples while the device refills them), so the
// samples go in with relaxed atomic stores: such a read is then defined and
// sees old or new values, never torn ones.
void storeShared(char* to, const char* from, std::size_t n)
{
    if ((reinterpret_cast<std::uintptr_t>(to) | n) % 2 == 0) {
        auto* samples = reinterpret_cast<std::int16_t*>(to);
        for (std::size_t i = 0; i < n / 2; ++i) {
            std::int16_t v;
            std::memcpy(&v, from + 2 * i, 2);
            std::atomic_ref<std::int16_t>(samples[i]).store(v, std::memory_order_relaxed);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            std::atomic_ref<char>(to[i]).store(from[i], std::memory_order_relaxed);
    }
}

}  // namespace

bool isCaptureFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels == 2 && f.nSamplesPerSec == 44100 && f.wBitsPerSample == 16 &&
           f.nBlockAlign == 4 && f.nAvgBytesPerSec == 176400;
}

MMRESULT checkOpenArgs(LPHWAVEIN phwi, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback, DWORD fdwOpen)
{
    if (!phwi || !pwfx)
        return MMSYSERR_INVALPARAM;
    if (fdwOpen != CALLBACK_FUNCTION && fdwOpen != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (fdwOpen == CALLBACK_FUNCTION && dwCallback == 0)
        return MMSYSERR_INVALPARAM;
    if (!isCaptureFormat(*pwfx))
        return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

Stream::Stream(WAVEINCALLBACK* callback, DWORD_PTR instance) : callback_(callback), instance_(instance) {}

void Stream::setServiceThread(std::thread::id id)
{
    std::lock_guard lock(mutex_);
    service_ = id;
}

bool Stream::queued(const WAVEHDR* hdr) const
{
    return std::find(queue_.begin(), queue_.end(), hdr) != queue_.end();
}

void Stream::wakeLocked()
{
    cond_.notify_all();
    if (wakeHook_)
        wakeHook_(wakeArg_);
}

void Stream::notify(UINT msg, DWORD_PTR param1)
{
    if (callback_)
        callback_(handle_, msg, instance_, param1, 0);
}

MMRESULT Stream::headerFree(const WAVEHDR* hdr) const
{
    if (closed_)
        return MMSYSERR_INVALHANDLE;
    // Our own queue decides, not the flags: the caller may have rewritten them.
    if (queued(hdr))
        return WAVERR_STILLPLAYING;
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::prepare(LPWAVEHDR hdr, UINT size)
{
    if (!hdr || size != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex_);
    if (const MMRESULT r = headerFree(hdr); r != MMSYSERR_NOERROR)
        return r;
    if (!hdr->lpData || hdr->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::unprepare(LPWAVEHDR hdr, UINT size)
{
    if (!hdr || size != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex_);
    if (const MMRESULT r = headerFree(hdr); r != MMSYSERR_NOERROR)
        return r;
    if (hdr->dwFlags & WHDR_PREPARED)
        hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::add(LPWAVEHDR hdr, UINT size)
{
    if (!hdr || size != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex_);
    if (const MMRESULT r = headerFree(hdr); r != MMSYSERR_NOERROR)
        return r;
    if (!hdr->lpData || hdr->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    hdr->dwBytesRecorded = 0;
    queue_.push_back(hdr);
    // From a callback the service thread looks at the queue as soon as the
    // callback returns: waking it would only cost a system call and a turn.
    if (std::this_thread::get_id() != service_)
        wakeLocked();
    return MMSYSERR_NOERROR;
}

MMRESULT Stream::start(std::chrono::milliseconds answerWithin)
{
    std::unique_lock lock(mutex_);
    if (closed_)
        return MMSYSERR_INVALHANDLE;
    running_ = true;
    const unsigned ticket = ++starts_;
    wakeLocked();
    if (answerWithin.count() <= 0 || std::this_thread::get_id() == service_)
        return MMSYSERR_NOERROR;
    // Wrap-safe: answered once the answer's count has reached this ticket.
    const auto answered = [&] { return static_cast<int>(answered_ - ticket) >= 0; };
    if (!cond_.wait_for(lock, answerWithin, [&] { return answered() || closed_; }) || !answered())
        return MMSYSERR_NOERROR;
    return startResult_;
}

void Stream::answerStarts(unsigned asked, MMRESULT result)
{
    std::lock_guard lock(mutex_);
    answered_ = asked;
    startResult_ = result;
    cond_.notify_all();
}

MMRESULT Stream::reset()
{
    std::vector<LPWAVEHDR> back;
    {
        std::unique_lock lock(mutex_);
        if (closed_)
            return MMSYSERR_INVALHANDLE;
        running_ = false;
        ++epoch_;
        wakeLocked();
        // A callback in progress may still queue a header; it must come back too.
        if (std::this_thread::get_id() != service_)
            cond_.wait(lock, [&] { return !inCallback_; });
        for (std::size_t i = 0; i < queue_.size(); ++i) {
            LPWAVEHDR hdr = queue_[i];
            hdr->dwBytesRecorded = i == 0 ? static_cast<DWORD>(frontFilled_) : 0;
            hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        }
        back.assign(queue_.begin(), queue_.end());
        queue_.clear();
        frontFilled_ = 0;
        if (back.empty())
            return MMSYSERR_NOERROR;
        handingBack_.push_back(std::this_thread::get_id());
    }
    for (LPWAVEHDR hdr : back)
        notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(hdr));
    std::lock_guard lock(mutex_);
    handingBack_.erase(std::find(handingBack_.begin(), handingBack_.end(), std::this_thread::get_id()));
    cond_.notify_all();
    return MMSYSERR_NOERROR;
}

void Stream::discard()
{
    std::lock_guard lock(mutex_);
    running_ = false;
    ++epoch_;
    queue_.clear();
    frontFilled_ = 0;
    wakeLocked();
}

MMRESULT Stream::beginClose()
{
    std::unique_lock lock(mutex_);
    if (closed_)
        return MMSYSERR_INVALHANDLE;
    // The owner joins the service thread next: it cannot do that on it.
    // Nor inside a callback of a reset's: the headers after the one it
    // is about would come back after WIM_CLOSE.
    const auto self = std::this_thread::get_id();
    if (self == service_ || std::find(handingBack_.begin(), handingBack_.end(), self) != handingBack_.end())
        return MMSYSERR_HANDLEBUSY;
    // The callback in progress may still be using its header, or queue one;
    // a reset on another thread still has headers to send back.
    cond_.wait(lock, [&] { return !inCallback_ && handingBack_.empty(); });
    if (closed_)
        return MMSYSERR_INVALHANDLE;
    if (!queue_.empty())
        return WAVERR_STILLPLAYING;
    closed_ = true;
    running_ = false;
    wakeLocked();
    return MMSYSERR_NOERROR;
}

std::size_t Stream::frontRoom(unsigned* epoch, std::size_t* length)
{
    std::lock_guard lock(mutex_);
    *epoch = epoch_;
    if (length)
        *length = queue_.empty() ? 0 : queue_.front()->dwBufferLength;
    return queue_.empty() ? 0 : queue_.front()->dwBufferLength - frontFilled_;
}

std::size_t Stream::queuedCount()
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t Stream::deliver(const char* data, std::size_t bytes, unsigned epoch)
{
    LPWAVEHDR done = nullptr;
    std::size_t used = bytes;
    {
        std::lock_guard lock(mutex_);
        if (epoch != epoch_ || closed_ || !running_ || queue_.empty())
            return bytes;
        LPWAVEHDR hdr = queue_.front();
        used = std::min<std::size_t>(hdr->dwBufferLength - frontFilled_, bytes);
        if (data)
            storeShared(hdr->lpData + frontFilled_, data, used);
        frontFilled_ += used;
        if (frontFilled_ >= hdr->dwBufferLength) {
            hdr->dwBytesRecorded = static_cast<DWORD>(frontFilled_);
            hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            queue_.pop_front();
            frontFilled_ = 0;
            inCallback_ = true;
            done = hdr;
        }
    }
    if (done) {
        notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(done));
        std::lock_guard lock(mutex_);
        inCallback_ = false;
        cond_.notify_all();
    }
    return used;
}

}  // namespace winmm
