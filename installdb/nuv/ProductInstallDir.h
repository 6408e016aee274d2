// The install-folder rule behind nuvDbGetProductInstallDir; each platform has its own body
// (ProductInstallDir_mac.cpp here).
#pragma once

#include "installdb/nuv/nuvDbTypes.h"

// Called by nuvDbGetProductInstallDir once its arguments are checked, the handle is an open
// session's and the family is 0 or 1. *folder always receives a session-owned text; the
// status is that of nuvDbGetProductInstallDir.
[[nodiscard]] int findProductInstallDir(const char* handle, const char* productCode, const char* productVersion,
                                        ZTProcessorFamily family, const char** folder);
