/*
 * Finds the setup-update application for a suite inside the main bundle's resources, and reports
 * whether it exists, its version, or launches it. The constructor fixes the resource path and the
 * folder/app tail once; every query rebuilds the full path from these through getUpdateAppPath.
 */
#include "macapp/engine/KRVTSetupUpdateAccessor.h"

#include "platform/image/MachineFs.h"
#include "platform/mac/Bundle.h"
#include "platform/mac/Workspace.h"
#include "platform/path/LexicalPath.h"

KRVTSetupUpdateAccessor::KRVTSetupUpdateAccessor() {
  // Without a main bundle the resource path stays unset, so every query below gives nullopt or
  // false.
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
  std::string folder = "Korvo Setup Update";
  std::string application = "Setup.app";
  if (bundle) {
    _repairCenterResourcePath = bundle->resourcePath();
    // Each Info key, when present, overrides its built-in default; a missing key keeps the default
    // folder or application name.
    folder = bundle->info("KorvoSetupUpdateFolderName").value_or(folder);
    application = bundle->info("KorvoSetupUpdateName").value_or(application);
  }
  _setupUpdateEndPath = folder + "/" + application;
}

std::optional<std::string> KRVTSetupUpdateAccessor::getUpdateAppPath(std::string_view suiteName) const {
  if (!_repairCenterResourcePath) return std::nullopt;
  // The path is <resources>/<suiteName>/<folder>/<application>.
  return lexical::appendPathComponent(lexical::appendPathComponent(*_repairCenterResourcePath, suiteName),
                                   _setupUpdateEndPath);
}

bool KRVTSetupUpdateAccessor::exists(std::string_view suiteName) const {
  const std::optional<std::string> path = getUpdateAppPath(suiteName);
  return path && machine::exists(*path);
}

std::optional<std::string> KRVTSetupUpdateAccessor::version(std::string_view suiteName) const {
  const std::optional<std::string> path = getUpdateAppPath(suiteName);
  if (!path) return std::nullopt;
  // Gives nullopt when no bundle can be opened at that path; otherwise the version is the bundle's
  // CFBundleShortVersionString, if it has one.
  const std::optional<macplat::Bundle> bundle = macplat::Bundle::at(*path);
  if (!bundle) return std::nullopt;
  return bundle->info("CFBundleShortVersionString");
}

bool KRVTSetupUpdateAccessor::launch(std::string_view suiteName) const {
  const std::optional<std::string> path = getUpdateAppPath(suiteName);
  // Gives false both when no path can be built and when the launch fails.
  return path && macplat::launchApplication(*path);
}
