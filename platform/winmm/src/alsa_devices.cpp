// The capture devices the sound cards report, for the Input menu.
#include <winmm/mmsystem.h>
#include <winmm/winmm_p.h>

#include "capture.h"

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace {

// The capture devices of every card, in card and device order.
std::vector<std::string> captureDevices()
{
    winmm::quietAlsa();
    std::vector<std::string> names;
    int card = -1;
    // Starting from -1, snd_card_next gives the first card; it sets -1 again after the last, which
    // ends the loop.
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* ctl;
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0)
            continue;
        snd_ctl_card_info_t* info;
        snd_ctl_card_info_alloca(&info);
        std::string cardName;
        // If this fails cardName stays empty, and deviceName() then uses the device's own name
        // alone.
        if (snd_ctl_card_info(ctl, info) >= 0)
            cardName = snd_ctl_card_info_get_name(info);
        snd_pcm_info_t* pcmInfo;
        snd_pcm_info_alloca(&pcmInfo);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
            snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(pcmInfo, 0);
            // The query below fails for a device without a capture stream, so playback-only
            // devices are left out.
            snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
            if (snd_ctl_pcm_info(ctl, pcmInfo) < 0)
                continue;
            names.push_back(winmm::deviceName(cardName, snd_pcm_info_get_name(pcmInfo)));
        }
        snd_ctl_close(ctl);
    }
    return names;
}

}  // namespace

UINT WINAPI waveInGetNumDevs()
{
    // The cards are scanned afresh on each call, so the count can change as cards come and go.
    return static_cast<UINT>(captureDevices().size());
}

MMRESULT WINAPI waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic)
{
    if (!pwic || cbwic != sizeof(WAVEINCAPSA))
        return MMSYSERR_INVALPARAM;
    auto names = captureDevices();
    // The ID is an index into this fresh scan: with two devices 0 and 1 pass, 2 does not.
    if (uDeviceID >= names.size())
        return MMSYSERR_BADDEVICEID;
    *pwic = WAVEINCAPSA{};
    winmm::copyName(pwic->szPname, sizeof pwic->szPname, names[uDeviceID]);
    return MMSYSERR_NOERROR;
}
