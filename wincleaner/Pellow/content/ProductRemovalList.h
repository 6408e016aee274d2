// The product removal list "Brindlow.xml" that lies beside the program, read by this edition's
// rules (formats/removal_list/ProductRemovalList_win.h) from the machine image.
#pragma once

#include <memory>
#include <string>

#include "formats/removal_list/ProductRemovalList_win.h"

namespace pellow {

struct RunState;

using formats::ProductContent;
using formats::ProductRemovalList;

// Reads and parses the list at a Windows path. nullptr when it cannot be read or parsed.
std::unique_ptr<ProductRemovalList> readProductRemovalList(const std::string& windowsPath);

// The run's list, read from "Brindlow.xml" in the program's folder at the first lookup and
// kept for the run. When it cannot be read or parsed, logs the error "Error : Could not open
// or parse file : %s. It should be present adjacent to KorvoSkyvaultCleanerTool.exe" (on every
// call, as each lookup would fail again) and returns nullptr. The list belongs to the run.
const ProductRemovalList* productRemovalList(RunState& state);

}  // namespace pellow
