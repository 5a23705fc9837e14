// Page memory and sleeping with the Windows names, as the program uses them.
#pragma once

#include <win/windef.h>

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD PAGE_READWRITE = 0x04;

// Committed, zeroed, page-aligned read/write memory of at least dwSize bytes.
// Only what the program asks for is supported: lpAddress NULL, MEM_COMMIT
// (MEM_RESERVE may be added), PAGE_READWRITE. Anything else, or dwSize 0,
// gives NULL. Thread-safe.
LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);

// Releases a whole block from VirtualAlloc: dwSize 0 and MEM_RELEASE. Returns
// FALSE and touches nothing for any other pointer or arguments.
BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);

// Sleeps at least dwMilliseconds.
void WINAPI Sleep(DWORD dwMilliseconds);
