// Attaching and detaching disk images through the platform's disk-image utility. The
// utility runs with an argument list, never through a shell.
#include <optional>
#include <string>
#include <vector>

#include "logging/LogLevel.h"
#include "platform/mac/Processes.h"
#include "platform/mac/PropertyList.h"
#include "utils/DiskImageTool.h"
#include "utils/FileUtils.h"
#include "utils/UtilsLog.h"

namespace VESKUtils {
namespace {

constexpr const char* kCategory = "FileUtils";

// An argument that starts with "-" is read as an option of the utility; absolute paths
// never do.
bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Works on its own copy of the path. It standardises lexically through ConvertPathToOSPath, so
// "/tmp//a.dmg" and "/tmp/./a.dmg" both become "/tmp/a.dmg". Links are not resolved.
std::string standardised(std::string path) {
  FileUtils::ConvertPathToOSPath(path);
  return path;
}

// The first mount point of the attached image whose path is `imagePath`, from the
// utility's "info -plist" report; empty when the image is not attached or the report does
// not have the expected shape.
std::string mountPointFromReport(const std::string& report, const std::string& imagePath) {
  const std::optional<macplat::PlistValue> parsed = macplat::parsePropertyList(report);
  // A report that does not parse, or whose top level is not a dictionary holding an "images"
  // array, gives an empty result. The caller reads that the same as "not attached".
  if (!parsed || parsed->asDict() == nullptr) return {};
  const auto images = parsed->asDict()->find("images");
  if (images == parsed->asDict()->end() || images->second.asArray() == nullptr) return {};
  // Standardised once here, while each reported path is standardised inside the loop before the
  // comparison.
  const std::string wanted = standardised(imagePath);
  for (const macplat::PlistValue& image : *images->second.asArray()) {
    const macplat::PlistDict* imageEntry = image.asDict();
    if (imageEntry == nullptr) continue;
    const auto path = imageEntry->find("image-path");
    if (path == imageEntry->end() || path->second.asString() == nullptr ||
        standardised(*path->second.asString()) != wanted) {
      continue;
    }
    const auto entities = imageEntry->find("system-entities");
    // The first image whose path matches decides the result. If it has no "system-entities" array,
    // or none of its entries has a string "mount-point", the result is empty and later images are
    // not looked at.
    if (entities == imageEntry->end() || entities->second.asArray() == nullptr) return {};
    for (const macplat::PlistValue& entity : *entities->second.asArray()) {
      const macplat::PlistDict* entityEntry = entity.asDict();
      if (entityEntry == nullptr) continue;
      const auto mountPoint = entityEntry->find("mount-point");
      if (mountPoint != entityEntry->end() && mountPoint->second.asString() != nullptr) {
        return *mountPoint->second.asString();
      }
    }
    return {};
  }
  return {};
}

}  // namespace

bool mountDiskImage(const ProcessRunner& run, const std::string& imagePath,
                    const std::string& mountPoint, std::string& mountedAt, bool& mountedHere,
                    void* logger) {
  // Both paths are checked before the utility runs. A relative path such as "-help" would
  // otherwise be passed as an argument that the utility reads as an option.
  if (!isAbsolute(imagePath) || !isAbsolute(mountPoint)) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                      "Error Failed to mount the package dmg: '%s' at '%s' is not an absolute "
                      "path pair",
                      imagePath.c_str(), mountPoint.c_str());
    return false;
  }
  // The utility is given the argument list directly. Only an exit status of 0 from a process that
  // started counts as attached at `mountPoint`.
  const macplat::ProcessResult attach = run(
      kDiskImageTool, {"attach", imagePath, "-noverify", "-noautoopen", "-nobrowse",
                       "-noautofsck", "-readonly", "-quiet", "-mountpoint", mountPoint});
  if (attach.started && attach.exitStatus == 0) {
    mountedAt = mountPoint;
    mountedHere = true;
    return true;
  }
  // Any failure to attach, including a utility that did not start, falls back to looking for an
  // existing attachment. The outputs are reset first, so every later return leaves `mountedHere`
  // false.
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                    "NOTE Failed to mount the package dmg. checking if already mounted...");
  mountedAt.clear();
  mountedHere = false;
  const macplat::ProcessResult info = run(kDiskImageTool, {"info", "-plist"});
  if (!info.started || info.exitStatus != 0) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                      "Error Failed to find the already mounted location ....");
    return false;
  }
  // Succeeds only when the report names a mount point for this image. That mount point can differ
  // from the one that was asked for.
  mountedAt = mountPointFromReport(info.standardOutput, imagePath);
  return !mountedAt.empty();
}

bool unmountDiskImage(const ProcessRunner& run, const std::string& mountPoint, void* logger) {
  // A relative mount point never reaches the utility. It logs the same error as a failed detach.
  if (isAbsolute(mountPoint)) {
    const macplat::ProcessResult detach = run(kDiskImageTool, {"detach", mountPoint, "-quiet"});
    if (detach.started && detach.exitStatus == 0) return true;
  }
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "", "Error Failed to unmount");
  return false;
}

bool FileUtils::MountDmgAtPath(const std::string& imagePath, const std::string& mountPoint,
                               std::string& mountedAt, bool, bool& mountedHere, void* logger) {
  // The unnamed bool is ignored. Tests call mountDiskImage with their own runner instead of
  // macplat::runProcess.
  return mountDiskImage(macplat::runProcess, imagePath, mountPoint, mountedAt, mountedHere, logger);
}

bool FileUtils::UnmountDmgAtPath(const std::string& mountPoint, void* logger) {
  return unmountDiskImage(macplat::runProcess, mountPoint, logger);
}

}  // namespace VESKUtils
