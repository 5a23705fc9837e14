// A main window created the way the program creates it, on the offscreen
// platform, against the scripted wave-input double.
#pragma once

#include <gtest/gtest.h>

#include <vcl/testing.h>
#include <vcl/vcl.h>
#include <winmm/double.h>

#include <cstdint>
#include <span>
#include <vector>

#include <about.h>
#include <frmMainUnit.h>
#include <startup.h>

#include "probes.h"

namespace wd = wavein_double;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcl::testing::EnsureApplication();
        wd::reset();
    }
    void TearDown() override
    {
        // A hook the test left waiting refers to its own frame: it must never
        // answer a later test's box.
        vcl::testing::ForgetModalHooks();
        vcl::testing::DestroyAllForms();
        wd::reset();
    }
    // The entry point's own start-up steps, without running the loop.
    void CreateForms() { StartUp(); }
    DrawThread& renderer() { return *TfrmMainProbe::renderer(*frmMain); }
};

// Completes the oldest queued block once the renderer is asleep: a hand-off
// to a renderer still finishing its last picture is dropped by design, and a
// test that then waits for this block's picture would wait in vain.
inline bool CompleteBlock(std::span<const std::int16_t> samples = {})
{
    if (frmMain) {
        if (DrawThread* renderer = TfrmMainProbe::renderer(*frmMain))
            vcl::testing::RunUntil([renderer] { return static_cast<bool>(renderer->Suspended); }, 5000);
    }
    return wd::complete(samples);
}
