// The handful of basic Windows types and macros both platform layers share.
// Widths follow the Windows data model on this 64-bit platform: DWORD is 32
// bits and the *_PTR types are pointer-sized.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using SIZE_T = std::size_t;
using HINSTANCE = struct HINSTANCE__*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Calling-convention markers mean nothing on this platform.
#define WINAPI
#define CALLBACK

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

// ShowWindow states; the entry point is started with SW_SHOWNORMAL.
constexpr int SW_SHOWNORMAL = 1;
