// Shared helpers inside the layer.
#pragma once

#include <vcl/vcl.h>

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

namespace vcl::detail {

// 0xAARRGGBB for a TColor; system colours have fixed classic values so the
// renderer thread can convert without touching the palette.
std::uint32_t ToRgb(TColor c);
inline QColor ToQColor(TColor c) { return QColor::fromRgb(ToRgb(c)); }
QFont ToQFont(const TFont& f);
inline QString Q(const String& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline String S(const QString& s) { return s.toUtf8().toStdString(); }

// Height of a line of text on this screen: 13 at 96 logical DPI.
int ScreenTextHeight();
extern int textHeightOverride;  // tests: a screen other than the offscreen 96 DPI

TMouseButton ToMouseButton(int qtButton, bool* known);
TShiftState ToShiftState(int qtModifiers, int qtButtons, bool dbl);

struct ControlAccess {
    static QWidget* Client(TForm* f) { return f->client_; }
};

// Modal test hooks (testing.h).
void RunModalHook(QWidget* box, const QString& title, const QString& text, int icon);

}  // namespace vcl::detail
