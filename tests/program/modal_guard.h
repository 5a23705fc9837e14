// For tests against real sound: a modal box that comes up (the capture
// error box, say, when the device cannot be opened) fails the test and is
// dismissed, instead of holding the test in its nested loop until CTest's
// timeout.
#pragma once

#include <gtest/gtest.h>

#include <vcl/testing.h>

#include <string>

class NoModalBox {
public:
    NoModalBox()
    {
        vcl::testing::OnNextModal([](vcl::testing::ModalBox& box) {
            ADD_FAILURE() << "a modal box came up: \"" << box.title.toStdString() << "\": " << box.text.toStdString();
            vcl::testing::Accept(box);
        });
    }
    ~NoModalBox() { vcl::testing::ForgetModalHooks(); }
    NoModalBox(const NoModalBox&) = delete;
    NoModalBox& operator=(const NoModalBox&) = delete;
};
