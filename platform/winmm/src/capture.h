// What the layer's capture devices share between its files: an open device,
// whichever way it reaches the sound, and how each kind is opened.
#pragma once

#include <winmm/mmsystem.h>

#include <winmm/winmm_p.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace winmm {

// The one format recorded.
constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;
constexpr std::size_t kFrameBytes = 4;
// The capture period: one of the program's blocks. A sound server takes its
// clients' periods for the size of its own cycle (PipeWire's quantum), so a
// shorter one would make the whole machine's sound run more often.
constexpr unsigned kBlockFrames = 1024;

// A full header is handed back no sooner than this after the one before,
// unless a whole block more is waiting: a server that delivers two blocks
// at once would otherwise hand them back back to back, and a picture cannot
// follow each. Three quarters of the header's duration.
constexpr std::chrono::nanoseconds paceAfter(std::size_t headerBytes)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(headerBytes / kFrameBytes) * 1000000000 / kRate) * 3 / 4;
}

// One open handle's device: its headers, and the way it records into them.
class Capture : public std::enable_shared_from_this<Capture> {
public:
    Capture(WAVEINCALLBACK* callback, DWORD_PTR instance) : stream(callback, instance) {}
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    virtual ~Capture() = default;

    // Starts recording into the stream once its handle is set: 0, or why not.
    virtual MMRESULT begin() = 0;
    // Lets the device go, once stream.beginClose() has succeeded. Returns
    // promptly even with a sound server that hangs; nothing is called back
    // from the device afterwards.
    virtual void finish() = 0;

    Stream stream;
};

// A result code for a failure reported as a negative errno.
MMRESULT fromErrno(int err);

// ALSA's "default" capture PCM.
MMRESULT openAlsaDefault(WAVEINCALLBACK* callback, DWORD_PTR instance, std::shared_ptr<Capture>& dev);

// The default source of a PipeWire server (pipeWireDefault()), as a stream
// of its own.
MMRESULT openPipeWire(const std::string& server, WAVEINCALLBACK* callback, DWORD_PTR instance,
                      std::shared_ptr<Capture>& dev);

// ALSA prints its own errors to stderr (a missing device, say); the result
// codes already tell the caller, and the program logs nothing. Idempotent.
void quietAlsa();

}  // namespace winmm
