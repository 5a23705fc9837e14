// The main window created as the program creates it, on the offscreen
// platform, against the scripted wave-input double.
#pragma once

#include <gtest/gtest.h>

#include <vcl/testing.h>
#include <vcl/vcl.h>
#include <winmm/double.h>

#include <about.h>
#include <frmMainUnit.h>

namespace wd = wavein_double;

class DoubleWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcl::testing::EnsureApplication();
        wd::reset();
        Application->CreateForm(&frmMain);
        Application->CreateForm(&AboutBox);
        ASSERT_NE(frmMain, nullptr);
    }
    void TearDown() override
    {
        vcl::testing::DestroyAllForms();
        wd::reset();
    }
};
