#include "logging/LogTargetBase.h"

#include <utility>

#include "logging/LogPaths.h"
#include "logging/LoggingCore.h"

namespace vesk {

namespace {

struct Marker {
  // Empty: the target's own file stem with this extension.
  const char* fileName;
  const char* extension;
  // TRACE markers give TRACE whatever was asked; DEBUG markers never make a target write less.
  Log_Level level;
};

constexpr Marker kMarkers[] = {
    {"", "trace", TRACE},
    {"", "debug", DEBUG},
    {"wek.trace", "", TRACE},
    {"wek.debug", "", DEBUG},
};

}  // namespace

LogTargetBase::LogTargetBase() { setDefaultValues(); }

LogTargetBase::LogTargetBase(const char* identifier) {
  setDefaultValues();
  setIdentifier(identifier);
}

// The core keeps raw pointers; a target destroyed while listed would be dispatched to after
// its death.
LogTargetBase::~LogTargetBase() { LoggingCore::forgetTarget(this); }

void LogTargetBase::setDefaultValues() {
  resetState();
  trustedFolder_.clear();
  setLogLevel(INFO);
}

const char* LogTargetBase::getIdentifier() const { return identifier_.c_str(); }

void LogTargetBase::setLogLevel(Log_Level requested) {
  level_ = requested;
  std::string folder;
  if (!getTempPath(folder)) return;
  for (const Marker& marker : kMarkers) {
    std::string markerName = marker.fileName;
    if (markerName.empty()) {
      markerName = fileName_;
      if (!changeFileExtension(markerName, marker.extension)) return;
    }
    std::string markerPath = folder;
    if (!appendPath(markerPath, markerName)) return;
    if (!fileExistsAtPath(markerPath)) continue;
    if (marker.level == TRACE || requested > marker.level) level_ = marker.level;
    return;
  }
}

bool LogTargetBase::setLogFile(const char* name, const char* folder) {
  const bool nameGiven = name != nullptr && name[0] != '\0';
  if (folder != nullptr && folder[0] != '\0') {
    fullPath_ = folder;
    trustedFolder_ = folder;
  } else {
    std::string logFolder;
    std::string trusted;
    // Without the user's log folder there is no safe place: the name alone would be a path
    // relative to whatever folder the process runs in, created there as root. The lookup
    // makes a missing log folder itself, owned by the user and never through a link; a
    // second, link-following creation here could only act on a folder swapped meanwhile.
    if (!getUserLogFolder(logFolder, trusted)) {
      enabled_ = false;
      return false;
    }
    fullPath_ = std::move(logFolder);
    trustedFolder_ = std::move(trusted);
  }
  if (nameGiven && !isFileName(name)) {
    enabled_ = false;
    return false;
  }
  if (!appendPath(fullPath_, nameGiven ? std::string(name) : fileName_)) {
    enabled_ = false;
    return false;
  }
  getFilePathBaseName(fullPath_, fileName_);
  if (registered_) {
    enabled_ = SetStreamHandle(stream_);
  } else {
    LogStream trial;
    enabled_ = SetStreamHandle(trial);
  }
  return enabled_;
}

}  // namespace vesk
