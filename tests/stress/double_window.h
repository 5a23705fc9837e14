// The main window created as the program creates it, before each test, on
// the offscreen platform against the scripted wave-input double.
#pragma once

#include <fixture.h>

class DoubleWindowTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        CreateForms();
        ASSERT_NE(frmMain, nullptr);
    }
};
