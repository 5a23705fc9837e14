// The renderer: a worker thread that draws one picture of a capture block
// onto the graph each time it is handed one, then sleeps until the next.
#pragma once

#include <atomic>

#include <vcl/vcl.h>

struct DrawThreadProbe;

class DrawThread : public TThread {
public:
    DrawThread(bool CreateSuspended, int count);
    ~DrawThread() override;

    // Hands a block to the renderer and wakes it. A hand-off that comes while
    // a picture is being drawn is picked up part-way and not drawn on its own.
    void Plot(TPaintBox* box, int leftZero, int rightZero, short* samples);

protected:
    void Execute() override;

private:
    friend struct DrawThreadProbe;  // lets tests look at the hand-off

    void Render();

    // The hand-off fields are written by the capture thread and read point by
    // point by the renderer, hence atomics; samples is release/acquire since
    // it hands over the block's contents, the rest are plain values.
    std::atomic<int> sampleCount;
    std::atomic<short*> samples{nullptr};
    std::atomic<TPaintBox*> paintBox{nullptr};
    std::atomic<int> leftZero{0};
    std::atomic<int> rightZero{0};
};
