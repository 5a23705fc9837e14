// Basic library types: String, Exception, TPoint, colours, dialog codes.
#pragma once

#include <win/windef.h>

#include <cstdint>
#include <exception>
#include <string>

using String = std::string;  // UTF-8

// Message owns the text and what() points into it, so that pointer lasts only while the exception
// lives and Message is left unchanged.
class Exception : public std::exception {
public:
    explicit Exception(const String& message) : Message(message) {}
    const char* what() const noexcept override { return Message.c_str(); }
    String Message;
};

// The constructors mean this is not an aggregate: a point is made from both coordinates or from
// none, and the latter gives (0, 0).
struct TPoint {
    int x = 0;
    int y = 0;
    TPoint() = default;
    TPoint(int ax, int ay) : x(ax), y(ay) {}
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// 0x00BBGGRR; values with the top bit set name a system colour.
using TColor = std::int32_t;

// Every named colour, once: X(name, value). Layouts name them too.
#define VCL_COLORS(X)                                                                                                  \
    X(clBlack, 0x000000)                                                                                               \
    X(clWhite, 0xFFFFFF)                                                                                               \
    X(clBlue, 0xFF0000)                                                                                                \
    X(clGreen, 0x008000)                                                                                               \
    X(clYellow, 0x00FFFF)                                                                                              \
    X(clRed, 0x0000FF)                                                                                                 \
    X(clGray, 0x808080)                                                                                                \
    X(clSilver, 0xC0C0C0)                                                                                              \
    X(clNavy, 0x800000)                                                                                                \
    X(clMaroon, 0x000080)                                                                                              \
    X(clLime, 0x00FF00)                                                                                                \
    X(clAqua, 0xFFFF00)                                                                                                \
    X(clFuchsia, 0xFF00FF)                                                                                             \
    X(clTeal, 0x808000)                                                                                                \
    X(clOlive, 0x008080)                                                                                               \
    X(clPurple, 0x800080)                                                                                              \
    X(clBtnFace, 0x8000000F)                                                                                           \
    X(clWindow, 0x80000005)                                                                                            \
    X(clWindowText, 0x80000008)

// The cast makes the change to a signed type explicit: 0x8000000F does not fit a positive 32-bit
// int and becomes -2147483633. System colours are therefore the negative ones, and `c < 0` tells
// them from plain colours.
#define VCL_DEFINE_COLOR(name, value) constexpr TColor name = static_cast<TColor>(value);
// Makes one constant for each entry of the list. Only the helper macro is undefined afterwards;
// VCL_COLORS stays defined, so other code can expand the same list with its own X, for instance to
// pair names with values. In a plain value red is the low byte: clRed is 0x0000FF, which as
// 0xRRGGBB is 0xFF0000, so red and blue must be swapped for an RGB surface.
VCL_COLORS(VCL_DEFINE_COLOR)
#undef VCL_DEFINE_COLOR

// Modal results.
constexpr int mrNone = 0;
// Has the same value as IDOK, so an OK answer compares equal under either name.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// Message box flags and results.
constexpr int MB_OK = 0x00;
// The icon values are not independent bits: 0x30 contains 0x10, so `flags & MB_ICONERROR` is also
// nonzero for a warning. Mask with 0xF0 and compare the result instead. MB_OK is zero and adds
// nothing when combined, so it cannot be tested for with `&`.
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONWARNING = 0x30;
constexpr int MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;

// Screen coordinates of the mouse cursor.
BOOL GetCursorPos(LPPOINT point);
