// The wave-input functions: each open handle is a capture device, recording
// from ALSA's default PCM, or straight from PipeWire where that PCM is
// PipeWire's own plugin (the same source, without the plugin's hop).
#include "capture.h"

#include <chrono>
#include <memory>

namespace {

using winmm::Capture;

// How long waveInStart waits to hear whether the device started. The device
// answers within a system call or two; one stuck in a hung server leaves
// the start to be taken as made.
constexpr auto kStartWait = std::chrono::milliseconds(300);

winmm::Registry<Capture>& registry()
{
    static auto* r = new winmm::Registry<Capture>;  // threads may still run at exit
    return *r;
}

}  // namespace

MMRESULT WINAPI waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                           DWORD_PTR dwInstance, DWORD fdwOpen)
{
    if (MMRESULT r = winmm::checkOpenArgs(phwi, pwfx, dwCallback, fdwOpen))
        return r;
    if (uDeviceID != WAVE_MAPPER)
        return MMSYSERR_BADDEVICEID;
    auto* cb = fdwOpen == CALLBACK_FUNCTION ? reinterpret_cast<WAVEINCALLBACK*>(dwCallback) : nullptr;
    std::shared_ptr<Capture> dev;
    const auto server = winmm::pipeWireDefault();
    if (MMRESULT r =
            server ? winmm::openPipeWire(*server, cb, dwInstance, dev) : winmm::openAlsaDefault(cb, dwInstance, dev))
        return r;
    HWAVEIN h = registry().add(dev);
    dev->stream.setHandle(h);
    if (MMRESULT r = dev->begin()) {
        registry().remove(h);
        return r;
    }
    *phwi = h;
    dev->stream.notify(WIM_OPEN);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveInClose(HWAVEIN hwi)
{
    auto dev = registry().find(hwi);
    if (!dev)
        return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = dev->stream.beginClose())
        return r;
    registry().remove(hwi);
    dev->finish();
    dev->stream.notify(WIM_CLOSE);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    auto dev = registry().find(hwi);
    return dev ? dev->stream.prepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT WINAPI waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    auto dev = registry().find(hwi);
    return dev ? dev->stream.unprepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT WINAPI waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    auto dev = registry().find(hwi);
    return dev ? dev->stream.add(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT WINAPI waveInStart(HWAVEIN hwi)
{
    auto dev = registry().find(hwi);
    return dev ? dev->stream.start(kStartWait) : MMSYSERR_INVALHANDLE;
}

MMRESULT WINAPI waveInReset(HWAVEIN hwi)
{
    auto dev = registry().find(hwi);
    return dev ? dev->stream.reset() : MMSYSERR_INVALHANDLE;
}
