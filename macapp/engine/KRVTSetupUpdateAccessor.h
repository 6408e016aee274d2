// The setup-update application that the cleaner carries in its own resources, one per edition
// group: "<resource folder>/<suite name>/<update folder>/<update application>", where the
// update folder is the Info.plist value "KorvoSetupUpdateFolderName" (default "Korvo Setup
// Update") and the application the value "KorvoSetupUpdateName" (default "Setup.app") of the
// main bundle.
//
// Thread safety: read-only once made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class KRVTSetupUpdateAccessor {
 public:
  // Reads the main bundle's resource folder (none outside a bundle) and the two names.
  KRVTSetupUpdateAccessor();

  // The application's machine path for a suite name; none without a resource folder.
  [[nodiscard]] std::optional<std::string> getUpdateAppPath(std::string_view suiteName) const;
  // Something is at that path (false without a resource folder).
  [[nodiscard]] bool exists(std::string_view suiteName) const;
  // "CFBundleShortVersionString" of the bundle at that path; none when it is no bundle.
  [[nodiscard]] std::optional<std::string> version(std::string_view suiteName) const;
  // Starts the application through the workspace; false without a resource folder.
  [[nodiscard]] bool launch(std::string_view suiteName) const;

 private:
  std::optional<std::string> _repairCenterResourcePath;  // the main bundle's resource folder
  std::string _setupUpdateEndPath;                       // "<update folder>/<update application>"
};
