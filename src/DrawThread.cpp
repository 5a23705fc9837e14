#include "DrawThread.h"

#include <cmath>
#include <limits>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
// The samples pointer publishes a block the device has just filled: a
// picture that picks it up part-way must also see that block's contents.
constexpr auto handOver = std::memory_order_release;
constexpr auto takeOver = std::memory_order_acquire;

// One sample of the block on the screen. The device may be refilling that
// block while a slow picture still reads it; the wave-input layer stores
// samples atomically, and so they are read here.
short SampleAt(short* samples, int i)
{
    return std::atomic_ref<short>(samples[i]).load(relaxed);
}

// trunc toward zero, saturated to the int range: zero lines anywhere in the
// 32-bit range must not overflow the conversion; such points are off the
// graph and clipped either way.
int TruncToInt(double v)
{
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    if (!(v > lo)) return std::numeric_limits<int>::min();
    if (!(v < hi)) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

} // namespace

DrawThread::DrawThread(bool CreateSuspended, int count)
    : TThread(CreateSuspended), sampleCount(count)
{
}

DrawThread::~DrawThread()
{
    // End the thread while this object's fields still exist.
    StopAndWait();
}

void DrawThread::Plot(TPaintBox* box, int left, int right, short* data)
{
    paintBox.store(box, relaxed);
    samples.store(data, handOver);
    leftZero.store(left, relaxed);
    rightZero.store(right, relaxed);
    Resume();
}

void DrawThread::Execute()
{
    while (!Terminated)
        Render();
}

void DrawThread::Render()
{
    const double scaleY = paintBox.load(relaxed)->ClientHeight * 0.000030517578125f;

    TCanvas* canvas = paintBox.load(relaxed)->Canvas;
    canvas->Lock();
    try {
        canvas->Brush->Color = clBlack;
        canvas->Pen->Color = clWhite;
        canvas->Rectangle(0, 0, paintBox.load(relaxed)->ClientWidth, paintBox.load(relaxed)->ClientHeight);

        const double stepX = static_cast<double>(paintBox.load(relaxed)->ClientWidth) / sampleCount.load(relaxed);

        canvas->MoveTo(0, leftZero.load(relaxed));
        canvas->Pen->Color = clBlue;
        for (int i = 0; i < sampleCount.load(relaxed) - 1; i += 2) {
            const int x = TruncToInt(i * stepX);
            const int y = TruncToInt(leftZero.load(relaxed) - SampleAt(samples.load(takeOver), i) * scaleY);
            canvas->LineTo(x, y);
        }

        canvas->MoveTo(0, rightZero.load(relaxed));
        canvas->Pen->Color = clGreen;
        for (int i = 1; i < sampleCount.load(relaxed); i += 2) {
            const int x = TruncToInt(i * stepX);
            const int y = TruncToInt(rightZero.load(relaxed) - SampleAt(samples.load(takeOver), i) * scaleY);
            canvas->LineTo(x, y);
        }
    } catch (...) {
        // A failed picture must not leave the graph locked for the window's
        // own painting; the thread still ends with the error kept.
        canvas->Unlock();
        throw;
    }
    canvas->Unlock();
    Suspend();
}
