// A recording client of the layer for the tests: a ring of headers that the
// callback cycles the way the program does, and what it saw.
#pragma once

#include <winmm/mmsystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wtest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline WAVEFORMATEX captureFormat()
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = f.wBitsPerSample / 8 * f.nChannels;
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

struct Block {
    int index;               // which header of the ring
    std::vector<char> data;  // its bytes when handed back
    DWORD bytesRecorded;
    DWORD flags;
    std::thread::id thread;
    Clock::time_point when;
};

class Ring {
public:
    explicit Ring(int headers, DWORD bytes = 4096) : data_(headers), hdrs_(headers)
    {
        for (int i = 0; i < headers; ++i) {
            data_[i].assign(bytes, 0);
            hdrs_[i] = WAVEHDR{};
            hdrs_[i].lpData = data_[i].data();
            hdrs_[i].dwBufferLength = bytes;
        }
    }

    MMRESULT open()
    {
        WAVEFORMATEX f = captureFormat();
        return waveInOpen(&h_, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Ring::callback),
                          reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    }
    // Queues the first k headers. While `cycling`, the callback then does as
    // the program does: unprepares the block handed back and queues the next
    // header in ring order (with k = 1 of 2: the other one).
    void queueFirst(int k)
    {
        next_ = k % static_cast<int>(hdrs_.size());
        for (int i = 0; i < k; ++i) {
            ASSERT_EQ(waveInPrepareHeader(h_, &hdrs_[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(h_, &hdrs_[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }
    // Stops cycling, resets, unprepares and closes; false if that hangs.
    bool stop()
    {
        cycling = false;
        if (waveInReset(h_) != MMSYSERR_NOERROR)
            return false;
        for (auto& hdr : hdrs_)
            if (waveInUnprepareHeader(h_, &hdr, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
                return false;
        bool ok = waveInClose(h_) == MMSYSERR_NOERROR;
        h_ = nullptr;
        return ok;
    }
    ~Ring()
    {
        if (h_)
            stop();
    }

    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return blocks_.size();
    }
    std::vector<Block> blocks()
    {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    // Waits until `n` blocks came back; false after `timeout`.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock lock(mutex_);
        return cond_.wait_for(lock, timeout, [&] { return blocks_.size() >= n; });
    }

    HWAVEIN handle() const { return h_; }
    WAVEHDR& header(int i) { return hdrs_[i]; }

    std::atomic<bool> cycling{true};
    // Called on the callback's thread after a block was recorded, before it is
    // queued again; may hold the thread up.
    std::function<void(Ring&, std::size_t)> onBlock;
    std::atomic<int> opens{0}, closes{0};
    std::vector<MMRESULT> callbackResults;  // results of the layer calls in the callback

private:
    static void CALLBACK callback(HWAVEIN h, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<Ring*>(inst);
        if (msg == WIM_OPEN)
            ++self->opens;
        if (msg == WIM_CLOSE)
            ++self->closes;
        if (msg != WIM_DATA)
            return;
        auto* hdr = reinterpret_cast<WAVEHDR*>(p1);
        int index = static_cast<int>(hdr - self->hdrs_.data());
        Block b{index,
                std::vector<char>(hdr->lpData, hdr->lpData + hdr->dwBufferLength),
                hdr->dwBytesRecorded,
                hdr->dwFlags,
                std::this_thread::get_id(),
                Clock::now()};
        std::size_t n;
        {
            std::lock_guard lock(self->mutex_);
            self->blocks_.push_back(std::move(b));
            n = self->blocks_.size();
        }
        self->cond_.notify_all();
        if (self->onBlock)
            self->onBlock(*self, n);
        if (!self->cycling)
            return;
        MMRESULT u = waveInUnprepareHeader(h, hdr, sizeof(WAVEHDR));
        WAVEHDR* next = &self->hdrs_[self->next_];
        self->next_ = (self->next_ + 1) % static_cast<int>(self->hdrs_.size());
        next->dwFlags = 0;
        MMRESULT p = waveInPrepareHeader(h, next, sizeof(WAVEHDR));
        MMRESULT a = waveInAddBuffer(h, next, sizeof(WAVEHDR));
        std::lock_guard lock(self->mutex_);
        for (MMRESULT r : {u, p, a})
            self->callbackResults.push_back(r);
    }

    HWAVEIN h_ = nullptr;
    int next_ = 0;  // callback's thread only
    std::vector<std::vector<char>> data_;
    std::vector<WAVEHDR> hdrs_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<Block> blocks_;
};

// Frame n carries n: its low 15 bits on the left, the next 15 on the right.
inline std::vector<std::int16_t> counting(std::size_t frames)
{
    std::vector<std::int16_t> v(2 * frames);
    for (std::size_t n = 0; n < frames; ++n) {
        v[2 * n] = static_cast<std::int16_t>(n & 0x7fff);
        v[2 * n + 1] = static_cast<std::int16_t>((n >> 15) & 0x7fff);
    }
    return v;
}

// The count a frame of a block recorded from counting() carries.
inline long frameCount(const Block& b, std::size_t frame)
{
    std::int16_t lr[2];
    std::memcpy(lr, b.data.data() + frame * 4, sizeof lr);
    return long(lr[1]) << 15 | lr[0];
}

// Opens the ring on the default device, queues its first block and starts
// recording.
inline void StartRecording(Ring& ring)
{
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
}

// As a caller restarting does: resets the device, takes both headers of a
// ring of two back and records again from the first. `handedBack` gets the
// blocks handed back by then.
inline void ResetAndRecordAgain(Ring& ring, std::size_t& handedBack)
{
    ring.cycling = false;
    ASSERT_EQ(waveInReset(ring.handle()), MMSYSERR_NOERROR);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(i), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    handedBack = ring.count();
    ring.cycling = true;
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
}

// Milliseconds a call takes.
template <class F>
long long millis(F f)
{
    auto t = Clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace wtest
