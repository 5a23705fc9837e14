// The program itself (same units, real wave-input and widget layers, same
// start-up as the shipped entry point) with the observers of hooks.h and
// two event filters, for the figures of a live run:
//  - blocks completed and pictures drawn per second, and pictures dropped;
//  - ProcessBlock per block on the real layer's service thread;
//  - from a block's completion to its picture being on the window surface:
//    the end of the window's repaint (painted and flushed to the X server)
//    that showed the graph with that block's picture;
//  - from start to the first such repaint.
// Start time: ONDRELLE_PROBE_T0 (CLOCK_REALTIME ns, taken just before exec)
// if set. The report goes to the file ONDRELLE_PROBE_OUT when the window is
// closed.
#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <about.h>
#include <frmMainUnit.h>

#include "hooks.h"

namespace {

std::int64_t RealNs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Shown {
    std::int64_t block;  // completion time of the block shown
    std::int64_t at;     // end of the repaint
};
std::vector<Shown> shown;
std::int64_t graphPaintedBlock = 0;  // GUI thread only
std::int64_t lastShownBlock = 0;
std::int64_t formsCreated = 0;  // the capture stream has been started

// Notes which picture a paint of the graph shows.
class GraphPaints : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            graphPaintedBlock = hooks::lastPictureBlock.load(std::memory_order_relaxed);
        return false;
    }
};

// Times the window's repaint, which paints the graph and flushes the window.
class WindowRepaints : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::UpdateRequest)
            return false;
        graphPaintedBlock = 0;
        o->event(e);  // QObject::event is public; the widget's own runs
        const std::int64_t now = hooks::NowNs();
        if (graphPaintedBlock != 0 && graphPaintedBlock != lastShownBlock) {
            lastShownBlock = graphPaintedBlock;
            if (shown.size() < shown.capacity())
                shown.push_back({graphPaintedBlock, now});
        }
        return true;
    }
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

void Report(std::int64_t t0Real, std::int64_t t0Mono)
{
    const char* path = std::getenv("ONDRELLE_PROBE_OUT");
    FILE* f = path ? std::fopen(path, "w") : stdout;
    if (!f)
        return;
    const std::uint64_t nBlocks = std::min<std::uint64_t>(hooks::blockCount.load(), hooks::Capacity);
    // The stop hands the queued block back as a WIM_DATA of its own; the
    // blocks that count are those before the last picture.
    std::vector<double> pb;
    for (std::uint64_t i = 0; i < nBlocks; ++i)
        pb.push_back((hooks::blocks[i].returned - hooks::blocks[i].done) / 1000.0);
    std::vector<double> lat;
    for (const Shown& s : shown)
        lat.push_back((s.at - s.block) / 1e6);
    const std::int64_t first = nBlocks ? hooks::blocks[0].done : 0, last = nBlocks ? hooks::blocks[nBlocks - 1].done : 0;
    const double span = (last - first) / 1e9;
    std::fprintf(f, "blocks %llu\npictures %llu\nshown %zu\n", (unsigned long long)hooks::blockCount.load(),
                 (unsigned long long)hooks::pictureCount.load(), shown.size());
    std::fprintf(f, "blocks_per_s %.3f\n", span > 0 ? (nBlocks - 1) / span : 0.0);
    std::fprintf(f, "process_block_us p50 %.2f p99 %.2f max %.2f\n", Percentile(pb, 50), Percentile(pb, 99),
                 Percentile(pb, 100));
    std::fprintf(f, "block_to_window_ms p50 %.3f p99 %.3f max %.3f\n", Percentile(lat, 50), Percentile(lat, 99),
                 Percentile(lat, 100));
    if (!shown.empty()) {
        const std::int64_t firstShownReal = t0Real + (shown.front().at - t0Mono);
        const char* env = std::getenv("ONDRELLE_PROBE_T0");
        const std::int64_t start = env ? std::atoll(env) : t0Real;
        std::fprintf(f, "start_to_first_picture_ms %.1f\n", (firstShownReal - start) / 1e6);
        std::fprintf(f, "main_to_first_picture_ms %.1f\n", (shown.front().at - t0Mono) / 1e6);
        std::fprintf(f, "main_to_capture_started_ms %.1f\n", (formsCreated - t0Mono) / 1e6);
        std::fprintf(f, "main_to_first_block_ms %.1f\n", (first - t0Mono) / 1e6);
    }
    if (f != stdout)
        std::fclose(f);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::int64_t t0Real = RealNs(), t0Mono = hooks::NowNs();
    shown.reserve(1 << 16);
    static int qtArgc = argc;
    Application->SetArguments(&qtArgc, argv);
    GraphPaints graphPaints;
    WindowRepaints windowRepaints;
    try {
        Application->Initialize();
        Application->CreateForm(&frmMain);
        Application->CreateForm(&AboutBox);
        formsCreated = hooks::NowNs();
        hooks::graphCanvas = frmMain->pboxGraph->Canvas;
        vcl::testing::WidgetOf(frmMain->pboxGraph)->installEventFilter(&graphPaints);
        vcl::testing::WindowOf(frmMain)->installEventFilter(&windowRepaints);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    Report(t0Real, t0Mono);
    Application->Shutdown();
    return 0;
}
