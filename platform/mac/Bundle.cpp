/*
 * Reads application bundles in the machine image. Bundle::at loads the string values of
 * Contents/Info.plist; main finds the bundle from MACHINE_MAIN_BUNDLE, else from the ".app" folder
 * enclosing the running executable. Resource lookups go through preferredLocalizations, which
 * lists the ".lproj" folders under Contents/Resources and matches them against AppleLanguages from
 * the machine configuration. localizedString reads the ".strings" table of the chosen localization
 * and returns the key itself whenever no text is found.
 */
#include "platform/mac/Bundle.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/PropertyList.h"
#include "platform/mac/RunningProgram.h"
#include "platform/mac/StringsTable.h"
#include "platform/mac/SystemLog.h"

namespace macplat {
namespace {

constexpr std::string_view kLocalizationSuffix = ".lproj";

// A lone "/" is kept; "/X.app//" becomes "/X.app".
[[nodiscard]] std::string withoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

[[nodiscard]] bool endsWith(std::string_view text, std::string_view suffix) {
  // The text must be strictly longer than the suffix, so a name that is only ".app" or ".lproj"
  // does not count.
  return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The machine path of the innermost ".app" folder holding the running executable, when that
// folder lies inside the image (a build tree outside it is no bundle of the machine).
[[nodiscard]] std::optional<std::string> bundleOfRunningExecutable() {
  std::optional<std::string> path = runningExecutablePath();
  if (!path) return std::nullopt;
  while (true) {
    const std::size_t slash = path->rfind('/');
    // A slash at index 0 means only the root is left, so no enclosing ".app" exists. From
    // "/A/X.app/Contents/MacOS/x" the loop trims to "/A/X.app/Contents/MacOS", then
    // "/A/X.app/Contents", then returns "/A/X.app".
    if (slash == 0 || slash == std::string::npos) return std::nullopt;
    path->resize(slash);
    if (endsWith(*path, ".app")) return path;
  }
}

// The user's languages in order of preference, from machine.conf.
[[nodiscard]] std::vector<std::string> userLanguages() {
  std::vector<std::string> languages;
  std::string_view rest;
  // The key is matched ignoring case; when several entries match, the last one wins.
  for (const auto& [key, value] : machine::machineConfig().environment)
    if (strcasecmp(key.c_str(), "AppleLanguages") == 0) rest = value;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // Example: "fr-CA, en" yields "fr-CA" then "en"; empty items such as ",," are skipped.
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) languages.emplace_back(item);
  }
  return languages;
}

}  // namespace

std::optional<Bundle> Bundle::at(std::string_view bundlePath) {
  if (bundlePath.empty()) return std::nullopt;
  Bundle bundle;
  bundle.bundlePath_ = withoutTrailingSeparators(bundlePath);
  const std::optional<PlistValue> info =
      readPropertyList(machine::joinPath(bundle.bundlePath_, "Contents/Info.plist"));
  if (!info || info->asDict() == nullptr) return std::nullopt;
  for (const auto& [key, value] : *info->asDict()) {
    // Values that are not strings are dropped, so info() cannot see them.
    if (const std::string* text = value.asString()) bundle.info_.emplace(key, *text);
  }
  return bundle;
}

std::optional<Bundle> Bundle::main() {
  const char* configured = std::getenv("MACHINE_MAIN_BUNDLE");
  // An empty variable counts as unset, but a set path that is no bundle gives nullopt without
  // falling back to the executable.
  if (configured != nullptr && *configured != '\0') return at(configured);
  const std::optional<std::string> path = bundleOfRunningExecutable();
  if (!path) return std::nullopt;
  return at(*path);
}

std::string Bundle::executablePath() const {
  const std::optional<std::string> name = info("CFBundleExecutable");
  // Empty when the Info.plist names no executable.
  if (!name || name->empty()) return {};
  return machine::joinPath(machine::joinPath(bundlePath_, "Contents/MacOS"), *name);
}

std::string Bundle::resourcePath() const {
  return machine::joinPath(bundlePath_, "Contents/Resources");
}

std::optional<std::string> Bundle::info(std::string_view key) const {
  const auto found = info_.find(std::string(key));
  if (found == info_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name,
                                                   std::string_view type) const {
  if (name.empty()) return std::nullopt;
  std::string fileName(name);
  // "Main" with type "strings" becomes "Main.strings"; with an empty type the name is used as is.
  if (!type.empty()) fileName.append(".").append(type);

  const std::string resources = resourcePath();
  std::vector<std::string> candidates;
  // preferredLocalizations gives at most one language, so at most two paths are tried: that
  // ".lproj" folder, then the resources folder itself.
  for (const std::string& language : preferredLocalizations()) {
    const std::string folder =
        machine::joinPath(resources, language + std::string(kLocalizationSuffix));
    candidates.push_back(machine::joinPath(folder, fileName));
  }
  candidates.push_back(machine::joinPath(resources, fileName));
  for (const std::string& candidate : candidates) {
    if (machine::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view localization) const {
  // A "/" in the localization is rejected so that it cannot name a folder elsewhere; name and type
  // are not checked for "/".
  if (name.empty() || localization.empty() || localization.find('/') != std::string_view::npos)
    return std::nullopt;
  std::string fileName(name);
  if (!type.empty()) fileName.append(".").append(type);
  const std::string folder =
      machine::joinPath(resourcePath(), std::string(localization) + std::string(kLocalizationSuffix));
  const std::string path = machine::joinPath(folder, fileName);
  if (!machine::exists(path)) return std::nullopt;
  return path;
}

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> languages;
  const std::string resources = resourcePath();
  // An unlistable resources folder gives no localizations; the sort makes the result, and the
  // fallback that takes the front element, independent of listing order.
  const auto names = machine::list(resources);
  if (!names) return languages;
  for (const std::string& name : *names) {
    if (endsWith(name, kLocalizationSuffix) &&
        machine::isDirectory(machine::joinPath(resources, name))) {
      languages.push_back(name.substr(0, name.size() - kLocalizationSuffix.size()));
    }
  }
  std::sort(languages.begin(), languages.end());
  return languages;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  const std::vector<std::string> languages = localizations();
  if (languages.empty()) return {};
  for (const std::string& wanted : userLanguages()) {
    // Each wanted language is tried whole, then up to its first "-": "fr-CA" tries "fr-CA", then
    // "fr". A tag without "-" is simply tried twice.
    for (const std::string& candidate : {wanted, wanted.substr(0, wanted.find('-'))})
      if (std::find(languages.begin(), languages.end(), candidate) != languages.end()) return {candidate};
  }
  // With no match, "en" is preferred, else the alphabetically first localization.
  if (std::find(languages.begin(), languages.end(), "en") != languages.end()) return {"en"};
  return {languages.front()};
}

std::string Bundle::localizedString(std::string_view key, std::string_view table) const {
  const std::vector<std::string> languages = preferredLocalizations();
  if (languages.empty()) return std::string(key);
  const std::string folder =
      machine::joinPath(resourcePath(), languages.front() + std::string(kLocalizationSuffix));
  const std::string path = machine::joinPath(folder, std::string(table) + ".strings");
  const std::optional<std::string> text = machine::readFile(path);
  // The key stands in for a text that cannot be read. The system log is the last place to
  // tell; a line it cannot take has nowhere else to go.
  if (!text) {
    // A table that is not localised is no fault; one that cannot be read is.
    if (errno != ENOENT) (void)systemLog("Cannot read the string table: " + machine::lastError());
    return std::string(key);
  }

  std::string error;
  const std::optional<StringsTable> strings = parseStringsTable(*text, &error);
  if (!strings) {
    (void)systemLog("Cannot read the string table " + path + ": " + error);
    return std::string(key);
  }
  const auto found = strings->find(std::string(key));
  // A key missing from the table also comes back unchanged.
  return found == strings->end() ? std::string(key) : found->second;
}

}  // namespace macplat
