// The Windows install-folder rule: "InstallDir" alone, with no alias, bookmark, trash or
// launch-path rule.
#include "installdb/nuv/ProductInstallDir.h"
#include "installdb/nuv/nuvDb.h"
#include "platform/win/Text.h"
#include "utils/win/FileUtils.h"

int findProductInstallDir(const char* handle, const char* productCode, const char* productVersion,
                          ZTProcessorFamily family, const char** folder) {
  const int status =
      nuvDbGetProductMetaInfoC(handle, productCode, productVersion, family, "InstallDir", folder);
  if (status != AshcombeStatus_Success) return status;
  // The text stays in the place either way.
  return VESKUtils::FileUtils::PathExists(winplat::utf8ToWide(*folder))
             ? AshcombeStatus_Success
             : AshcombeStatus_NotFound;
}
