// The floor under putting the pictures on X: a client that does nothing but
// send a picture's worth of changed pixels to a window of the graph's size,
// once a block period, paced by the clock. Two traces of the demo signal's
// shape, each drawn again one block further on and the pixels it no longer
// covers erased in black, as points of one colour each: the requests the
// program sends, less its capture, its hand-off and its drawing. Every
// picture's points are worked out before the first is sent. What the X
// server costs beside it is the floor under any program's 43 such pictures
// a second.
//
//   picture_floor SECONDS
//
// Prints the pictures put and the bytes a picture when done.
#include "signal.h"

#include <xcb/xcb.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <vector>

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 177;
constexpr int kBlock = 1024;
constexpr int kRate = 44100;

using Points = std::vector<xcb_point_t>;

// A sine's trace of the block starting at `frame`: one column a frame, as
// the program draws the first 512 of each block, each joined to the one
// before by a vertical run, as a polyline of one-pixel steps covers it.
Points SineTrace(int zero, int amplitude, int period, std::int64_t frame)
{
    Points out;
    int last = zero;
    for (int x = 0; x < kWidth; ++x) {
        const double phase = 2 * std::numbers::pi * double((frame + x) % period) / period;
        const int y = int(zero - amplitude * (kHeight / 32768.0) * std::sin(phase));
        const int step = y > last ? 1 : -1;
        for (int v = last; v != y; v += step)
            out.push_back({std::int16_t(x), std::int16_t(v)});
        if (y == last)
            out.push_back({std::int16_t(x), std::int16_t(y)});
        last = y;
    }
    return out;
}

// The points of `shown` that `next` does not cover: what erasing it changes.
Points Uncovered(const Points& shown, const Points& next)
{
    std::vector<bool> covered(std::size_t(kWidth) * kHeight);
    for (const xcb_point_t p : next)
        covered[std::size_t(p.y) * kWidth + std::size_t(p.x)] = true;
    Points out;
    for (const xcb_point_t p : shown)
        if (!covered[std::size_t(p.y) * kWidth + std::size_t(p.x)])
            out.push_back(p);
    return out;
}

// One sine's pictures: a block's trace depends only on where in the period
// the block starts, so there are at most `period` of them.
struct Trace {
    Trace(int zero, int amplitude, int period_, std::uint32_t colour_)
        : period(period_), colour(colour_), drawn(std::size_t(period)), erased(std::size_t(period))
    {
        for (int p = 0; p < period; ++p)
            drawn[std::size_t(p)] = SineTrace(zero, amplitude, period, p);
        for (int p = 0; p < period; ++p)
            erased[std::size_t(p)] =
                Uncovered(drawn[std::size_t((p + period - kBlock % period) % period)], drawn[std::size_t(p)]);
    }
    int period;
    std::uint32_t colour;
    std::vector<Points> drawn, erased;  // by the block's start in the period
};

void Put(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, std::uint32_t colour, const Points& points,
         std::size_t& bytes)
{
    if (points.empty())
        return;
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, w, gc, std::uint32_t(points.size()), points.data());
    bytes += 16 + 12 + 4 * points.size();  // ChangeGC, PolyPoint's head, its points
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    const Trace traces[] = {{44, kDemoLeft.amplitude, kDemoLeft.period, 0x0000ff},
                            {148, kDemoRight.amplitude, kDemoRight.period, 0x008000}};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "picture_floor: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t black = screen->black_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, &black);
    static const char kTitle[] = "picture floor";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof kTitle - 1, kTitle);
    xcb_map_window(c, w);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, nullptr);
    // A round trip: the window is mapped before the first picture.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    std::size_t bytes = 0;
    std::int64_t pictures = 0;
    const std::int64_t total = std::int64_t(seconds * kRate / kBlock);
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (; pictures < total && !xcb_connection_has_error(c); ++pictures) {
        // The next block period's start, on the clock, as blocks arrive.
        const std::int64_t at = std::int64_t(due.tv_nsec) + std::int64_t(1e9 * kBlock / kRate);
        due.tv_sec += time_t(at / 1000000000);
        due.tv_nsec = long(at % 1000000000);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        for (const Trace& t : traces)
            if (pictures > 0)
                Put(c, w, gc, black, t.erased[std::size_t(pictures * kBlock % t.period)], bytes);
        for (const Trace& t : traces)
            Put(c, w, gc, t.colour, t.drawn[std::size_t(pictures * kBlock % t.period)], bytes);
        xcb_flush(c);
    }
    std::printf("pictures %lld\nbytes_per_picture %.0f\n", static_cast<long long>(pictures),
                pictures ? double(bytes) / double(pictures) : 0.0);
    xcb_disconnect(c);
    return 0;
}
