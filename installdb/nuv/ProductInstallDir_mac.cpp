// The macOS install-folder rule: the folder from the product's install-folder alias (else its
// bookmark), rejected when it is in the trash or missing, and checked against the product's
// launch-path alias (else bookmark) when one is stored; without such data, "InstallDir".
// The folder is reported as the database holds it, whatever folder it is: whether removals may
// take place below it is for the deleting code to decide.

#include <optional>
#include <string>

#include "installdb/nuv/AliasDataResolution_mac.h"
#include "installdb/nuv/NUVSessionHelpers.h"
#include "installdb/nuv/ProductInstallDir.h"
#include "installdb/nuv/nuvDb.h"
#include "utils/FileUtils.h"

namespace {

struct StoredLocation {
  // The stored data is present: a read returned a non-empty text.
  bool present = false;
  // The path it resolves to.
  std::optional<std::string> path;
};

class ProductMetaReader {
 public:
  ProductMetaReader(const char* handle, const char* code, const char* version,
                    ZTProcessorFamily family)
      : handle_(handle), code_(code), version_(version), family_(family) {}

  [[nodiscard]] int read(const char* key, const char** value) const {
    return nuvDbGetProductMetaInfoC(handle_, code_, version_, family_, key, value);
  }

  // The alias data when its read succeeds, else the bookmark data.
  [[nodiscard]] StoredLocation location(const char* aliasKey, const char* bookmarkKey) const {
    StoredLocation location;
    const char* alias = nullptr;
    if (read(aliasKey, &alias) == AshcombeStatus_Success) {
      location.present = *alias != '\0';
      location.path = resolveAliasData(alias);
      return location;
    }
    // Whatever its status, the read leaves a text to go by, empty when it failed: a database
    // that fails here fails the "InstallDir" read that follows the install folder's data, and
    // a folder whose launch path cannot be read was found from data of its own.
    const char* bookmark = nullptr;
    (void)read(bookmarkKey, &bookmark);
    if (bookmark != nullptr) {
      location.present = *bookmark != '\0';
      location.path = resolveBookmarkData(bookmark);
    }
    return location;
  }

 private:
  const char* handle_;
  const char* code_;
  const char* version_;
  ZTProcessorFamily family_;
};

[[nodiscard]] bool isInTrash(const std::string& path) {
  return path.find("/.Trash/") != std::string::npos || path.find("/.Trashes/") != std::string::npos;
}

[[nodiscard]] bool isUsableLocation(const std::string& path) {
  return !isInTrash(path) && VESKUtils::FileUtils::PathExists(path);
}

}  // namespace

int findProductInstallDir(const char* handle, const char* productCode, const char* productVersion,
                          ZTProcessorFamily family, const char** folder) {
  NUVWrapper::ZTNUVDBSession* session = getZTNUVSession(handle);
  if (!copyStringAndAddToMemPool(session, "", folder)) return AshcombeStatus_OutOfMemory;
  const ProductMetaReader meta(handle, productCode, productVersion, family);

  const StoredLocation installFolder =
      meta.location("installDirAliasData", "installDirBookmarkData");
  if (installFolder.path) {
    const std::string& path = *installFolder.path;
    if (!isUsableLocation(path)) return AshcombeStatus_NotFound;
    const StoredLocation launchPath =
        meta.location("launchPathAliasData", "launchPathBookmarkData");
    if (launchPath.present && (!launchPath.path || !isUsableLocation(*launchPath.path))) {
      return AshcombeStatus_NotFound;
    }
    return copyStringAndAddToMemPool(session, path.c_str(), folder) ? AshcombeStatus_Success
                                                                    : AshcombeStatus_OutOfMemory;
  }
  // Alias or bookmark data that no longer resolves: the product moved or is gone, and an
  // older "InstallDir" must not stand in for it.
  if (installFolder.present) return AshcombeStatus_NotFound;

  const int status = meta.read("InstallDir", folder);
  if (status != AshcombeStatus_Success) return status;
  return VESKUtils::FileUtils::PathExists(*folder) ? AshcombeStatus_Success
                                                   : AshcombeStatus_NotFound;
}
