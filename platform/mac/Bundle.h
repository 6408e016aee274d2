// Bundles: the main bundle of the running program and any bundle folder on the machine.
//
// The main bundle's path is the machine path in the environment variable
// MACHINE_MAIN_BUNDLE, or else the ".app" folder that holds the running executable (the
// build tree lays the application out as its bundle). A bundle's values come from
// "Contents/Info.plist" (an XML property list); resources from "Contents/Resources", with
// localised variants in "<language>.lproj" folders and string tables "<table>.strings".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macplat {

class Bundle {
 public:
  // The bundle at a machine path, or nullopt when it has no readable Contents/Info.plist.
  static std::optional<Bundle> at(std::string_view bundlePath);
  // The running program's bundle, or nullopt when it runs outside one.
  static std::optional<Bundle> main();

  const std::string& bundlePath() const { return bundlePath_; }
  std::string executablePath() const;   // Contents/MacOS/<CFBundleExecutable>
  std::string resourcePath() const;     // Contents/Resources
  std::optional<std::string> info(std::string_view key) const;
  // Machine path of "<name>.<type>" in the resources (the localised folders of the
  // preferred languages first), or nullopt.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
  // Localisations present ("en", "ja", ...), sorted.
  std::vector<std::string> localizations() const;
  // The text for `key` in "<table>.strings" of the preferred localisation; the key itself
  // when it is missing.
  std::string localizedString(std::string_view key, std::string_view table = "Localizable") const;

 private:
  std::string bundlePath_;
  std::map<std::string, std::string> info_;
};

}  // namespace macplat
