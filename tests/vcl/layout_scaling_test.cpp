// Layouts on a screen of 120 logical DPI (the offscreen platform's, set by
// a configuration file): every stored figure is scaled by the screen's text
// height over the layout's, 16 / 13.
#include <test_support/watchdog.h>
#include "test_forms.h"

#include <vcl/testing.h>

#include <gtest/gtest.h>

using namespace vcl::testing;

namespace {

TEST(LayoutScaling, ScalesStoredFiguresWhenTheTextHeightDiffers)
{
    EnsureApplication();
    Watchdog watchdog(60);
    TTestMain::Reset();
    const int th = ScreenTextHeight();
    ASSERT_EQ(th, 16) << "not the 120 DPI screen of the test's configuration";
    Application->CreateForm(&testMain);
    auto scale = [th](int v) { return (v * th + 6) / 13; };
    EXPECT_EQ(testMain->ClientWidth, scale(477));
    EXPECT_EQ(testMain->ClientHeight, scale(236));
    EXPECT_EQ(testMain->lblLeft->Top, scale(39));
    EXPECT_EQ(testMain->lblLeft->Left, scale(8));
    EXPECT_EQ(testMain->lblLeft->Height, th);
    EXPECT_EQ(testMain->pboxGraph->Width, scale(512));
    EXPECT_EQ(testMain->pboxGraph->Height, scale(177));
    EXPECT_EQ(testMain->Constraints.MaxWidth, scale(570));
    EXPECT_EQ(testMain->Constraints.MinHeight, scale(263));
    EXPECT_EQ(testMain->Font->Height, -scale(11));
    DestroyAllForms();
}

}  // namespace
