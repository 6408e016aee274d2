// The system beep. Inside an image it is written to the journal (kind "beep", empty detail).
//
// Thread safety: may be called from any thread.
#pragma once

namespace macplat {

// Returns false when no image is set or the journal cannot be written.
[[nodiscard]] bool beep();

}  // namespace macplat
