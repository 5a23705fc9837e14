// The benchmarks' way into the renderer: the same seam the tests use.
#pragma once

#include <DrawThread.h>

struct DrawThreadProbe {
    // One picture on the calling thread. The renderer must have been asked
    // to stop first, so that the picture's closing Suspend returns at once.
    static void render(DrawThread& d) { d.Render(); }
};
