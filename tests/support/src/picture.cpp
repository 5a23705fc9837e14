/*
 * Finds the graph's white frame in a screenshot and judges the pixels inside it. The rectangle
 * from findFrame is in the shot's coordinates; the judging functions add its corner to positions
 * counted from the graph's own top left, so it must lie inside the shot. compare and strayColours
 * return an empty string when nothing is wrong. expectedGraph works out the same rectangle from a
 * window's size alone.
 */
#include <test_support/picture.h>

#include <cstdio>

namespace e2e {

Rect expectedGraph(int windowWidth, int windowHeight)
{
    // A window 477 wide and 236 high below the menu bar gives 485 x 282 here, and so a graph of
    // 427 x 196.
    const int outerWidth = windowWidth + 8;
    const int outerHeight = (windowHeight - kMenuBar) + 46;
    return {kGraphLeft, kMenuBar + kGraphTop, outerWidth - 58, outerHeight - 86};
}

std::string str(const Rect& r)
{
    return std::to_string(r.w) + "x" + std::to_string(r.h) + " at (" + std::to_string(r.x) + ", " +
           std::to_string(r.y) + ")";
}

namespace {

bool white(const QImage& img, int x, int y)
{
    // A point outside the image is not white, which is what ends the runs in findFrame at the
    // image's edge.
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && rgb(img, x, y) == kWhite;
}

std::string hex(QRgb c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
    return buf;
}

}  // namespace

std::optional<Rect> findFrame(const QImage& img)
{
    constexpr int minSide = 100;
    // Any colour but the black around it, so that a trace of a wrong colour
    // along a side still leaves the frame to be found and judged.
    auto frameOrTrace = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < img.width() && y < img.height() && rgb(img, x, y) != kBlack;
    };
    // The right edge is the one side the traces never reach: the rightmost
    // long white column.
    for (int x1 = img.width() - 1; x1 >= 0; --x1) {
        for (int y0 = 0; y0 < img.height(); ++y0) {
            if (!white(img, x1, y0))
                continue;
            int y1 = y0;
            while (white(img, x1, y1 + 1))
                ++y1;
            // A short white run, such as a letter or a trace, is skipped whole: the loop's own
            // step then goes on below it.
            if (y1 - y0 + 1 < minSide) {
                y0 = y1;
                continue;
            }
            // The other sides may carry traces running along them.
            int x0 = x1;
            while (frameOrTrace(x0 - 1, y0))
                --x0;
            // The first long white column decides. If no frame hangs on it, the search fails
            // rather than trying columns further left.
            if (x1 - x0 + 1 < minSide)
                return std::nullopt;
            bool closed = true;
            for (int x = x0; x <= x1 && closed; ++x)
                closed = frameOrTrace(x, y1);
            for (int y = y0; y <= y1 && closed; ++y)
                closed = frameOrTrace(x0, y);
            if (!closed)
                return std::nullopt;
            return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        }
    }
    return std::nullopt;
}

void Markers::click(int button, int x, int y, int graphHeight)
{
    // All limits are exclusive: on a graph 196 high, y counts from kGraphTop + 16 to kGraphTop +
    // 180.
    if (!(x > 10 && x < kGraphLeft && y > kGraphTop + 15 && y < kGraphTop + graphHeight - 15))
        return;
    // Integer division makes the offset 6, so a click at y = 100 puts the top at 94.
    if (button == 1)
        leftTop = y - 13 / 2;
    if (button == 3)
        rightTop = y - 13 / 2;
}

std::string compare(const QImage& shot, const Rect& g, const QImage& want)
{
    int wrong = 0;
    std::string first;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            QRgb got = rgb(shot, g.x + x, g.y + y), exp = rgb(want, x, y);
            if (got == exp)
                continue;
            // Every wrong pixel is counted, but only the first six are spelled out.
            if (++wrong <= 6)
                first +=
                    " (" + std::to_string(x) + ", " + std::to_string(y) + ") " + hex(got) + " not " + hex(exp) + ";";
        }
    }
    if (wrong == 0)
        return "";
    return std::to_string(wrong) + " pixels of the graph differ, e.g." + first;
}

std::optional<Rows> rowsOf(const QImage& shot, const Rect& g, QRgb colour)
{
    std::optional<Rows> r;
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) {
            if (rgb(shot, g.x + x, g.y + y) != colour)
                continue;
            if (!r)
                r = Rows{y, y};
            // Rows come from top to bottom, so the last one with a hit stays as the bottom; one
            // pixel is enough for a row.
            r->bottom = y;
            break;
        }
    }
    return r;
}

std::string strayColours(const QImage& shot, const Rect& g)
{
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) {
            QRgb c = rgb(shot, g.x + x, g.y + y);
            if (c != kBlack && c != kWhite && c != kBlue && c != kGreen)
                return hex(c) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ") of the graph";
        }
    }
    return "";
}

}  // namespace e2e
