// The floor under capturing from PipeWire: a client that records the default
// source at a latency of one block, 16-bit stereo at 44100 Hz, and does
// nothing with what it gets. Its stream calls back on PipeWire's data
// thread, as the wave-input layer's does; what it and the sound servers cost
// is what any program pays to record at the program's block from PipeWire.
//
//   capture_floor SECONDS
//
// Prints the cycles and frames it was given when done.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;

struct Floor {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    // Written on the data thread, read once it has stopped.
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint64_t> frames{0};
};

void OnProcess(void* data)
{
    auto* floor = static_cast<Floor*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(floor->stream);
    if (!b)
        return;
    floor->cycles.fetch_add(1, std::memory_order_relaxed);
    floor->frames.fetch_add(b->buffer->datas[0].chunk->size / kFrameBytes, std::memory_order_relaxed);
    pw_stream_queue_buffer(floor->stream, b);
}

void Quit(void* data, int)
{
    pw_main_loop_quit(static_cast<Floor*>(data)->loop);
}

void OnTimeUp(void* data, std::uint64_t)
{
    pw_main_loop_quit(static_cast<Floor*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv)
{
    const long seconds = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: capture_floor SECONDS\n");
        return 2;
    }
    pw_init(&argc, &argv);
    Floor floor;
    floor.loop = pw_main_loop_new(nullptr);
    if (!floor.loop) {
        std::fprintf(stderr, "capture_floor: cannot start PipeWire's loop\n");
        return 1;
    }
    pw_loop* loop = pw_main_loop_get_loop(floor.loop);
    pw_loop_add_signal(loop, SIGINT, Quit, &floor);
    pw_loop_add_signal(loop, SIGTERM, Quit, &floor);
    spa_source* timer = pw_loop_add_timer(loop, OnTimeUp, &floor);
    timespec at{seconds, 0};
    pw_loop_update_timer(loop, timer, &at, nullptr, false);

    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = OnProcess;
    const std::string latency = "1024/" + std::to_string(kRate);
    floor.stream = pw_stream_new_simple(loop, "capture-floor",
                                        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                          PW_KEY_NODE_LATENCY, latency.c_str(), nullptr),
                                        &events, &floor);
    std::uint8_t podBytes[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBytes, sizeof podBytes);
    spa_audio_info_raw format{};
    format.format = SPA_AUDIO_FORMAT_S16_LE;
    format.rate = kRate;
    format.channels = kChannels;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    const bool connected =
        floor.stream && pw_stream_connect(floor.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) >= 0;
    if (connected)
        pw_main_loop_run(floor.loop);
    else
        std::fprintf(stderr, "capture_floor: cannot connect to PipeWire\n");
    if (floor.stream)
        pw_stream_destroy(floor.stream);
    pw_main_loop_destroy(floor.loop);
    pw_deinit();
    if (!connected)
        return 1;
    std::printf("cycles %llu\nframes %llu\n", static_cast<unsigned long long>(floor.cycles.load()),
                static_cast<unsigned long long>(floor.frames.load()));
    return 0;
}
