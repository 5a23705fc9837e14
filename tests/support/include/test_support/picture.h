// What the window should show, worked out independently of the program, and
// how to find it in a screenshot.
#pragma once

#include <QImage>

#include <test_support/colours.h>

#include <optional>
#include <string>

namespace e2e {

// Screenshots are compared without their alpha byte.
constexpr QRgb kBlack = colours::Rgb(colours::kBlack), kWhite = colours::Rgb(colours::kWhite),
               kBlue = colours::Rgb(colours::kBlue), kGreen = colours::Rgb(colours::kGreen);

inline QRgb rgb(const QImage& img, int x, int y)
{
    return img.pixel(x, y) & 0xFFFFFF;
}

// Where the main window's client area starts below the menu bar, and where
// the graph sits on it.
constexpr int kMenuBar = 19;
constexpr int kGraphLeft = 40, kGraphTop = 8;

// The graph for an X window of the given inner size: the outer size is the
// client area (window minus menu bar) plus 8 across and 46 down; the graph
// is 58 narrower and 86 lower than that.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
Rect expectedGraph(int windowWidth, int windowHeight);
std::string str(const Rect& r);

// The white frame in a screenshot: the rightmost white column at least 100
// pixels long, closed to its left by rows and a column of anything but black.
std::optional<Rect> findFrame(const QImage& img);

// Marker Tops and the zero lines they give (marker height 13). Where a
// resize leaves the markers is for each test to state: the rescale's
// rounding is what it checks.
class Markers {
public:
    // As the first showing leaves them: the stored 39 and 143 on a graph 177
    // high, rescaled to the stored window's graph, 196 high.
    int leftTop = 42, rightTop = 157;
    int leftZero() const { return leftTop + 13 / 2 - 1; }
    int rightZero() const { return rightTop + 13 / 2 - 1; }
    // A click at client X, Y; `button` 1 left, 2 middle, 3 right.
    void click(int button, int x, int y, int graphHeight);
};

// "" when the graph area of `shot` at `g` equals `want`, else where it differs.
std::string compare(const QImage& shot, const Rect& g, const QImage& want);

// The highest and lowest rows of a colour inside the graph, or nullopt.
struct Rows {
    int top, bottom;
};
std::optional<Rows> rowsOf(const QImage& shot, const Rect& g, QRgb colour);

// "" when the graph holds only black, white, blue and green.
std::string strayColours(const QImage& shot, const Rect& g);

}  // namespace e2e
