// Wave input with the Windows names, recording from ALSA.
//
// Only WAVE_MAPPER can be opened: it is ALSA's "default" capture PCM, opened
// with exactly 16-bit signed little-endian, 2 channels, 44100 Hz (no other
// format is accepted). Where that PCM is PipeWire's own plugin recording
// PipeWire's default source, the device records that source from PipeWire
// directly, in the same format. Every open device has one service thread
// of its own that records into the oldest queued header (PipeWire's data
// thread, for a device recording from PipeWire).
//
// Threading:
// - WIM_DATA for a filled header is sent on the device's service thread.
// - WIM_DATA for the headers waveInReset hands back, WIM_OPEN and WIM_CLOSE
//   are sent on the thread calling waveInReset, waveInOpen or waveInClose,
//   before that call returns.
// - The callback may call the layer (prepare, unprepare, add, reset, start,
//   even for the same device); only waveInClose of its own device from
//   inside its callback is refused (MMSYSERR_HANDLEBUSY): on the service
//   thread, or in a WIM_DATA that waveInReset sends (the headers after it
//   would come back after WIM_CLOSE). No lock of the layer is held while
//   the callback runs.
// - waveInReset and waveInClose called from another thread wait until a
//   callback running on the service thread has returned, so a header the
//   callback queues is handed back by that reset. waveInClose also waits
//   until a waveInReset on another thread has handed back all its headers.
//   A callback must therefore never wait for the thread that resets or
//   closes its device.
// - waveInStart called from another thread waits for the device to start,
//   which on ALSA its service thread does once a callback running there has
//   returned; a start it does not hear about within 0.3 s is taken as made.
// - Every function may be called from any thread at any time; a handle that
//   was never opened, or is closed, fails with MMSYSERR_INVALHANDLE and
//   nothing is touched.
//
// A device that fails mid-stream (its sound server gone) stops filling
// headers; they stay queued until waveInReset, and every call goes on
// working. An overrun (nothing read for too long) is recovered and recording
// goes on. A sound server that hangs (stopped, not gone) holds waveInStart
// and waveInClose up for at most 0.3 s each; a device closed so is let go
// by its service thread once the server moves or goes, and touches no
// header of the caller's again.
#pragma once

#include <win/windef.h>

using MMRESULT = UINT;
using HWAVEIN = struct HWAVEIN__*;
using LPHWAVEIN = HWAVEIN*;

// Result codes.
constexpr MMRESULT MMSYSERR_NOERROR = 0;       // success
constexpr MMRESULT MMSYSERR_ERROR = 1;         // ALSA failed in some other way
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;   // no such device number; open takes WAVE_MAPPER only
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;     // the device is busy
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;   // handle never opened or already closed
constexpr MMRESULT MMSYSERR_NODRIVER = 6;      // no such PCM, or no sound system answering
constexpr MMRESULT MMSYSERR_NOMEM = 7;         // out of memory
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;  // the device cannot be read interleaved
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;    // open flags other than CALLBACK_FUNCTION / CALLBACK_NULL
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;   // null pointer, wrong record size, header without data
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;   // waveInClose from the device's own callback
constexpr MMRESULT WAVERR_BADFORMAT =
    32;  // format not 44100 Hz 16-bit stereo PCM, or the device refused 16-bit samples
constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // the header (or, for close, some header) is still queued
constexpr MMRESULT WAVERR_UNPREPARED = 34;    // header queued without being prepared
// The layer's own: what else the device refused.
constexpr MMRESULT WAVERR_BADCHANNELS = 64;  // two channels
constexpr MMRESULT WAVERR_BADRATE = 65;      // 44100 Hz
constexpr MMRESULT WAVERR_BADTIMING = 66;    // a period of one block or a buffer of 0.2 s, or near them

constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
constexpr WORD WAVE_FORMAT_PCM = 1;

// waveInOpen flags.
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

// Callback messages.
constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;  // dwParam1: the WAVEHDR* handed back

// WAVEHDR::dwFlags.
constexpr DWORD WHDR_DONE = 0x00000001;      // filled (or handed back by reset)
constexpr DWORD WHDR_PREPARED = 0x00000002;  // prepared and not yet unprepared
constexpr DWORD WHDR_INQUEUE = 0x00000010;   // queued with the device

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;

struct WAVEHDR {
    LPSTR lpData;           // the data area, set by the caller
    DWORD dwBufferLength;   // its size in bytes, set by the caller
    DWORD dwBytesRecorded;  // bytes filled when handed back
    DWORD_PTR dwUser;       // the caller's, never touched
    DWORD dwFlags;          // WHDR_*
    DWORD dwLoops;          // unused for input
    WAVEHDR* lpNext;        // unused
    DWORD_PTR reserved;     // unused
};
using LPWAVEHDR = WAVEHDR*;

// Only szPname is filled; the other fields are zero.
struct WAVEINCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[32];  // "card: device", at most 31 bytes, zero-terminated
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};
using LPWAVEINCAPSA = WAVEINCAPSA*;

using WAVEINCALLBACK = void CALLBACK(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                     DWORD_PTR dwParam2);

// Number of ALSA capture PCM devices on the sound cards (0 without cards).
UINT WINAPI waveInGetNumDevs();
// Device uDeviceID (0 .. waveInGetNumDevs() - 1); cbwic must be sizeof(WAVEINCAPSA).
MMRESULT WINAPI waveInGetDevCapsA(UINT_PTR uDeviceID, LPWAVEINCAPSA pwic, UINT cbwic);

// dwCallback is a WAVEINCALLBACK* with CALLBACK_FUNCTION, ignored with CALLBACK_NULL.
MMRESULT WINAPI waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                           DWORD_PTR dwInstance, DWORD fdwOpen);
// Closing with headers queued gives WAVERR_STILLPLAYING; reset first.
MMRESULT WINAPI waveInClose(HWAVEIN hwi);

// cbwh must be sizeof(WAVEHDR). Prepare needs lpData and a non-zero
// dwBufferLength; preparing a prepared header succeeds. Unpreparing a header
// that was never prepared succeeds and leaves it alone.
MMRESULT WINAPI waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT WINAPI waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
// Queues a prepared header; it comes back with WIM_DATA when full. Data
// arriving while nothing is queued is dropped.
MMRESULT WINAPI waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
// Fails when the device refuses to start, or has failed since the last reset.
MMRESULT WINAPI waveInStart(HWAVEIN hwi);
// Stops recording and hands back every queued header as done (dwBytesRecorded
// = what it holds), one WIM_DATA each; returns promptly whether or not the
// device delivers anything. waveInStart records again.
MMRESULT WINAPI waveInReset(HWAVEIN hwi);
