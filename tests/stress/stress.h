// Shared pieces of the stress suite: how much to run, reproducible random
// numbers, a hang watchdog, and what the process holds (fds, memory).
#pragma once

#include <test_support/watchdog.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace stress {

// Sanitizer builds run many times slower; they run fewer rounds of the same
// shapes so the suite stays within minutes.
#ifdef ONDRELLE_STRESS_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

inline int Rounds(int optimised, int sanitized)
{
    return kSanitized ? sanitized : optimised;
}

// A random source whose seed is printed, and taken from ONDRELLE_STRESS_SEED
// when set, so a failing run can be repeated exactly.
inline std::mt19937_64 SeededRng(const char* what)
{
    std::uint64_t seed;
    if (const char* s = std::getenv("ONDRELLE_STRESS_SEED"); s && *s)
        seed = std::strtoull(s, nullptr, 0);
    else
        seed = std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32);
    std::fprintf(stderr, "%s: ONDRELLE_STRESS_SEED=%llu\n", what, static_cast<unsigned long long>(seed));
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return std::mt19937_64(seed);
}

inline int Uniform(std::mt19937_64& rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

using ::Watchdog;

// Open file descriptors of this process.
inline int OpenFds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
        --n;  // the one opendir holds
    }
    return n;
}

// Resident memory of this process in KiB.
inline long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the allocator has handed out and not had back: what a leak adds to,
// without the resident size's swings as freed pages come and go.
inline long AllocatedKiB()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

}  // namespace stress
