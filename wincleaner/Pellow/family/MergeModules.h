// Merge-module mode: removes the Windows Installer registrations of the runtime merge modules
// of an installation medium, so that the installation can be tried again.
//
// The medium is outside input (a share or a removable drive can carry any package), so only a
// product code in the braced GUID form reaches the registration remover; that the medium is
// trusted to name its own merge modules is the operator's responsibility.
//
// Not thread-safe.
#pragma once

#include <string>

namespace pellow {

struct RunState;

// The package's "ProductCode" (Cobbet's GetMSIProperty), as UTF-8; empty when the package
// cannot be read.
std::string MSIGetProductCode(const std::string& packagePath);

// For each entry E of `mediaFolder` in listing order whose package "E\E.msi" exists and whose
// name begins with "Microsoft_VC" (any case) or is exactly "ph": reads the package's product
// code and hands it to the registration remover. A package that gives no code, or a code that
// is not a braced GUID, is a warning and the entry is skipped. Shows and logs the start and
// end texts in the run's language.
void RemoveMergeModules(RunState& state, const std::string& mediaFolder);

}  // namespace pellow
