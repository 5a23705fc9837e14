// Conversions between the layer's types and Qt's.
#include <vcl/vcl_p.h>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vcl::detail {

// Translates colours, fonts, mouse buttons and shift states between Qt's forms and the layer's.
// The functions keep no state, and odd input gets a fallback: an unlisted system colour becomes
// grey, and an unknown button is reported through a flag.
std::uint32_t ToRgb(TColor c)
{
    const auto u = static_cast<std::uint32_t>(c);
    std::uint32_t bgr;
    if (u & 0x80000000u) {
        switch (u & 0xFF) {
        case 5: bgr = 0xFFFFFF; break;   // window
        case 8: bgr = 0x000000; break;   // window text
        case 15: bgr = 0xC0C0C0; break;  // button face
        case 16: bgr = 0x808080; break;  // button shadow
        case 20: bgr = 0xFFFFFF; break;  // button highlight
        default: bgr = 0xC0C0C0; break;
        }
    } else {
        bgr = u & 0xFFFFFF;
    }
    // Red sits in the low byte of a TColor but in the third byte of the result, so 0x00FF8040
    // becomes 0xFF4080FF.
    const std::uint32_t r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

QFont ToQFont(const TFont& f)
{
    QFont q(Q(f.Name));
    // Wide enough for any Height: -INT_MIN and INT_MAX * 4 are past int.
    const long long height = f.Height;
    // A negative height is the pixel size itself, so -13 gives 13. A positive one is cut to four
    // fifths, so 20 gives 16, and 1 is kept from falling to 0. Zero leaves Qt's default size.
    if (height < 0)
        q.setPixelSize(ClampInt(-height));
    else if (height > 0)
        q.setPixelSize(ClampInt(std::max<long long>(1, height * 4 / 5)));
    return q;
}

int ScreenTextHeight()
{
    double dpi = 96;
    if (auto* s = QGuiApplication::primaryScreen())
        dpi = s->logicalDotsPerInchY();
    // 13 pixels at 96 dpi, scaled and rounded: 120 dpi gives 16, and no screen gives 13.
    return static_cast<int>(std::lround(13.0 * dpi / 96.0));
}

TMouseButton ToMouseButton(int qtButton, bool* known)
{
    *known = true;
    switch (qtButton) {
    case Qt::LeftButton: return mbLeft;
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    // The mbLeft here is only a filler; callers must look at known first.
    default: *known = false; return mbLeft;
    }
}

TShiftState ToShiftState(int mods, int buttons, bool dbl)
{
    TShiftState s;
    if (mods & Qt::ShiftModifier)
        s << ssShift;
    if (mods & Qt::AltModifier)
        s << ssAlt;
    if (mods & Qt::ControlModifier)
        s << ssCtrl;
    if (buttons & Qt::LeftButton)
        s << ssLeft;
    if (buttons & Qt::RightButton)
        s << ssRight;
    if (buttons & Qt::MiddleButton)
        s << ssMiddle;
    if (dbl)
        s << ssDouble;
    return s;
}

}  // namespace vcl::detail
