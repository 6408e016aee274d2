// Bundles: the main bundle of the running program and any bundle folder on the machine.
//
// The main bundle's path is the machine path in the environment variable
// MACHINE_MAIN_BUNDLE, or else the ".app" folder that holds the running executable (the
// build tree lays the application out as its bundle). A bundle's values come from
// "Contents/Info.plist" (an XML property list); resources from "Contents/Resources", with
// localised variants in "<language>.lproj" folders and string tables "<table>.strings"
// (StringsTable.h). The preferred localisation is the first language of the user's list
// (machine.conf, [environment] AppleLanguages = "ja, en"; "ja-JP" also takes "ja") that the
// bundle has; else "en" when present, else the first one.
//
// A Bundle is a value: copies are independent, and every function may be called from any
// thread. Only the string values of Info.plist are kept.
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
  [[nodiscard]] static std::optional<Bundle> at(std::string_view bundlePath);
  // The running program's bundle, or nullopt when it runs outside one. A ".app" folder of
  // the build tree counts only when it lies inside the image.
  [[nodiscard]] static std::optional<Bundle> main();

  // The bundle's machine path without a trailing separator.
  [[nodiscard]] const std::string& bundlePath() const { return bundlePath_; }
  // Contents/MacOS/<CFBundleExecutable>; empty when Info.plist names no executable.
  [[nodiscard]] std::string executablePath() const;
  [[nodiscard]] std::string resourcePath() const;  // Contents/Resources
  [[nodiscard]] std::optional<std::string> info(std::string_view key) const;
  // Machine path of "<name>.<type>" in the resources (the localised folders of the
  // preferred languages first), or nullopt.
  [[nodiscard]] std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
  // Machine path of "<name>.<type>" in the folder of one localisation only, or nullopt.
  [[nodiscard]] std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                                           std::string_view localization) const;
  // Localisations present ("en", "ja", ...), sorted.
  [[nodiscard]] std::vector<std::string> localizations() const;
  // The preferred localisation first (one at most); empty when the bundle has none.
  [[nodiscard]] std::vector<std::string> preferredLocalizations() const;
  // The text for `key` in "<table>.strings" of the preferred localisation; the key itself
  // when it is missing. A table that exists but cannot be read or parsed is reported with
  // systemLog (SystemLog.h).
  [[nodiscard]] std::string localizedString(std::string_view key, std::string_view table = "Localizable") const;

 private:
  std::string bundlePath_;
  std::map<std::string, std::string> info_;
};

}  // namespace macplat
