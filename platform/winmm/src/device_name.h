// How a capture device is named in WAVEINCAPSA::szPname.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace winmm {

// "card: device", or the one that is set if the other is empty or the same.
std::string deviceName(std::string_view card, std::string_view device);

// Copies name into dst[size], cut to size - 1 bytes at a UTF-8 character
// boundary, always zero-terminated.
void copyName(char* dst, std::size_t size, std::string_view name);

}  // namespace winmm
