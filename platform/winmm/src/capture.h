// What the layer's capture devices share between its files: an open device,
// whichever way it reaches the sound, and how each kind is opened.
#pragma once

#include <winmm/mmsystem.h>

#include <winmm/winmm_p.h>

#include <memory>
#include <string>

namespace winmm {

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
