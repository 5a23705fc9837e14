// Control of the wave-input test double (link winmm_double instead of winmm).
//
// The double keeps the layer's rules: headers queue in order, unprepare gives
// WAVERR_STILLPLAYING while queued, reset hands every queued header back with
// WIM_DATA and waits for a callback in progress, stale handles fail. It records
// nothing by itself: a test completes headers with complete(), which runs on
// the open device's own thread, like the layer's service thread.
#pragma once

#include <winmm/mmsystem.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace wavein_double {

enum class Call { GetNumDevs, GetDevCaps, Open, Close, Prepare, Unprepare, AddBuffer, Start, Reset, Callback };
const char* name(Call c);

// One entry of the call log, made when the call (or callback) begins.
struct Record {
    Call call;
    MMRESULT result = MMSYSERR_NOERROR;  // filled in when the call returns
    HWAVEIN handle = nullptr;
    UINT device = 0;                  // Open, GetDevCaps
    const WAVEHDR* header = nullptr;  // Prepare, Unprepare, AddBuffer, WIM_DATA
    UINT size = 0;                    // the size argument
    WAVEFORMATEX format{};            // Open
    DWORD_PTR callback = 0, instance = 0;
    DWORD flags = 0;   // Open
    UINT message = 0;  // Callback: WIM_OPEN, WIM_DATA, WIM_CLOSE
    std::thread::id thread = std::this_thread::get_id();
};

struct Device {
    std::string name;                        // szPname, cut to 31 characters
    MMRESULT capsResult = MMSYSERR_NOERROR;  // non-zero: waveInGetDevCapsA fails with it
};

// Forgets scripts, devices and the log; closes devices left open without
// callbacks and without touching their headers. Call between tests.
void reset();

// The next call of that kind returns `code` and does nothing else; several
// stack up in order. failAlways fails every call until clearFailures().
void failNext(Call c, MMRESULT code);
void failAlways(Call c, MMRESULT code);
// Runs `action` at the start of the next call of that kind, after it is
// logged; an exception it throws comes out of that call (a platform fault).
void beforeNext(Call c, std::function<void()> action);
void clearFailures();

void setDevices(std::vector<Device> devices);

std::vector<Record> log();
std::vector<Record> log(Call only);

// The handle of the last device opened and not closed, or null.
HWAVEIN openHandle();
std::size_t queued();

// Fills the oldest queued header of the open device (with `samples` from the
// start of its data when given, the rest left as it is), marks it done and
// sends WIM_DATA, on the device's own thread. Returns after the callback has
// returned; false if nothing is open, not started, or nothing queued.
bool complete(std::span<const std::int16_t> samples = {});
// The same without waiting; waitIdle() waits until the device's thread has
// done everything asked of it.
void completeAsync(std::vector<std::int16_t> samples = {});
void waitIdle();

// Holds the next call of kind `c` made on the device's own thread (that is,
// from inside a callback) before it does anything, until released.
class Hold {
public:
    // False if the call was not reached within `timeout`.
    bool waitReached(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void release();
    struct State;
    explicit Hold(std::shared_ptr<State> s) : state_(std::move(s)) {}

private:
    std::shared_ptr<State> state_;
};
Hold holdNext(Call c);

}  // namespace wavein_double
