// The host-file fix: Tarnwick.dll, loaded by its full path from the program's folder, removes
// the hosts-file entries that redirect the maker's service host names.
#pragma once

#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {

// Loads Tarnwick (a failure logs the error "DLL Handle invalid") and calls
// Korvo_Tarnwick_CleanHostFile. Result 0: logs "Number of entries fixed: <n>", shows and logs
// INFO_FIXED_HOST_FILES and returns true. Another result logs the error "Error occurred while
// fixing HF entries: <result>"; a missing export the error "Tarnwick Exception: <why>".
// Returns false on every failure.
bool fixHostFile(RunState& state);

}  // namespace pellow
