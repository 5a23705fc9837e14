// Recording through real ALSA: the file plugin for exact data, a private
// sound server (PipeWire or PulseAudio, the machine's kind) for real time.
#include "helpers.h"

#include <test_support/sound.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

using namespace wtest;
namespace ts = test_support;

namespace {

constexpr std::size_t kBlock = 4096;

std::vector<std::int16_t> noise(std::size_t values, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<std::int16_t> v(values);
    for (auto& x : v)
        x = static_cast<std::int16_t>(d(gen));
    return v;
}

class FileSource : public ::testing::Test {
protected:
    static constexpr std::size_t kBlocks = 64;
    FileSource()
        : stream_(noise(kBlocks * kBlock / 2, 7)),
          config_((ts::writeRaw(dir_.file("in.raw"), stream_), ts::alsa::fileSource(dir_.file("in.raw"))))
    {
    }
    const char* bytes() const { return reinterpret_cast<const char*>(stream_.data()); }

    ts::TempDir dir_;
    std::vector<std::int16_t> stream_;
    ts::AlsaConfig config_;
};

// The program's ring of two, and three queued at once: blocks come back in
// the order queued, each the next 4096 bytes of the stream, once each, on
// the layer's thread, while the callback itself unprepares and queues.
TEST_F(FileSource, BlocksComeBackInOrderWithTheNextBytesOfTheStream)
{
    for (int queuedAtOnce : {1, 3}) {
        SCOPED_TRACE(queuedAtOnce);
        const int headers = queuedAtOnce == 1 ? 2 : 3;
        const std::size_t want = 40;
        MMRESULT closeInCallback = MMSYSERR_NOERROR;
        Ring ring(headers);  // after what its callback uses, which it may run until it stops
        ring.onBlock = [&](Ring& r, std::size_t n) {
            if (n == 1)
                closeInCallback = waveInClose(r.handle());
            if (n == want)
                r.cycling = false;
        };
        ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
        EXPECT_EQ(ring.opens, 1);
        ring.queueFirst(queuedAtOnce);
        ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
        // The headers still queued when cycling stops fill too.
        const std::size_t all = want + queuedAtOnce - 1;
        ASSERT_TRUE(ring.waitFor(all));
        ASSERT_TRUE(ring.stop());
        EXPECT_EQ(ring.closes, 1);
        EXPECT_EQ(closeInCallback, MMSYSERR_HANDLEBUSY);

        auto blocks = ring.blocks();
        ASSERT_EQ(blocks.size(), all);  // none twice, none after the last queue
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(blocks[k].index, static_cast<int>(k % headers));
            EXPECT_EQ(blocks[k].bytesRecorded, kBlock);
            EXPECT_TRUE(blocks[k].flags & WHDR_DONE);
            EXPECT_FALSE(blocks[k].flags & WHDR_INQUEUE);
            EXPECT_NE(blocks[k].thread, std::this_thread::get_id());
            EXPECT_EQ(blocks[k].thread, blocks[0].thread);
            EXPECT_EQ(0, std::memcmp(blocks[k].data.data(), bytes() + k * kBlock, kBlock));
        }
        for (MMRESULT r : ring.callbackResults)
            EXPECT_EQ(r, MMSYSERR_NOERROR);
    }
}

// Reset hands back what is queued; recording again goes on with the stream.
TEST_F(FileSource, ResetHandsBackQueuedHeadersAndStartRecordsAgain)
{
    Ring ring(2);
    ring.cycling = false;
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(2);
    EXPECT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(0), sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInClose(ring.handle()), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInReset(ring.handle()), MMSYSERR_NOERROR);
    auto blocks = ring.blocks();
    ASSERT_EQ(blocks.size(), 2u);  // never started: handed back empty, in order
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(blocks[i].index, i);
        EXPECT_EQ(blocks[i].bytesRecorded, 0u);
        EXPECT_EQ(blocks[i].thread, std::this_thread::get_id());
        EXPECT_EQ(ring.header(i).dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    ASSERT_EQ(waveInAddBuffer(ring.handle(), &ring.header(0), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    ASSERT_TRUE(ring.waitFor(3));
    EXPECT_EQ(0, std::memcmp(ring.blocks()[2].data.data(), bytes(), kBlock));
    EXPECT_TRUE(ring.stop());
}

// A reset from inside the callback, on the layer's own thread: it hands the
// other queued header back there and then, and recording stops until the
// next start.
TEST_F(FileSource, ResetFromTheCallbackHandsBackAndStops)
{
    std::atomic<bool> resetDone{false};
    std::atomic<MMRESULT> resetInCallback{MMSYSERR_ERROR};
    Ring ring(2);
    ring.onBlock = [&](Ring& r, std::size_t n) {
        if (n == 3) {
            r.cycling = false;
            resetInCallback = waveInReset(r.handle());
            resetDone = true;
        }
    };
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(2);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    for (int i = 0; i < 5000 && !resetDone; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(resetDone) << "the reset in the callback did not return";
    EXPECT_EQ(resetInCallback, MMSYSERR_NOERROR);
    auto blocks = ring.blocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[3].index, 1);
    EXPECT_EQ(blocks[3].bytesRecorded, 0u);
    EXPECT_EQ(blocks[3].thread, blocks[0].thread);

    // A header queued again without a start: a device still recording
    // would fill it.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(i), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ring.count(), 4u) << "recording went on after the reset";
    EXPECT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(0), sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    EXPECT_TRUE(ring.waitFor(5)) << "no recording after the next start";
    EXPECT_TRUE(ring.stop());
}

// A close from another thread while the last header's callback still runs
// (its header already out of the queue) waits for that callback: the caller
// may free what the callback uses once the close returns.
TEST_F(FileSource, CloseWaitsForTheCallbackInProgress)
{
    std::atomic<bool> inCallback{false}, callbackDone{false};
    Ring ring(1);
    ring.cycling = false;
    ring.onBlock = [&](Ring&, std::size_t) {
        inCallback = true;
        std::this_thread::sleep_for(600ms);  // twice what close waits for a hung server
        callbackDone = true;
    };
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    ASSERT_TRUE(ring.waitFor(1));
    while (!inCallback)
        std::this_thread::yield();
    EXPECT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(0), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(ring.handle()), MMSYSERR_NOERROR);
    EXPECT_TRUE(callbackDone) << "waveInClose returned while the callback still ran";
    EXPECT_EQ(ring.closes, 1);
    EXPECT_EQ(ring.count(), 1u);
}

// A close from another thread while a reset still hands headers back waits
// for the last of them: none may come after WIM_CLOSE, to a caller that has
// freed what the callback uses.
TEST_F(FileSource, CloseWaitsForAResetHandingBackOnAnotherThread)
{
    std::atomic<bool> handingBack{false};
    std::atomic<int> closesBeforeTheLast{-1};
    Ring ring(2);
    ring.cycling = false;
    ring.onBlock = [&](Ring& r, std::size_t n) {
        if (n == 1) {
            handingBack = true;
            std::this_thread::sleep_for(200ms);  // room for the close to overtake
        } else
            closesBeforeTheLast = r.closes.load();
    };
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(2);  // never started: both stay queued for the reset
    std::atomic<MMRESULT> closed{~0u};
    std::thread closer([&] {
        while (!handingBack)
            std::this_thread::yield();
        closed = waveInClose(ring.handle());
    });
    EXPECT_EQ(waveInReset(ring.handle()), MMSYSERR_NOERROR);
    closer.join();
    EXPECT_EQ(closed, MMSYSERR_NOERROR);
    EXPECT_EQ(ring.count(), 2u);
    EXPECT_EQ(closesBeforeTheLast, 0) << "a header came back after WIM_CLOSE";
    EXPECT_EQ(ring.closes, 1);
}

// `default` cannot give the format, or there is no such device or no sound
// system: open fails, leaves the handle alone, starts no callback, leaks no
// descriptor (and, under ASan, no memory) and does not hang.
struct Refusal {
    const char* what;
    std::string (*config)(const ts::TempDir&);
    MMRESULT result;  // which part the layer says was refused
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.what;
}

class OpenRefused : public ::testing::TestWithParam<Refusal> {};

std::size_t openDescriptors()
{
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST_P(OpenRefused, FailsAndLeavesNothingBehind)
{
    ts::TempDir dir;
    ts::AlsaConfig config(GetParam().config(dir));
    Ring ring(1);
    std::size_t fds = openDescriptors();
    MMRESULT r;
    auto ms = millis([&] { r = ring.open(); });
    EXPECT_EQ(r, GetParam().result);
    EXPECT_EQ(ring.handle(), nullptr);
    EXPECT_EQ(ring.opens, 0);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_LT(ms, 5000);  // hang watchdog
}

INSTANTIATE_TEST_SUITE_P(
    Configs, OpenRefused,
    ::testing::Values(
        Refusal{"MissingPcm", [](const ts::TempDir&) { return ts::alsa::missingPcm(); }, MMSYSERR_NODRIVER},
        Refusal{"MonoOnly", [](const ts::TempDir&) { return ts::alsa::monoOnly(); }, WAVERR_BADCHANNELS},
        Refusal{"NoSoundServer", [](const ts::TempDir& d) { return ts::alsa::pulse("unix:" + d.file("nobody")); },
                MMSYSERR_NODRIVER},
        Refusal{
            "NoPipeWire",
            [](const ts::TempDir& d) { return "pcm.!default { type pipewire server \"" + d.file("nobody") + "\" }\n"; },
            MMSYSERR_NODRIVER},
        Refusal{"NoDefaultAtAll", [](const ts::TempDir&) { return std::string("pcm.!default {}\n"); },
                MMSYSERR_NODRIVER}),
    [](const auto& info) { return std::string(info.param.what); });

// A square wave of `period` frames: left +-8000, right the opposite sign at 3000.
std::vector<std::int16_t> square(std::size_t frames, std::size_t period)
{
    std::vector<std::int16_t> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        bool high = (i / (period / 2)) % 2 == 0;
        v[2 * i] = high ? 8000 : -8000;
        v[2 * i + 1] = high ? -3000 : 3000;
    }
    return v;
}

// Whether a block is wholly the square wave: only its two frame values, in
// runs of half a period (the first and last runs may be cut).
bool isSquare(const std::vector<char>& data, std::size_t period)
{
    std::vector<std::int16_t> s(data.size() / 2);
    std::memcpy(s.data(), data.data(), data.size());
    std::vector<std::size_t> runs{0};
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
        std::int16_t l = s[2 * i], r = s[2 * i + 1];
        if (!((l == 8000 && r == -3000) || (l == -8000 && r == 3000)))
            return false;
        if (i > 0 && l != s[2 * i - 2])
            runs.push_back(0);
        ++runs.back();
    }
    if (runs.size() < 3)
        return false;
    for (std::size_t k = 1; k + 1 < runs.size(); ++k)
        if (runs[k] != period / 2)
            return false;
    return true;
}

// Index of the first block that is all square wave, or npos.
std::size_t onset(const std::vector<Block>& blocks, std::size_t period)
{
    for (std::size_t k = 0; k < blocks.size(); ++k)
        if (isSquare(blocks[k].data, period))
            return k;
    return std::string::npos;
}

// Processor time the layer's capture threads have run: "wavein", and on
// PipeWire's route its loop's "wavein-loop", which answers the starts.
std::chrono::nanoseconds captureThreadTime()
{
    std::chrono::nanoseconds sum{0};
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        long long ns = 0;
        if (name.rfind("wavein", 0) == 0 && std::ifstream(task.path() / "schedstat") >> ns)
            sum += std::chrono::nanoseconds(ns);
    }
    return sum;
}

// The layer in this process as a client of a private sound server.
class Server : public ::testing::Test {
protected:
    explicit Server(ts::SoundServer::Route route = ts::SoundServer::Route::Desktop) : server_(route) {}
    void SetUp() override
    {
        ASSERT_EQ(server_.error(), "");
        client_ = std::make_unique<ts::SoundClient>(server_);
    }

    ts::SoundServer server_;
    std::unique_ptr<ts::SoundClient> client_;
};

// The ways ALSA's default reaches a server on this machine's kind of
// desktop: on PipeWire its own plugin (which the layer goes round), that
// plugin behind ALSA's plug (which it reads through), and ALSA's pulse
// plugin to pipewire-pulse, as some desktops route it; on PulseAudio the
// pulse plugin.
std::vector<ts::SoundServer::Route> routes()
{
    if (ts::SoundServer::machineKind() == "pipewire")
        return {ts::SoundServer::Route::Desktop, ts::SoundServer::Route::PipeWirePlugin,
                ts::SoundServer::Route::PulsePlugin};
    return {ts::SoundServer::Route::Desktop};
}

class ServerRoute : public Server, public ::testing::WithParamInterface<ts::SoundServer::Route> {
protected:
    ServerRoute() : Server(GetParam()) {}
};

std::string routeName(const ::testing::TestParamInfo<ts::SoundServer::Route>& info)
{
    switch (info.param) {
    case ts::SoundServer::Route::Desktop: return "DesktopRoute";
    case ts::SoundServer::Route::PipeWirePlugin: return "PipeWirePlugin";
    case ts::SoundServer::Route::PulsePlugin: return "PulsePlugin";
    }
    return "";
}

// Real time: about 43 blocks of 1024 frames a second, carrying what was played.
TEST_P(ServerRoute, BlocksArriveInRealTimeWithTheSignalPlayed)
{
    constexpr std::size_t period = 200;
    auto player = server_.play(square(44100 * 6, period));
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    ASSERT_TRUE(ring.waitFor(20, 5s));
    // Measure once the stream has settled.
    std::this_thread::sleep_for(300ms);
    auto t0 = Clock::now();
    std::size_t n0 = ring.count();
    std::this_thread::sleep_for(1500ms);
    std::size_t n1 = ring.count();
    double perSecond = (n1 - n0) / std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GT(perSecond, 30.0);
    EXPECT_LT(perSecond, 56.0);
    ASSERT_TRUE(ring.stop());

    auto blocks = ring.blocks();
    std::size_t first = onset(blocks, period);
    ASSERT_NE(first, std::string::npos) << "the played signal never arrived";
    // Once it arrived, every block is the signal until the player ends.
    std::size_t good = 0;
    for (std::size_t k = first; k < n1 && k < blocks.size(); ++k)
        good += isSquare(blocks[k].data, period);
    EXPECT_EQ(good, std::min(n1, blocks.size()) - first);
}

// A server whose cycle is two blocks long (its quantum forced to 2048
// frames) brings two blocks at once. They come back paced, the second most
// of a block after the first, so that a picture can follow each, and every
// one carries the signal. PipeWire only: its quantum is what can be forced.
TEST_P(ServerRoute, TwoBlocksACycleComeBackPaced)
{
    if (server_.kind() != "pipewire")
        GTEST_SKIP() << "a forced quantum is PipeWire's";
    ASSERT_EQ(ts::run({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "2048"}, server_.clientEnv()), 0);
    constexpr std::size_t period = 200;
    auto player = server_.play(square(44100 * 6, period));
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    ASSERT_TRUE(ring.waitFor(70, 5s));
    const auto blocks = ring.blocks();  // before the stop hands back the rest
    ASSERT_TRUE(ring.stop());

    // Past the start, where the stream may still be catching up. Unpaced,
    // every other block follows the one before at once; paced, only a
    // service thread held up a whole block catches up so (the rule lets a
    // block go at once when a whole one more is waiting), which a loaded
    // machine may do now and then.
    std::size_t together = 0, gaps = 0;
    for (std::size_t k = 20; k < blocks.size(); ++k, ++gaps)
        together += blocks[k].when - blocks[k - 1].when < 11ms;
    EXPECT_LE(together * 10, gaps) << together << " of " << gaps
                                   << " blocks handed back less than half a block after the one before";
    const std::size_t first = onset(blocks, period);
    ASSERT_NE(first, std::string::npos) << "the played signal never arrived";
    std::size_t good = 0;
    for (std::size_t k = first; k < blocks.size(); ++k)
        good += isSquare(blocks[k].data, period);
    EXPECT_EQ(good, blocks.size() - first);
}

// Headers a quarter of the server's cycle long: a cycle fills four. When
// the first one's callback resets and records again, the cycle's other
// frames were recorded before the reset, and the header queued after it
// fills from the next cycle instead. PipeWire's route only: there a cycle
// is handed over whole; ALSA's reads are a header long.
TEST_F(Server, AResetFromTheCallbackDropsTheRestOfItsCycle)
{
    if (server_.kind() != "pipewire")
        GTEST_SKIP() << "a cycle filling several headers is PipeWire's route";
    constexpr std::size_t kFrames = 256;
    std::atomic<std::size_t> restartedAt{0};
    std::vector<MMRESULT> results;  // of the calls in the restarting callback
    Ring ring(2, kFrames * 4);      // after them: its callback uses them until it stops
    ring.onBlock = [&](Ring& r, std::size_t n) {
        if (restartedAt || n < 20)
            return;
        const auto b = r.blocks();
        const Block& done = b[n - 1];
        const Block& before = b[n - 2];
        // The first of a cycle comes most of a cycle after the last of the
        // one before; the rest of its cycle follows at once.
        const bool firstOfCycle = done.when - before.when > 10ms;
        const bool counts =
            frameCount(before, kFrames - 1) > 0 && frameCount(done, 0) == frameCount(before, kFrames - 1) + 1;
        if (!firstOfCycle || !counts)
            return;
        r.cycling = false;
        WAVEHDR& other = r.header(1 - done.index);
        other.dwFlags = 0;
        results = {waveInReset(r.handle()), waveInPrepareHeader(r.handle(), &other, sizeof(WAVEHDR)),
                   waveInAddBuffer(r.handle(), &other, sizeof(WAVEHDR)), waveInStart(r.handle())};
        restartedAt = n;
    };
    auto player = server_.play(counting(44100 * 20));
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    for (const auto until = Clock::now() + 5s; !restartedAt; std::this_thread::sleep_for(10ms))
        ASSERT_LT(Clock::now(), until) << "no block began a cycle of the counting signal";
    ASSERT_TRUE(ring.waitFor(restartedAt + 1, 5s)) << "nothing recorded after the restart";
    ASSERT_TRUE(ring.stop());

    EXPECT_EQ(results, std::vector<MMRESULT>(4, MMSYSERR_NOERROR));
    const auto blocks = ring.blocks();
    const long skipped = frameCount(blocks[restartedAt], 0) - frameCount(blocks[restartedAt - 1], kFrames - 1);
    // The rest of the cycle, three headers' worth, belongs to no header.
    EXPECT_GT(skipped, long(kFrames)) << "the header queued after the reset holds frames of the cycle before it";
}

// Every sample value, then a sine, arrive exactly as played: the server runs
// at the capture rate, so nothing is resampled, and its conversions to and
// from its own format give back each 16-bit value. A ramp through every
// value leads in, since a server may cut the start of a new playback stream;
// each frame of it says where it stands, which aligns what arrived with
// what was played.
TEST_P(ServerRoute, EverySampleValueArrivesUnchanged)
{
    constexpr std::size_t kRamp = 65536;  // frames
    std::vector<std::int16_t> played;
    for (int lap = 0; lap < 2; ++lap)
        for (int v = -32768; v <= 32767; ++v) {
            played.push_back(static_cast<std::int16_t>(v));
            played.push_back(static_cast<std::int16_t>(-1 - v));
        }
    for (int i = 0; i < 44100 / 2; ++i) {
        const double x = std::sin(2 * M_PI * i / 100.0);
        played.push_back(static_cast<std::int16_t>(std::lround(30000 * x)));
        played.push_back(static_cast<std::int16_t>(std::lround(-12345 * x)));
    }
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    // Recording before the first value is played.
    ASSERT_TRUE(ring.waitFor(5, 5s));
    auto player = server_.play(played);
    // What arrived after the silence before the signal, and the frame of the
    // lead-in it starts at.
    struct Arrived {
        std::vector<std::int16_t> values;
        std::size_t frame = 0;
    };
    auto arrived = [&ring] {
        Arrived a;
        for (const Block& b : ring.blocks()) {
            const auto* v = reinterpret_cast<const std::int16_t*>(b.data.data());
            a.values.insert(a.values.end(), v, v + b.data.size() / 2);
        }
        std::size_t start = 0;
        while (start + 1 < a.values.size() && a.values[start] == 0 && a.values[start + 1] == 0)
            start += 2;
        a.values.erase(a.values.begin(), a.values.begin() + static_cast<std::ptrdiff_t>(start));
        if (!a.values.empty())
            a.frame = static_cast<std::size_t>(a.values[0] + 32768);
        return a;
    };
    auto complete = [&](const Arrived& a) {
        return !a.values.empty() && a.values.size() >= played.size() - 2 * a.frame;
    };
    const auto end = Clock::now() + 15s;
    while (!complete(arrived()) && Clock::now() < end)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(ring.stop());
    const Arrived got = arrived();
    ASSERT_TRUE(complete(got)) << "the played stretch did not arrive whole";
    ASSERT_EQ(got.values[1], -1 - got.values[0]) << "the signal began with a frame never played";
    EXPECT_LT(got.frame, kRamp / 2) << "more than half the lead-in was cut";
    std::size_t differ = 0, first = played.size();
    for (std::size_t i = 2 * got.frame; i < played.size(); ++i)
        if (got.values[i - 2 * got.frame] != played[i]) {
            ++differ;
            first = std::min(first, i);
        }
    EXPECT_EQ(differ, 0u) << "first difference at value " << first << " played: got "
                          << got.values[first - 2 * got.frame] << ", played " << played[first];
}

// Reset when the device delivers nothing (the server is frozen): every queued
// header comes back done, without waiting for data that will not come.
TEST_F(Server, ResetReturnsPromptlyWhenTheDeviceDeliversNothing)
{
    Ring ring(4, 44100 * 4);  // one second each: none can fill
    ring.cycling = false;
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(ring.handle()), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(server_.freeze());
    std::this_thread::sleep_for(100ms);
    ring.queueFirst(4);
    EXPECT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(2), sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(ring.count(), 0u);
    MMRESULT r;
    EXPECT_LE(millis([&] { r = waveInReset(ring.handle()); }), 5000);  // hang watchdog
    EXPECT_EQ(r, MMSYSERR_NOERROR);
    auto blocks = ring.blocks();
    ASSERT_EQ(blocks.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[i].index, i);
        EXPECT_EQ(ring.header(i).dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(i), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_TRUE(server_.thaw());
    EXPECT_TRUE(ring.stop());
}

// A server that hangs rather than dies (stopped while streaming) does not
// hold the stop up: the close lets the device go even while the server's
// client library waits for an answer (30 s, for libpulse).
TEST_P(ServerRoute, StopReturnsPromptlyWhileTheServerIsFrozen)
{
    auto player = server_.play(square(44100 * 8, 200));
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    ASSERT_TRUE(ring.waitFor(10, 5s));
    ASSERT_TRUE(server_.freeze());
    std::this_thread::sleep_for(100ms);
    bool stopped;
    EXPECT_LE(millis([&] { stopped = ring.stop(); }), 10000);  // well below that 30 s
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ring.closes, 1);
    EXPECT_TRUE(server_.thaw());
}

// Nor does it hold the start up for good: the start is taken as made, and
// recording begins once the server answers again.
TEST_P(ServerRoute, StartReturnsWhileTheServerIsFrozen)
{
    auto player = server_.play(square(44100 * 8, 200));
    Ring ring(2);
    ASSERT_EQ(ring.open(), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    ASSERT_TRUE(server_.freeze());
    std::this_thread::sleep_for(100ms);
    MMRESULT r;
    EXPECT_LE(millis([&] { r = waveInStart(ring.handle()); }), 5000);  // hang watchdog
    EXPECT_EQ(r, MMSYSERR_NOERROR);
    EXPECT_TRUE(server_.thaw());
    EXPECT_TRUE(ring.waitFor(5, 5s)) << "no capture once the server answered again";
    EXPECT_TRUE(ring.stop());
}

// Nothing queued for longer than the device buffers (the callback holds the
// thread up, then the test waits with nothing queued): capture goes on.
TEST_F(Server, CaptureGoesOnAfterAnOverrun)
{
    auto player = server_.play(square(44100 * 8, 200));
    Ring ring(2);
    std::atomic<bool> stopCycling{false};
    ring.onBlock = [&](Ring& r, std::size_t n) {
        if (n == 5)
            std::this_thread::sleep_for(700ms);
        // With one of two headers queued at a time, the block being handed
        // back was the only one: left unqueued, the device holds none.
        if (stopCycling)
            r.cycling = false;
    };
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    ASSERT_TRUE(ring.waitFor(25, 5s)) << "no capture after the held-up callback";

    stopCycling = true;
    for (const auto end = Clock::now() + 5s; ring.cycling; std::this_thread::sleep_for(1ms))
        ASSERT_LT(Clock::now(), end) << "no block came back to stop cycling at";
    std::size_t n = ring.count();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(ring.count(), n);  // nothing queued, nothing handed back
    stopCycling = false;
    ring.cycling = true;
    ring.header(0).dwFlags = 0;
    ASSERT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(0), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(1), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ring.queueFirst(1);
    EXPECT_TRUE(ring.waitFor(n + 10, 5s)) << "no capture after waiting with nothing queued";
    EXPECT_TRUE(ring.stop());
}

// The sound server dies mid-stream: delivery stops, every call still works,
// reset and close return promptly, and a start after the reset finds the
// device failed again and waits rather than spin. The start itself may be
// refused, or taken and then fail at the first read: which depends on
// when the server's library notices it is gone.
TEST_P(ServerRoute, LostServerStopsDeliveryAndNothingHangs)
{
    auto player = server_.play(square(44100 * 8, 200));
    Ring ring(2);
    ASSERT_NO_FATAL_FAILURE(StartRecording(ring));
    ASSERT_TRUE(ring.waitFor(10, 5s));
    ASSERT_TRUE(server_.kill());
    std::this_thread::sleep_for(300ms);
    std::size_t n = ring.count();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ring.count(), n);

    ring.cycling = false;
    MMRESULT r;
    EXPECT_LE(millis([&] { r = waveInReset(ring.handle()); }), 5000);  // hang watchdog
    EXPECT_EQ(r, MMSYSERR_NOERROR);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(i), sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ring.queueFirst(2);
    const MMRESULT started = waveInStart(ring.handle());
    EXPECT_TRUE(started == MMSYSERR_NOERROR || started == MMSYSERR_ERROR || started == MMSYSERR_NODRIVER) << started;
    EXPECT_EQ(waveInUnprepareHeader(ring.handle(), &ring.header(0), sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    std::this_thread::sleep_for(300ms);
    const auto ran = captureThreadTime();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(captureThreadTime() - ran, 100ms) << "the capture thread is busy with the server gone";
    bool stopped;
    EXPECT_LE(millis([&] { stopped = ring.stop(); }), 10000);  // hang watchdog
    EXPECT_TRUE(stopped);
}

}  // namespace

namespace test_support {
void PrintTo(SoundServer::Route r, std::ostream* os)
{
    switch (r) {
    case SoundServer::Route::Desktop: *os << "desktop route"; break;
    case SoundServer::Route::PipeWirePlugin: *os << "PipeWire's plugin through plug"; break;
    case SoundServer::Route::PulsePlugin: *os << "pulse plugin"; break;
    }
}
}  // namespace test_support

namespace {

INSTANTIATE_TEST_SUITE_P(Routes, ServerRoute, ::testing::ValuesIn(routes()), routeName);

}  // namespace
