// The host-file fix: the bundle's host-file library, loaded for one call, removes the maker's
// entries from the hosts file and tells how many it found.
#include <optional>
#include <string>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/family/BundleLibrary.h"
#include "macapp/support/AppLog.h"
#include "platform/mac/Alert.h"
#include "platform/mac/Bundle.h"

namespace {

// The library's entry point: 0 on success, when *count holds the number of entries cleaned.
using CleanHostFileFunction = int (*)(int*);

}  // namespace

bool KRVTInstaller::fixupHostFile() {
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  const std::string bundlePath = bundle ? bundle->bundlePath() : std::string();
  const std::string path = bundlePath + "/Contents/dylibs/Tarnwick.dylib";
  krvt::appLog("Dl path %@", {path});
  krvt::BundleLibrary library(bundlePath, path);
  if (!library.loaded()) {
    krvt::appLog("Tarnwick Dylib Handle is NULL %@", {library.error()});
    return false;
  }
  const auto cleanHostFile = reinterpret_cast<CleanHostFileFunction>(library.symbol("Korvo_Tarnwick_CleanHostFile"));
  if (cleanHostFile == nullptr) {
    krvt::appLog("Error: Tarnwick CleanHostFile function not available %@", {library.error()});
    return false;
  }
  int count = 0;
  const int result = cleanHostFile(&count);
  if (result != 0) {
    krvt::appLog("Error: Tarnwick Cleanup Failed with error = %d", {std::to_string(result)});
    return false;
  }
  krvt::appLog("Info: Tarnwick Cleanup Completed successfully.");
  krvt::appLog("Tarnwick Entries cleaned = %d", {std::to_string(count)});
  // The informative text is a translated format: only its number markers are filled in, so a
  // translation can never make the count be read as anything but a number.
  const std::string message = bundle->localizedString("Skyvault Cleanup Completion Message");
  const std::string informative =
      krvt::formatLogLine(bundle->localizedString("Skyvault Info Message for HostFile"), {std::to_string(count)});
  // The hosts file is clean whether or not the message can be shown.
  if (!macplat::runModalAlert(message, informative)) {
    krvt::appLog("The host-file completion message could not be shown");
  }
  return true;
}
