// The program itself (same units, real wave-input and widget layers, same
// start-up as the shipped entry point) with the observers of hooks.h and
// two event filters, for the figures of a live run:
//  - blocks completed and pictures drawn per second, and pictures dropped;
//  - ProcessBlock per block on the real layer's service thread;
//  - from a block's completion to its picture being on the window surface:
//    when the picture has been put on the graph's own X window and the
//    requests flushed to the server (or, where Qt paints the graph, the end
//    of the window's repaint that showed it, flushed likewise);
//  - from start to the first such repaint;
//  - the bytes of the requests that put pictures on the X window, per
//    picture shown;
//  - from the read that filled a block to its being handed back: what the
//    wave-input layer's pacing of completions adds;
//  - the renderer's processor time a picture (medians): drawing it, and the
//    X output's collecting of its changed pixels and flush to the server.
// Start time: ONDRELLE_PROBE_T0 (CLOCK_REALTIME ns, taken just before exec)
// if set. The report goes to the file ONDRELLE_PROBE_OUT when the window is
// closed.
#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>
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

// Pictures are put on the window by the thread that drew them, and by the
// GUI thread when the window is repainted.
std::mutex shownMutex;

void NoteShown(std::int64_t block, std::int64_t now)
{
    std::lock_guard lock(shownMutex);
    if (block != 0 && block != lastShownBlock) {
        lastShownBlock = block;
        if (shown.size() < shown.capacity())
            shown.push_back({block, now});
    }
}

// Times a repaint that paints the graph and flushes it to the screen: the
// graph's own when it paints on X directly, else the main window's.
class WindowRepaints : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::UpdateRequest)
            return false;
        graphPaintedBlock = 0;
        o->event(e);  // QObject::event is public; the widget's own runs
        NoteShown(graphPaintedBlock, hooks::NowNs());
        return true;
    }
};

}  // namespace

// On X the graph's pictures are put on its window without a repaint; a
// picture is on the window once the requests are flushed to the server. Put
// and PutPixels run under the canvas lock, so the last picture drawn is the
// one they put.
namespace {
thread_local std::int64_t putBlock = 0;  // the block of the picture being put by this thread
}
extern "C" void __real__ZN3vcl6detail10X11Present3PutEjRK6QImageii(void*, unsigned, const QImage&, int, int);
extern "C" void __wrap__ZN3vcl6detail10X11Present3PutEjRK6QImageii(void* self, unsigned window, const QImage& image,
                                                                   int top, int bottom)
{
    putBlock = hooks::lastPictureBlock.load(std::memory_order_relaxed);
    __real__ZN3vcl6detail10X11Present3PutEjRK6QImageii(self, window, image, top, bottom);
}
extern "C" void __real__ZN3vcl6detail10X11Present9PutPixelsEjRK6QImageRKN7TCanvas7ChangesE(void*, unsigned,
                                                                                           const QImage&, const void*);
extern "C" void __wrap__ZN3vcl6detail10X11Present9PutPixelsEjRK6QImageRKN7TCanvas7ChangesE(void* self, unsigned window,
                                                                                           const QImage& image,
                                                                                           const void* pixels)
{
    putBlock = hooks::lastPictureBlock.load(std::memory_order_relaxed);
    hooks::PictureCpu* timed = hooks::pictureBeingTimed;
    const std::int64_t cpu0 = timed ? hooks::ThreadCpuNs() : 0;
    __real__ZN3vcl6detail10X11Present9PutPixelsEjRK6QImageRKN7TCanvas7ChangesE(self, window, image, pixels);
    if (timed)
        timed->collect = hooks::ThreadCpuNs() - cpu0;
}
extern "C" void __real__ZN3vcl6detail10X11Present5FlushEv(void*);
extern "C" void __wrap__ZN3vcl6detail10X11Present5FlushEv(void* self)
{
    hooks::PictureCpu* timed = hooks::pictureBeingTimed;
    const std::int64_t cpu0 = timed ? hooks::ThreadCpuNs() : 0;
    __real__ZN3vcl6detail10X11Present5FlushEv(self);
    if (timed)
        timed->flush = hooks::ThreadCpuNs() - cpu0;
    NoteShown(std::exchange(putBlock, 0), hooks::NowNs());
}

// The requests the graph's X output makes, by their size on the wire.
#include <alsa/asoundlib.h>
#include <xcb/xcb.h>

namespace {
std::atomic<std::uint64_t> xBytes{0};
constexpr std::uint64_t Padded(std::uint64_t n)
{
    return (n + 3) / 4 * 4;
}
}  // namespace
extern "C" xcb_void_cookie_t __real_xcb_put_image(xcb_connection_t*, uint8_t, xcb_drawable_t, xcb_gcontext_t, uint16_t,
                                                  uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint32_t,
                                                  const uint8_t*);
extern "C" xcb_void_cookie_t __wrap_xcb_put_image(xcb_connection_t* c, uint8_t format, xcb_drawable_t d,
                                                  xcb_gcontext_t gc, uint16_t w, uint16_t h, int16_t x, int16_t y,
                                                  uint8_t pad, uint8_t depth, uint32_t len, const uint8_t* data)
{
    xBytes += 24 + Padded(len);
    return __real_xcb_put_image(c, format, d, gc, w, h, x, y, pad, depth, len, data);
}
extern "C" xcb_void_cookie_t __real_xcb_poly_fill_rectangle(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint32_t,
                                                            const xcb_rectangle_t*);
extern "C" xcb_void_cookie_t __wrap_xcb_poly_fill_rectangle(xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc,
                                                            uint32_t n, const xcb_rectangle_t* r)
{
    xBytes += 12 + 8 * std::uint64_t(n);
    return __real_xcb_poly_fill_rectangle(c, d, gc, n, r);
}
extern "C" xcb_void_cookie_t __real_xcb_poly_point(xcb_connection_t*, uint8_t, xcb_drawable_t, xcb_gcontext_t, uint32_t,
                                                   const xcb_point_t*);
extern "C" xcb_void_cookie_t __wrap_xcb_poly_point(xcb_connection_t* c, uint8_t mode, xcb_drawable_t d,
                                                   xcb_gcontext_t gc, uint32_t n, const xcb_point_t* p)
{
    xBytes += 12 + 4 * std::uint64_t(n);
    return __real_xcb_poly_point(c, mode, d, gc, n, p);
}
extern "C" xcb_void_cookie_t __real_xcb_change_gc(xcb_connection_t*, xcb_gcontext_t, uint32_t, const void*);
extern "C" xcb_void_cookie_t __wrap_xcb_change_gc(xcb_connection_t* c, xcb_gcontext_t gc, uint32_t mask,
                                                  const void* values)
{
    xBytes += 12 + 4 * std::uint64_t(__builtin_popcount(mask));
    return __real_xcb_change_gc(c, gc, mask, values);
}
// A block is filled by a read on the layer's service thread.
extern "C" snd_pcm_sframes_t __real_snd_pcm_readi(snd_pcm_t*, void*, snd_pcm_uframes_t);
extern "C" snd_pcm_sframes_t __wrap_snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t size)
{
    const snd_pcm_sframes_t got = __real_snd_pcm_readi(pcm, buffer, size);
    if (got > 0)
        hooks::lastRead.store(hooks::NowNs(), std::memory_order_relaxed);
    return got;
}

namespace {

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
    // The capture still runs here (the stop comes after the report): the
    // counts are taken between blocks, once the last block's picture has
    // been drawn and its callback has returned, so that a block in flight
    // is not counted as dropped, nor its picture as one too many.
    const std::uint64_t seen = hooks::pictureCount.load();
    for (const std::int64_t giveUp = hooks::NowNs() + 200000000;
         hooks::pictureCount.load() == seen && hooks::NowNs() < giveUp;)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::uint64_t blockCount = hooks::blockCount.load(), pictureCount = hooks::pictureCount.load();
    const std::uint64_t nBlocks = std::min<std::uint64_t>(blockCount, hooks::Capacity);
    std::vector<double> pb;
    for (std::uint64_t i = 0; i < nBlocks; ++i)
        pb.push_back((hooks::blocks[i].returned - hooks::blocks[i].done) / 1000.0);
    std::vector<double> lat;
    for (const Shown& s : shown)
        lat.push_back((s.at - s.block) / 1e6);
    std::vector<double> held;
    for (std::uint64_t i = 0; i < nBlocks; ++i)
        if (hooks::blocks[i].filled)
            held.push_back((hooks::blocks[i].done - hooks::blocks[i].filled) / 1e6);
    const std::int64_t first = nBlocks ? hooks::blocks[0].done : 0,
                       last = nBlocks ? hooks::blocks[nBlocks - 1].done : 0;
    const double span = (last - first) / 1e9;
    std::fprintf(f, "blocks %llu\npictures %llu\nshown %zu\n", (unsigned long long)blockCount,
                 (unsigned long long)pictureCount, shown.size());
    std::fprintf(f, "blocks_per_s %.3f\n", span > 0 ? (nBlocks - 1) / span : 0.0);
    std::fprintf(f, "process_block_us p50 %.2f p99 %.2f max %.2f\n", Percentile(pb, 50), Percentile(pb, 99),
                 Percentile(pb, 100));
    std::fprintf(f, "block_to_window_ms p50 %.3f p99 %.3f max %.3f\n", Percentile(lat, 50), Percentile(lat, 99),
                 Percentile(lat, 100));
    std::fprintf(f, "filled_to_handed_back_ms p50 %.3f p99 %.3f max %.3f\n", Percentile(held, 50), Percentile(held, 99),
                 Percentile(held, 100));
    std::fprintf(f, "held_back_percent %.2f\n",
                 held.empty()
                     ? 0.0
                     : 100.0 * double(std::count_if(held.begin(), held.end(), [](double ms) { return ms > 1; })) /
                           double(held.size()));
    std::vector<double> draw, collect, flush;
    const std::uint64_t nTimed = std::min<std::uint64_t>(hooks::pictureCpuCount.load(), hooks::Capacity);
    for (std::uint64_t i = 0; i < nTimed; ++i) {
        draw.push_back(hooks::pictureCpu[i].draw / 1000.0);
        collect.push_back(hooks::pictureCpu[i].collect / 1000.0);
        flush.push_back(hooks::pictureCpu[i].flush / 1000.0);
    }
    std::fprintf(f, "picture_cpu_us draw %.1f collect %.1f flush %.1f\n", Percentile(draw, 50), Percentile(collect, 50),
                 Percentile(flush, 50));
    std::fprintf(f, "x_bytes_per_picture %.0f\n", shown.empty() ? 0.0 : double(xBytes.load()) / double(shown.size()));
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
    hooks::timePictures = true;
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
        vcl::testing::WidgetOf(frmMain->pboxGraph)->installEventFilter(&windowRepaints);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    Report(t0Real, t0Mono);
    Application->Shutdown();
    return 0;
}
