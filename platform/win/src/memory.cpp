/*
 * Backs VirtualAlloc with anonymous mmap and a mutex-guarded table of live blocks, by which
 * VirtualFree refuses addresses that were not handed out.
 */
#include <win/memory.h>

#include <sys/mman.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// MEM_RELEASE passes no size, so remember each mapping's.
struct Mappings {
    std::mutex mutex;
    std::unordered_map<void*, std::size_t> sizes;
};

Mappings& mappings()
{
    static Mappings* m = new Mappings;  // outlives every static destructor
    return *m;
}

}  // namespace

LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect)
{
    // MEM_COMMIT | MEM_RESERVE (0x3000) passes; MEM_RESERVE alone (0x2000) is refused.
    if (lpAddress || dwSize == 0 || !(flAllocationType & MEM_COMMIT) ||
        (flAllocationType & ~(MEM_COMMIT | MEM_RESERVE)) || flProtect != PAGE_READWRITE)
        return nullptr;
    void* p = mmap(nullptr, dwSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto& m = mappings();
    std::lock_guard lock(m.mutex);
    m.sizes.emplace(p, dwSize);
    return p;
}

BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType)
{
    if (!lpAddress || dwSize != 0 || dwFreeType != MEM_RELEASE)
        return FALSE;
    auto& m = mappings();
    std::size_t size;
    {
        std::lock_guard lock(m.mutex);
        auto it = m.sizes.find(lpAddress);
        if (it == m.sizes.end())
            return FALSE;
        size = it->second;
        // Erased before unmapping: once munmap returns, another thread may be given the same
        // address, and its emplace would not replace a stale entry. A second free of the block
        // finds nothing and returns FALSE.
        m.sizes.erase(it);
    }
    munmap(lpAddress, size);
    return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
