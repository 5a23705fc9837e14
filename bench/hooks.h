// Link-time hooks (-Wl,--wrap) around the program's real units: the
// wave-input callback the program registers, and the renderer's canvas
// Lock/Unlock. They only observe; the units themselves are unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <time.h>

class TCanvas;

namespace hooks {

std::int64_t ClockNs(clockid_t clock);  // any clock, another thread's CPU clock too
std::int64_t NowNs();                   // CLOCK_MONOTONIC

// Filled on the device's thread, one entry per WIM_DATA.
struct Block {
    std::int64_t filled;    // the read that filled it returned (0 where nothing reads)
    std::int64_t done;      // the callback was entered: the block is complete
    std::int64_t returned;  // ProcessBlock (the callback) returned
};
// When the last read from the device returned data (set by the live probe).
extern std::atomic<std::int64_t> lastRead;
// Blocks seen so far (at most Capacity kept; the count goes on).
constexpr std::size_t Capacity = 1 << 16;
extern Block blocks[Capacity];
extern std::atomic<std::uint64_t> blockCount;

// The renderer's pictures: counted when the graph canvas is unlocked by a
// thread other than the GUI thread. Each carries the completion time of the
// block handed off last before the picture began.
extern std::atomic<TCanvas*> graphCanvas;
extern std::atomic<std::uint64_t> pictureCount;
extern std::atomic<std::int64_t> lastPictureBlock;  // completion time, 0: none yet

// Where a picture's processor time goes on the renderer's thread, when
// timePictures is set: from Lock to Unlock (drawing), and within Unlock the
// X output's collecting of the changed pixels and its flush to the server.
// Each is a system call more a picture (the thread's CPU clock), so only
// the live probe turns it on.
std::int64_t ThreadCpuNs();
struct PictureCpu {
    std::int64_t draw, collect, flush;
};
extern std::atomic<bool> timePictures;
extern PictureCpu pictureCpu[Capacity];
extern std::atomic<std::uint64_t> pictureCpuCount;
// The entry being filled, on the renderer's thread within Unlock; else null.
extern thread_local PictureCpu* pictureBeingTimed;

}  // namespace hooks
