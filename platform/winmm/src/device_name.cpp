/*
 * Builds the display name of a capture device and fits it into a fixed-size char array.
 */
#include <winmm/winmm_p.h>

#include <cstring>

namespace winmm {

std::string deviceName(std::string_view card, std::string_view device)
{
    if (device.empty() || device == card)
        return std::string(card);
    if (card.empty())
        return std::string(device);
    std::string s(card);
    s += ": ";
    s += device;
    return s;
}

void copyName(char* dst, std::size_t size, std::string_view name)
{
    if (size == 0)
        return;
    // With size 32, a 40-byte name gives n = 31.
    std::size_t n = name.size() < size - 1 ? name.size() : size - 1;
    // Do not leave half a UTF-8 sequence at the end.
    if (n < name.size())
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(dst, name.data(), n);
    // n is at most size - 1, so at least one zero is written.
    std::memset(dst + n, 0, size - n);
}

}  // namespace winmm
