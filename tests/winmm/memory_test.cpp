/*
 * Exercises VirtualAlloc, VirtualFree and Sleep as the layer provides them: what a committed block
 * looks like, which requests and releases are refused, and the shortest time a sleep may take.
 * Blocks that are allocated are released again within the same test.
 */
#include <win/memory.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

TEST(VirtualMemory, CommittedBlocksAreZeroedAlignedAndReleasedOnce)
{
    // One byte, exactly 4096, one byte past that, and a mebibyte, to cover sizes on and off a page
    // boundary.
    const SIZE_T sizes[] = {1, 4096, 4097, 1 << 20};
    for (SIZE_T size : sizes) {
        SCOPED_TRACE(size);
        auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
        for (SIZE_T i = 0; i < size; ++i)
            ASSERT_EQ(p[i], 0);
        // Writing every byte shows the whole requested size is writable, not just readable.
        std::memset(p, 0xab, size);
        EXPECT_FALSE(VirtualFree(p, size, MEM_RELEASE));  // release takes size 0
        EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
        EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
    }
    // An address that VirtualAlloc did not return is refused.
    int local;
    EXPECT_FALSE(VirtualFree(&local, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(nullptr, 0, MEM_RELEASE));
}

TEST(VirtualMemory, UnsupportedRequestsGiveNull)
{
    int somewhere;
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // Asking for a particular address is refused; only null is accepted here.
    EXPECT_EQ(VirtualAlloc(&somewhere, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x01), nullptr);
    void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(SleepCall, SleepsAtLeastTheTimeAsked)
{
    auto t = std::chrono::steady_clock::now();
    Sleep(50);
    EXPECT_GE(std::chrono::steady_clock::now() - t, std::chrono::milliseconds(50));
}

}  // namespace
