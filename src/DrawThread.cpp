#include "DrawThread.h"

#include "TraceRule.h"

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

// Holds the canvas for one picture. A failed picture must not leave the
// graph locked for the window's own painting; the thread still ends with
// the error kept.
class CanvasLock {
public:
    explicit CanvasLock(TCanvas* canvas) : canvas_(canvas) { canvas_->Lock(); }
    ~CanvasLock() { canvas_->Unlock(); }
    CanvasLock(const CanvasLock&) = delete;
    CanvasLock& operator=(const CanvasLock&) = delete;

private:
    TCanvas* canvas_;
};

}  // namespace

DrawThread::DrawThread(bool CreateSuspended, int count) : TThread(CreateSuspended), sampleCount(count) {}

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
    const double scaleY = VerticalScale(paintBox.load(relaxed)->ClientHeight);

    {
        TCanvas* canvas = paintBox.load(relaxed)->Canvas;
        const CanvasLock lock(canvas);
        canvas->Brush->Color = clBlack;
        canvas->Pen->Color = clWhite;
        canvas->Rectangle(0, 0, paintBox.load(relaxed)->ClientWidth, paintBox.load(relaxed)->ClientHeight);

        const double stepX = HorizontalStep(paintBox.load(relaxed)->ClientWidth, sampleCount.load(relaxed));

        canvas->MoveTo(0, leftZero.load(relaxed));
        canvas->Pen->Color = clBlue;
        for (int i = 0; i < sampleCount.load(relaxed) - 1; i += 2) {
            const int x = TraceX(i, stepX);
            const int y = TraceY(leftZero.load(relaxed), SampleAt(samples.load(takeOver), i), scaleY);
            canvas->LineTo(x, y);
        }

        canvas->MoveTo(0, rightZero.load(relaxed));
        canvas->Pen->Color = clGreen;
        for (int i = 1; i < sampleCount.load(relaxed); i += 2) {
            const int x = TraceX(i, stepX);
            const int y = TraceY(rightZero.load(relaxed), SampleAt(samples.load(takeOver), i), scaleY);
            canvas->LineTo(x, y);
        }
    }
    Suspend();
}
