// Modal alerts of the application. Inside an image nothing is shown: the alert is written to
// the journal (kind "alert", detail: the message, a line break, the informative text) and
// answered at once with its default button, as a person at the machine would close it.
//
// Thread safety: may be called from any thread (the journal serialises lines).
#pragma once

#include <string_view>

namespace macplat {

// Shows an alert with one default button and waits for it. Returns false when no image is set
// or the journal cannot be written (nothing counts as shown).
bool runModalAlert(std::string_view message, std::string_view informativeText);

}  // namespace macplat
