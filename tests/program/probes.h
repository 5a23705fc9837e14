// Views into the program's private state, for tests only.
#pragma once

#include <DrawThread.h>
#include <frmMainUnit.h>

struct TfrmMainProbe {
    // Points at the form's own header, not a copy, and `i` is not range-checked.
    static WAVEHDR* header(const TfrmMain& f, int i) { return &f.waveHeaders[i]; }
    static WAVEHDR* nextToQueue(const TfrmMain& f) { return f.nextToQueue; }
    static int nextDoneIndex(const TfrmMain& f) { return f.nextDoneIndex; }
    static bool capturing(const TfrmMain& f) { return f.capturing; }
    static int bufferBytes(const TfrmMain& f) { return f.bufferBytes; }
    static const WAVEFORMATEX& format(const TfrmMain& f) { return f.waveFormat; }
    static DrawThread* renderer(const TfrmMain& f) { return f.drawThread; }
};

// Each value is loaded atomically but on its own, so two calls made while a Plot is under way may
// return values from different hand-offs.
struct DrawThreadProbe {
    static short* samples(const DrawThread& d) { return d.samples.load(); }
    static TPaintBox* paintBox(const DrawThread& d) { return d.paintBox.load(); }
    static int leftZero(const DrawThread& d) { return d.leftZero.load(); }
    static int rightZero(const DrawThread& d) { return d.rightZero.load(); }
    // The hand-off fields set as Plot sets them, without its wake-up.
    static void handOff(DrawThread& d, TPaintBox* box, short* samples)
    {
        // The zero lines keep their old values, and only the pointer to the samples is stored, so
        // the caller's block must outlive its use.
        d.paintBox = box;
        d.samples = samples;
    }
};
