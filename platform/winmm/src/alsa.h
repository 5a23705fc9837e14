// What the ALSA side of the layer shares between its files.
#pragma once

namespace winmm {

// ALSA prints its own errors to stderr (a missing device, say); the result
// codes already tell the caller, and the program logs nothing. Idempotent.
void quietAlsa();

}  // namespace winmm
