// Whether the program's graph holds a picture: every picture frames it in
// white, so its top left pixel is white once one is drawn.
#pragma once

#include <vcl/testing.h>
#include <vcl/vcl.h>

#include <QImage>

namespace stress {

inline bool FrameDrawn(TPaintBox* box)
{
    const QImage s = vcl::testing::Surface(box);
    return !s.isNull() && (s.pixel(0, 0) & 0xFFFFFF) == 0xFFFFFF;
}

}  // namespace stress
