// The floor under putting the pictures on X: a client that does nothing but
// send a picture's worth of changed pixels to a window of the graph's size,
// once a block period, paced by the clock. Two traces of the demo signal's
// shape, each drawn again one block further on and the pixels it no longer
// covers erased in black, as points of one colour each: the requests the
// program sends, less its capture, its hand-off and its drawing. What this client and the X server
// cost beside it is what any program pays for 43 such pictures a second.
//
//   picture_floor SECONDS
//
// Prints the pictures put and the bytes a picture when done.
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

// The demo signal's sines (6000 and 4500 of full scale, 100 and 147 frames
// long) at the graph's stored zero lines and scale, as a row a frame of one
// period, so that a picture costs no arithmetic to speak of.
struct Trace {
    int zero;
    std::uint32_t colour;
    std::vector<int> rows;
};

Trace SineTrace(int zero, int amplitude, int period, std::uint32_t colour)
{
    Trace t{zero, colour, {}};
    for (int i = 0; i < period; ++i)
        t.rows.push_back(int(zero - amplitude * (kHeight / 32768.0) * std::sin(2 * std::numbers::pi * i / period)));
    return t;
}

// A trace of the block starting at `frame`: one column a frame, as the
// program draws the first 512 of each block, each joined to the one before
// by a vertical run, as a polyline of one-pixel steps covers it.
void TracePoints(const Trace& t, std::int64_t frame, std::vector<xcb_point_t>& out)
{
    out.clear();
    const auto period = std::int64_t(t.rows.size());
    std::int64_t i = frame % period;
    int last = t.zero;
    for (int x = 0; x < kWidth; ++x, i = (i + 1) % period) {
        const int y = t.rows[std::size_t(i)];
        const int step = y > last ? 1 : -1;
        for (int v = last; v != y; v += step)
            out.push_back({std::int16_t(x), std::int16_t(v)});
        if (y == last)
            out.push_back({std::int16_t(x), std::int16_t(y)});
        last = y;
    }
}

// The points of `shown` that `next` does not cover: what erasing it changes.
void Uncovered(const std::vector<xcb_point_t>& shown, const std::vector<xcb_point_t>& next, std::vector<bool>& covered,
               std::vector<xcb_point_t>& out)
{
    out.clear();
    for (const xcb_point_t p : next)
        covered[std::size_t(p.y) * kWidth + std::size_t(p.x)] = true;
    for (const xcb_point_t p : shown)
        if (!covered[std::size_t(p.y) * kWidth + std::size_t(p.x)])
            out.push_back(p);
    for (const xcb_point_t p : next)
        covered[std::size_t(p.y) * kWidth + std::size_t(p.x)] = false;
}

void Put(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, std::uint32_t colour,
         const std::vector<xcb_point_t>& points, std::size_t& bytes)
{
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, w, gc, std::uint32_t(points.size()), points.data());
    bytes += 16 + 12 + 4 * points.size();  // ChangeGC, PolyPoint's head, its points
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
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

    const Trace traces[] = {SineTrace(44, 6000, 100, 0x0000ff), SineTrace(148, 4500, 147, 0x008000)};
    std::vector<xcb_point_t> shown[2], next[2], erased;
    std::vector<bool> covered(std::size_t(kWidth) * kHeight);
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
        for (int k = 0; k < 2; ++k) {
            TracePoints(traces[k], pictures * kBlock, next[k]);
            Uncovered(shown[k], next[k], covered, erased);
            if (!erased.empty())
                Put(c, w, gc, black, erased, bytes);
        }
        for (int k = 0; k < 2; ++k) {
            Put(c, w, gc, traces[k].colour, next[k], bytes);
            shown[k].swap(next[k]);
        }
        xcb_flush(c);
    }
    std::printf("pictures %lld\nbytes_per_picture %.0f\n", static_cast<long long>(pictures),
                pictures ? double(bytes) / double(pictures) : 0.0);
    xcb_disconnect(c);
    return 0;
}
