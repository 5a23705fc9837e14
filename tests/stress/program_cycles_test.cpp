// Whole-program start-and-close cycles in one process: the program's units
// over the real wave-input layer and real ALSA, created and destroyed the
// way the entry point does it. A leak of descriptors or memory per cycle
// adds up here, where it would vanish with each process in an
// executable-per-cycle loop.
#include <gtest/gtest.h>

#include <test_support/sound.h>
#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <frmMainUnit.h>
#include <startup.h>

#include "frame_drawn.h"
#include "stress.h"

namespace {

using namespace test_support;

TEST(ProgramCycles, StartAndCloseAgainstRealAlsaLeavesNothingBehind)
{
    const int cycles = stress::Rounds(200, 40);
    const int warmUp = stress::Rounds(20, 5);
    auto rng = stress::SeededRng("program cycles");
    stress::Watchdog dog(20);

    // Two seconds of a steady level, delivered as fast as it is read.
    TempDir dir;
    std::vector<std::int16_t> signal(2 * 44100 * 2);
    for (std::size_t i = 0; i < signal.size(); i += 2) {
        signal[i] = -9000;
        signal[i + 1] = 9000;
    }
    writeRaw(dir.file("in.raw"), signal);
    AlsaConfig config(alsa::fileSource(dir.file("in.raw")));

    vcl::testing::EnsureApplication();
    int fdsAfterWarmUp = 0;
    long rssAfterWarmUp = 0, heapAfterWarmUp = 0;
    for (int n = 0; n < cycles; ++n) {
        dog.Step("cycle " + std::to_string(n));
        StartUp();
        ASSERT_NE(frmMain, nullptr);
        if (stress::Uniform(rng, 0, 1))
            frmMain->Show();
        // Every cycle really records: its first block reaches the graph.
        ASSERT_TRUE(vcl::testing::RunUntil([] { return stress::FrameDrawn(frmMain->pboxGraph); }, 10000))
            << "cycle " << n << " drew nothing";
        vcl::testing::RunFor(stress::Uniform(rng, 0, 15));
        vcl::testing::DestroyAllForms();
        vcl::testing::RunFor(0);
        if (n == warmUp - 1) {
            fdsAfterWarmUp = stress::OpenFds();
            rssAfterWarmUp = stress::ResidentKiB();
            heapAfterWarmUp = stress::AllocatedKiB();
        }
    }
    const int fds = stress::OpenFds();
    const long rss = stress::ResidentKiB(), heap = stress::AllocatedKiB();
    std::fprintf(stderr, "program cycles: %d; fds %d -> %d; RSS %ld -> %ld KiB; heap %ld -> %ld KiB\n", cycles,
                 fdsAfterWarmUp, fds, rssAfterWarmUp, rss, heapAfterWarmUp, heap);
    EXPECT_EQ(fds, fdsAfterWarmUp) << "descriptors left open by the cycles";
    if (!stress::kSanitized) {
        // Freed memory sits in AddressSanitizer's quarantine, so there only
        // LeakSanitizer judges. Here the allocator's count of what it has
        // handed out grows by less than 2 KiB a cycle after the warm-up,
        // below one capture block pair (8 KiB) lost per cycle. The resident
        // size swings by a megabyte or more as freed pages come and go, so
        // it is held only under 25 KiB a cycle: what is lost outside the
        // allocator, or a graph surface (88.5 KiB) per cycle.
        EXPECT_LT(heap - heapAfterWarmUp, 2L * (cycles - warmUp)) << "allocated memory grows with each cycle";
        EXPECT_LT(rss - rssAfterWarmUp, 25L * (cycles - warmUp)) << "resident memory grows with each cycle";
    }
}

}  // namespace
