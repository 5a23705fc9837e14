// One picture of a block against the floor (a plain fill of a surface of the
// same size) and against QPainter drawing the same frame and polylines; and
// the same picture drawn with cold caches, and after a block period asleep.
#include <benchmark/benchmark.h>

#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <QImage>
#include <QPainter>
#include <QPoint>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "TraceRule.h"
#include "probe.h"
#include "signal.h"

namespace {

constexpr int kCount = 1024;

struct Graph {
    int w, h, leftZero, rightZero;
};
Graph GraphOf(const benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    return {w, h, h / 4, 3 * h / 4};
}

// A renderer with a block plotted on a graph of the benchmark's size, its
// surface sized by a first picture, as in the running program.
struct Renderer {
    explicit Renderer(const benchmark::State& state)
    {
        const Graph g = GraphOf(state);
        box.SetBounds(0, 0, g.w, g.h);
        thread.Terminate();
        thread.Plot(&box, g.leftZero, g.rightZero, block.data());
        Picture();
    }
    // Drawn, not shown: with no X window behind it the box asks the GUI
    // thread once, which runs no events here, and never again; on X the
    // renderer's put and flush are measured live.
    void Picture() { DrawThreadProbe::render(thread); }
    // One picture with only itself timed, for a benchmark of manual time.
    void TimedPicture(benchmark::State& state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        Picture();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    std::vector<std::int16_t> block = TestBlock();
    TPaintBox box{nullptr};
    DrawThread thread{true, kCount};
};

void BM_Render(benchmark::State& state)
{
    vcl::testing::EnsureApplication();
    Renderer renderer(state);
    for (auto _ : state) {
        renderer.Picture();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The same picture after the caches have been filled with other data, as
// they are when the renderer wakes 23 ms after its last picture: a write to
// every cache line of more memory than the last-level cache holds.
void BM_RenderColdCaches(benchmark::State& state)
{
    vcl::testing::EnsureApplication();
    Renderer renderer(state);
    std::vector<unsigned char> other(std::size_t(64) << 20);
    for (auto _ : state) {
        for (std::size_t i = 0; i < other.size(); i += 64)
            ++other[i];
        benchmark::ClobberMemory();
        renderer.TimedPicture(state);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same picture after a block period asleep, as the renderer draws
// each: what the processor lost meanwhile (its caches, its translations,
// on a virtual machine perhaps the physical core) is the machine's, and
// what a picture costs live beyond BM_Render.
void BM_RenderAfterSleep(benchmark::State& state)
{
    vcl::testing::EnsureApplication();
    Renderer renderer(state);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(kBlockPeriodUs));
        renderer.TimedPicture(state);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Fill(benchmark::State& state)
{
    const Graph g = GraphOf(state);
    // The renderer's surface: a byte a pixel, an index into its colours.
    QImage img(g.w, g.h, QImage::Format_Indexed8);
    for (auto _ : state) {
        img.fill(0u);
        benchmark::DoNotOptimize(img.constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QPainter(benchmark::State& state)
{
    vcl::testing::EnsureApplication();
    const Graph g = GraphOf(state);
    std::vector<std::int16_t> block = TestBlock();
    QImage img(g.w, g.h, QImage::Format_RGB32);
    std::vector<QPoint> left(kCount / 2 + 1), right(kCount / 2 + 1);
    const QPen white(QColor(255, 255, 255), 0), blue(QColor(0, 0, 255), 0), green(QColor(0, 128, 0), 0);
    for (auto _ : state) {
        const double scaleY = VerticalScale(g.h);
        const double stepX = HorizontalStep(g.w, kCount);
        left[0] = QPoint(0, g.leftZero);
        right[0] = QPoint(0, g.rightZero);
        for (int i = 0, k = 1; i < kCount - 1; i += 2, ++k)
            left[k] = QPoint(TraceX(i, stepX), TraceY(g.leftZero, block[i], scaleY));
        for (int i = 1, k = 1; i < kCount; i += 2, ++k)
            right[k] = QPoint(TraceX(i, stepX), TraceY(g.rightZero, block[i], scaleY));
        QPainter p(&img);
        p.setPen(white);
        p.setBrush(Qt::black);
        p.drawRect(0, 0, g.w - 1, g.h - 1);
        p.setBrush(Qt::NoBrush);
        p.setPen(blue);
        p.drawPolyline(left.data(), static_cast<int>(left.size()));
        p.setPen(green);
        p.drawPolyline(right.data(), static_cast<int>(right.size()));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({512, 177})->Args({512, 600});
}

}  // namespace

BENCHMARK(BM_Fill)->Apply(Sizes);
BENCHMARK(BM_Render)->Apply(Sizes);
// Each picture costs a pass over 64 MB besides: a fixed count keeps it short.
BENCHMARK(BM_RenderColdCaches)->Apply(Sizes)->UseManualTime()->Iterations(400);
// Each picture waits a block period: a fixed count keeps it short.
BENCHMARK(BM_RenderAfterSleep)->Apply(Sizes)->UseManualTime()->Iterations(100);
BENCHMARK(BM_QPainter)->Apply(Sizes);

BENCHMARK_MAIN();
