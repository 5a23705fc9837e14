/*
 * Times the wave-input callback and ties the renderer's pictures to the blocks they follow.
 * Opening the device swaps the program's callback for TimedCallback, which stamps lastHandOff
 * before calling the program. A Lock of the graph canvas off the GUI thread picks that stamp up,
 * and the Unlock on the same thread publishes it and counts the picture. Pictures are recognised
 * only once graphCanvas is set.
 */
#include "hooks.h"

#include <winmm/mmsystem.h>

#include <time.h>

namespace hooks {

std::int64_t ClockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t NowNs()
{
    return ClockNs(CLOCK_MONOTONIC);
}

std::int64_t ThreadCpuNs()
{
    return ClockNs(CLOCK_THREAD_CPUTIME_ID);
}

Block blocks[Capacity];
std::atomic<std::uint64_t> blockCount{0};
std::atomic<TCanvas*> graphCanvas{nullptr};
std::atomic<std::uint64_t> pictureCount{0};
std::atomic<std::int64_t> lastPictureBlock{0};
std::atomic<std::int64_t> lastRead{0};
std::atomic<bool> timePictures{false};
PictureCpu pictureCpu[Capacity];
std::atomic<std::uint64_t> pictureCpuCount{0};
thread_local PictureCpu* pictureBeingTimed = nullptr;

namespace {
WAVEINCALLBACK* programCallback = nullptr;
std::atomic<std::int64_t> lastHandOff{0};
thread_local std::int64_t pictureBlock = 0;
thread_local std::int64_t pictureCpuStart = 0;
thread_local bool isGuiThread = false;
std::atomic<bool> guiThreadKnown{false};

void CALLBACK TimedCallback(HWAVEIN hwi, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2)
{
    // Other messages, such as open and close, pass through untimed so that they don't count as
    // blocks.
    if (msg != WIM_DATA) {
        programCallback(hwi, msg, instance, p1, p2);
        return;
    }
    const std::int64_t t0 = NowNs();
    // Stored before the program's callback runs, so a picture begun during that call already
    // carries this block's time.
    lastHandOff.store(t0, std::memory_order_relaxed);
    programCallback(hwi, msg, instance, p1, p2);
    const std::int64_t t1 = NowNs();
    const std::uint64_t n = blockCount.load(std::memory_order_relaxed);
    if (n < Capacity)
        blocks[n] = {lastRead.load(std::memory_order_relaxed), t0, t1};
    // Release, after the entry is written: a reader that acquires count n + 1 sees blocks[n]
    // whole. The separate load and store count correctly only while one thread at a time delivers
    // blocks.
    blockCount.store(n + 1, std::memory_order_release);
}
}  // namespace

}  // namespace hooks

using namespace hooks;

// The first waveInOpen comes from FormCreate on the GUI thread.
extern "C" MMRESULT __real__Z10waveInOpenPP9HWAVEIN__jPK12WAVEFORMATEXmmj(LPHWAVEIN, UINT, const WAVEFORMATEX*,
                                                                          DWORD_PTR, DWORD_PTR, DWORD);
extern "C" MMRESULT __wrap__Z10waveInOpenPP9HWAVEIN__jPK12WAVEFORMATEXmmj(LPHWAVEIN phwi, UINT dev,
                                                                          const WAVEFORMATEX* fmt, DWORD_PTR cb,
                                                                          DWORD_PTR inst, DWORD flags)
{
    // exchange returns the old value, so only the first caller sees false and marks its own
    // thread.
    if (!guiThreadKnown.exchange(true))
        isGuiThread = true;
    if (cb && (flags & CALLBACK_FUNCTION)) {
        // Set before the real open, as a message sent during the open already goes through
        // TimedCallback.
        programCallback = reinterpret_cast<WAVEINCALLBACK*>(cb);
        cb = reinterpret_cast<DWORD_PTR>(&TimedCallback);
    }
    return __real__Z10waveInOpenPP9HWAVEIN__jPK12WAVEFORMATEXmmj(phwi, dev, fmt, cb, inst, flags);
}

extern "C" void __real__ZN7TCanvas4LockEv(TCanvas*);
extern "C" void __wrap__ZN7TCanvas4LockEv(TCanvas* c)
{
    const bool picture = c == graphCanvas.load(std::memory_order_relaxed) && !isGuiThread;
    // The clock starts before the real Lock, so the processor time of locking counts as drawing.
    if (picture && timePictures.load(std::memory_order_relaxed))
        pictureCpuStart = ThreadCpuNs();
    __real__ZN7TCanvas4LockEv(c);
    if (picture)
        pictureBlock = lastHandOff.load(std::memory_order_relaxed);
}

extern "C" void __real__ZN7TCanvas6UnlockEv(TCanvas*);
extern "C" void __wrap__ZN7TCanvas6UnlockEv(TCanvas* c)
{
    PictureCpu* timed = nullptr;
    if (c == graphCanvas.load(std::memory_order_relaxed) && !isGuiThread) {
        // Before the real Unlock: it shows the picture (puts it on X, or asks
        // the GUI thread).
        lastPictureBlock.store(pictureBlock, std::memory_order_relaxed);
        pictureCount.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t n = pictureCpuCount.load(std::memory_order_relaxed);
        if (timePictures.load(std::memory_order_relaxed) && n < Capacity) {
            timed = &pictureCpu[n];
            *timed = {ThreadCpuNs() - pictureCpuStart, 0, 0};
        }
    }
    // The X output's parts are filled in by the live probe's own hooks,
    // within the real Unlock.
    pictureBeingTimed = timed;
    __real__ZN7TCanvas6UnlockEv(c);
    pictureBeingTimed = nullptr;
    // Counted only after the real Unlock, when collect and flush have been filled in or left at 0.
    if (timed)
        pictureCpuCount.fetch_add(1, std::memory_order_release);
}
