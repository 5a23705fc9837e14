// The colours the program draws with, as opaque 32-bit ARGB pixels
// (QImage::Format_RGB32 and ARGB32 read them back so).
#pragma once

#include <cstdint>

namespace colours {
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kGreen = 0xFF008000;
// The same without the alpha byte, as screenshots are compared.
constexpr std::uint32_t Rgb(std::uint32_t argb)
{
    return argb & 0xFFFFFF;
}
}  // namespace colours
