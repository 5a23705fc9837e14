// The wave-input functions for program tests: the layer's header rules over
// data the test supplies.
#include <winmm/double.h>
#include <winmm/mmsystem.h>

#include <winmm/winmm_p.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace wavein_double {

// Shared by the test's Hold, the list of armed holds and the blocked call. mutex guards both
// flags, which never go back to false.
struct Hold::State {
    Call call;
    std::mutex mutex;
    std::condition_variable cond;
    bool reached = false;
    bool released = false;
};

namespace {

// True on a device's own thread. scripted() honours holds only there, and complete() does its work
// in place there.
thread_local bool onWorker = false;

// One open device: the stream that applies the header rules, and a worker thread that runs posted
// tasks one at a time, in order. mutex guards tasks, busy and stop. The one cond serves both the
// worker and waitIdle(), hence notify_all.
struct Dev {
    Dev(WAVEINCALLBACK* cb, DWORD_PTR inst);
    ~Dev() { stopWorker(); }

    // False once the worker is stopping: nothing would run the task.
    bool post(std::function<void()> task)
    {
        std::lock_guard lock(mutex);
        if (stop)
            return false;
        tasks.push_back(std::move(task));
        cond.notify_all();
        return true;
    }
    // A task leaves the queue before it runs, so an empty queue alone does not mean idle. Must not
    // be called from a task, during which busy stays true.
    void waitIdle()
    {
        std::unique_lock lock(mutex);
        cond.wait(lock, [&] { return tasks.empty() && !busy; });
    }
    // Tasks already accepted still run: the worker ends only when stop is set and the queue is
    // empty. A second call, as from the destructor after waveInClose, finds no joinable thread.
    void stopWorker()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
            cond.notify_all();
        }
        if (worker.joinable())
            worker.join();
    }
    bool completeOne(std::span<const std::int16_t> samples);

    winmm::Stream stream;
    WAVEINCALLBACK* callback;
    DWORD_PTR instance;
    HWAVEIN handle = nullptr;
    std::atomic<bool> muted{false};

    std::thread worker;
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<std::function<void()>> tasks;
    bool busy = false, stop = false;
};

// What a test has scripted, and the log, guarded by mutex. The mutex is never held while an
// action, a callback or a stream call runs, since those may come back here.
struct State {
    std::mutex mutex;
    std::vector<Record> log;
    std::map<Call, std::deque<MMRESULT>> next;
    std::map<Call, MMRESULT> always;
    std::vector<Device> devices;
    std::vector<std::shared_ptr<Hold::State>> holds;
    std::map<Call, std::deque<std::function<void()>>> before;
    HWAVEIN last = nullptr;
};

State& state()
{
    static auto* s = new State;
    return *s;
}

winmm::Registry<Dev>& registry()
{
    static auto* r = new winmm::Registry<Dev>;
    return *r;
}

// Logs the call and returns its index for finish(). If the action throws, finish() is not reached
// and the record keeps its initial result.
std::size_t begin(Record r)
{
    auto& s = state();
    std::function<void()> action;
    std::size_t index;
    {
        std::lock_guard lock(s.mutex);
        s.log.push_back(r);
        index = s.log.size() - 1;
        if (auto it = s.before.find(r.call); it != s.before.end() && !it->second.empty()) {
            action = std::move(it->second.front());
            it->second.pop_front();
        }
    }
    // Runs outside the lock: the action may call back into the double or throw.
    if (action)
        action();
    return index;
}

MMRESULT finish(std::size_t i, MMRESULT result)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // reset() may have emptied the log since begin().
    if (i < s.log.size())
        s.log[i].result = result;
    return result;
}

// A scripted result for this call, if any; also blocks at a hold.
std::optional<MMRESULT> scripted(Call c)
{
    auto& s = state();
    std::shared_ptr<Hold::State> hold;
    std::optional<MMRESULT> r;
    {
        std::lock_guard lock(s.mutex);
        if (onWorker) {
            for (auto it = s.holds.begin(); it != s.holds.end(); ++it)
                if ((*it)->call == c) {
                    hold = *it;
                    s.holds.erase(it);
                    break;
                }
        }
        // A queued result comes before the standing one: after failAlways(c, A) and failNext(c,
        // B), the next call gives B and later ones A. It is picked before the hold blocks, so
        // results scripted during the hold count for later calls.
        if (auto it = s.next.find(c); it != s.next.end() && !it->second.empty()) {
            r = it->second.front();
            it->second.pop_front();
        } else if (auto a = s.always.find(c); a != s.always.end()) {
            r = a->second;
        }
    }
    // Already off the list, so it stops one call only. s.mutex is free during the wait, which lets
    // the test go on using the double.
    if (hold) {
        std::unique_lock lock(hold->mutex);
        hold->reached = true;
        hold->cond.notify_all();
        hold->cond.wait(lock, [&] { return hold->released; });
    }
    return r;
}

// The stream calls this with the Dev as instance; the program's callback gets its own instance
// instead. A muted device drops the message unlogged, while one without a callback function still
// logs it.
void CALLBACK trampoline(HWAVEIN h, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR p2)
{
    auto* d = reinterpret_cast<Dev*>(inst);
    if (d->muted)
        return;
    Record r{Call::Callback};
    r.handle = h;
    r.message = msg;
    r.header = reinterpret_cast<const WAVEHDR*>(p1);
    begin(r);
    if (d->callback)
        d->callback(h, msg, d->instance, p1, p2);
}

Dev::Dev(WAVEINCALLBACK* cb, DWORD_PTR inst)
    : stream(&trampoline, reinterpret_cast<DWORD_PTR>(this)), callback(cb), instance(inst)
{
    // Started in the body, once every member is set up: the thread uses mutex, cond and tasks,
    // which are declared after it.
    worker = std::thread([this] {
        onWorker = true;
        std::unique_lock lock(mutex);
        for (;;) {
            cond.wait(lock, [&] { return stop || !tasks.empty(); });
            if (tasks.empty())
                return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            busy = true;
            lock.unlock();
            task();
            lock.lock();
            busy = false;
            cond.notify_all();
        }
    });
    stream.setServiceThread(worker.get_id());
}

bool Dev::completeOne(std::span<const std::int16_t> samples)
{
    unsigned epoch;
    std::size_t room = stream.frontRoom(&epoch);
    if (room == 0 || !stream.locked([&] { return stream.running(); }))
        return false;
    // The whole room of the front header is accounted for: with 3200 bytes of room and 100
    // samples, 200 bytes come from the samples and 3000 go with a null pointer. Samples beyond the
    // room are dropped.
    std::size_t bytes = std::min(room, samples.size_bytes());
    if (bytes)
        stream.deliver(reinterpret_cast<const char*>(samples.data()), bytes, epoch);
    if (room > bytes)
        stream.deliver(nullptr, room - bytes, epoch);
    return true;
}

// waveInClose leaves last as it is and only removes the handle from the registry, so callers must
// expect null. The shared_ptr keeps the Dev alive while they use it, even if it is closed
// meanwhile.
std::shared_ptr<Dev> lastOpen()
{
    HWAVEIN h;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        h = s.last;
    }
    return registry().find(h);
}

}  // namespace

const char* name(Call c)
{
    switch (c) {
    case Call::GetNumDevs: return "waveInGetNumDevs";
    case Call::GetDevCaps: return "waveInGetDevCapsA";
    case Call::Open: return "waveInOpen";
    case Call::Close: return "waveInClose";
    case Call::Prepare: return "waveInPrepareHeader";
    case Call::Unprepare: return "waveInUnprepareHeader";
    case Call::AddBuffer: return "waveInAddBuffer";
    case Call::Start: return "waveInStart";
    case Call::Reset: return "waveInReset";
    case Call::Callback: return "callback";
    }
    return "?";
}

void reset()
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Emptying the list keeps tasks still queued from stopping at a hold, which waitIdle()
        // below would wait on. A hold already reached is off the list, so the test must release it
        // first.
        for (auto& h : s.holds) {
            std::lock_guard hl(h->mutex);
            h->released = true;
            h->cond.notify_all();
        }
        s.holds.clear();
        s.next.clear();
        s.always.clear();
        s.before.clear();
    }
    for (auto& d : registry().all()) {
        // Muted first, so that messages from the tasks waitIdle() lets finish do not reach the
        // program. s.mutex is not held here because those tasks may need it.
        d->muted = true;
        d->waitIdle();
        d->stream.discard();
        if (d->stream.beginClose() == MMSYSERR_NOERROR) {
            registry().remove(d->handle);
            d->stopWorker();
        }
    }
    std::lock_guard lock(s.mutex);
    s.log.clear();
    s.devices.clear();
    s.last = nullptr;
}

void failNext(Call c, MMRESULT code)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.next[c].push_back(code);
}

void beforeNext(Call c, std::function<void()> action)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.before[c].push_back(std::move(action));
}

void failAlways(Call c, MMRESULT code)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.always[c] = code;
}

// Leaves holds and beforeNext actions armed; reset() drops those.
void clearFailures()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.next.clear();
    s.always.clear();
}

void setDevices(std::vector<Device> devices)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.devices = std::move(devices);
}

std::vector<Record> log()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.log;
}

std::vector<Record> log(Call only)
{
    std::vector<Record> v;
    for (auto& r : log())
        if (r.call == only)
            v.push_back(r);
    return v;
}

HWAVEIN openHandle()
{
    auto d = lastOpen();
    return d ? d->handle : nullptr;
}

std::size_t queued()
{
    auto d = lastOpen();
    return d ? d->stream.queuedCount() : 0;
}

bool complete(std::span<const std::int16_t> samples)
{
    auto d = lastOpen();
    if (!d)
        return false;
    // Posting to the very thread this runs on and then waiting would deadlock.
    if (onWorker)
        return d->completeOne(samples);
    // The task writes to these locals by reference. That holds because an accepted task runs even
    // when the device is closing, and the wait below ends only after it. done is separate because
    // false is a valid result.
    bool ok = false;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The device may have been closed since it was looked up.
    if (!d->post([&] {
            bool r = d->completeOne(samples);
            std::lock_guard lock(m);
            ok = r;
            done = true;
            // Under the lock, or the waiter could return and destroy cv before this call.
            cv.notify_all();
        }))
        return false;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    return ok;
}

void completeAsync(std::vector<std::int16_t> samples)
{
    // A raw pointer is enough, as the destructor lets the queue run out before the Dev goes. A
    // shared one could leave the worker with the last reference, to join itself.
    if (auto d = lastOpen())
        d->post([d = d.get(), s = std::move(samples)] { d->completeOne(s); });
}

void waitIdle()
{
    if (auto d = lastOpen())
        d->waitIdle();
}

Hold holdNext(Call c)
{
    auto h = std::make_shared<Hold::State>();
    h->call = c;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.holds.push_back(h);
    return Hold(h);
}

bool Hold::waitReached(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(state_->mutex);
    return state_->cond.wait_for(lock, timeout, [&] { return state_->reached; });
}

void Hold::release()
{
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->cond.notify_all();
}

}  // namespace wavein_double

using wavein_double::Call;
using wavein_double::Record;

UINT WINAPI waveInGetNumDevs()
{
    auto i = wavein_double::begin(Record{Call::GetNumDevs});
    auto& s = wavein_double::state();
    UINT n;
    {
        std::lock_guard lock(s.mutex);
        n = static_cast<UINT>(s.devices.size());
    }
    // For this call the logged result is the device count, not an error code.
    wavein_double::finish(i, n);
    return n;
}

MMRESULT WINAPI waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic)
{
    Record r{Call::GetDevCaps};
    r.device = static_cast<UINT>(uDeviceID);
    r.size = cbwic;
    auto i = wavein_double::begin(r);
    if (auto f = wavein_double::scripted(Call::GetDevCaps))
        return wavein_double::finish(i, *f);
    if (!pwic || cbwic != sizeof(WAVEINCAPSA))
        return wavein_double::finish(i, MMSYSERR_INVALPARAM);
    auto& s = wavein_double::state();
    std::unique_lock lock(s.mutex);
    if (uDeviceID >= s.devices.size()) {
        // finish() locks the same mutex, so it has to be free first.
        lock.unlock();
        return wavein_double::finish(i, MMSYSERR_BADDEVICEID);
    }
    auto dev = s.devices[uDeviceID];
    lock.unlock();
    if (dev.capsResult)
        return wavein_double::finish(i, dev.capsResult);
    *pwic = WAVEINCAPSA{};
    winmm::copyName(pwic->szPname, sizeof pwic->szPname, dev.name);
    return wavein_double::finish(i, MMSYSERR_NOERROR);
}

MMRESULT WINAPI waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                           DWORD_PTR dwInstance, DWORD fdwOpen)
{
    Record r{Call::Open};
    r.device = uDeviceID;
    if (pwfx)
        r.format = *pwfx;
    r.callback = dwCallback;
    r.instance = dwInstance;
    r.flags = fdwOpen;
    auto i = wavein_double::begin(r);
    if (auto f = wavein_double::scripted(Call::Open))
        return wavein_double::finish(i, *f);
    if (MMRESULT e = winmm::checkOpenArgs(phwi, pwfx, dwCallback, fdwOpen))
        return wavein_double::finish(i, e);
    if (uDeviceID != WAVE_MAPPER)
        return wavein_double::finish(i, MMSYSERR_BADDEVICEID);
    auto* cb = fdwOpen == CALLBACK_FUNCTION ? reinterpret_cast<WAVEINCALLBACK*>(dwCallback) : nullptr;
    auto d = std::make_shared<wavein_double::Dev>(cb, dwInstance);
    HWAVEIN h = wavein_double::registry().add(d);
    d->handle = h;
    d->stream.setHandle(h);
    {
        auto& s = wavein_double::state();
        std::lock_guard lock(s.mutex);
        s.last = h;
        s.log[i].handle = h;
    }
    *phwi = h;
    // By now the handle is registered and stored through phwi, so the callback may use it.
    d->stream.notify(WIM_OPEN);
    return wavein_double::finish(i, MMSYSERR_NOERROR);
}

MMRESULT WINAPI waveInClose(HWAVEIN hwi)
{
    Record r{Call::Close};
    r.handle = hwi;
    auto i = wavein_double::begin(r);
    if (auto f = wavein_double::scripted(Call::Close))
        return wavein_double::finish(i, *f);
    auto d = wavein_double::registry().find(hwi);
    if (!d)
        return wavein_double::finish(i, MMSYSERR_INVALHANDLE);
    if (MMRESULT e = d->stream.beginClose())
        return wavein_double::finish(i, e);
    // Later calls with the handle get MMSYSERR_INVALHANDLE. Joining the worker next puts WIM_CLOSE
    // after the callbacks of its tasks, and d keeps the Dev alive to send it.
    wavein_double::registry().remove(hwi);
    d->stopWorker();
    d->stream.notify(WIM_CLOSE);
    return wavein_double::finish(i, MMSYSERR_NOERROR);
}

namespace {

// The common path of the calls that act on an open stream: log, scripted result, handle lookup,
// then f. waveInStart and waveInReset have no header and log null and 0.
template <class F>
MMRESULT headerCall(Call c, HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh, F f)
{
    Record r{c};
    r.handle = hwi;
    r.header = pwh;
    r.size = cbwh;
    auto i = wavein_double::begin(r);
    // A scripted result, even MMSYSERR_NOERROR, ends the call before the handle is looked up or
    // the stream touched.
    if (auto s = wavein_double::scripted(c))
        return wavein_double::finish(i, *s);
    auto d = wavein_double::registry().find(hwi);
    return wavein_double::finish(i, d ? f(d->stream) : MMSYSERR_INVALHANDLE);
}

}  // namespace

MMRESULT WINAPI waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    return headerCall(Call::Prepare, hwi, pwh, cbwh, [&](winmm::Stream& s) { return s.prepare(pwh, cbwh); });
}

MMRESULT WINAPI waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    return headerCall(Call::Unprepare, hwi, pwh, cbwh, [&](winmm::Stream& s) { return s.unprepare(pwh, cbwh); });
}

MMRESULT WINAPI waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    return headerCall(Call::AddBuffer, hwi, pwh, cbwh, [&](winmm::Stream& s) { return s.add(pwh, cbwh); });
}

MMRESULT WINAPI waveInStart(HWAVEIN hwi)
{
    return headerCall(Call::Start, hwi, nullptr, 0, [&](winmm::Stream& s) { return s.start(); });
}

MMRESULT WINAPI waveInReset(HWAVEIN hwi)
{
    return headerCall(Call::Reset, hwi, nullptr, 0, [&](winmm::Stream& s) { return s.reset(); });
}
