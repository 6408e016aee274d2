/*
 * Sets up what the Windows log targets share. Construction resets the state and sets the INFO
 * level, and destruction asks the logging core to forget the target. setLogLevel lets marker files
 * in the temporary folder override a requested level. setLogFile resolves the log path and
 * test-opens it through the derived class's SetStreamHandle.
 */
#include "logging/win/LogTargetBase.h"

#include "logging/win/LogPaths.h"
#include "logging/win/LoggingCore.h"
#include "platform/win/WinErrors.h"

namespace vesk {
inline namespace win {

namespace {

struct Marker {
  // Empty: the target's own file name with this extension.
  const wchar_t* fileName;
  const wchar_t* extension;
  Log_Level level;
};

// Markers are checked in this order and only the first one that exists counts, so "<stem>.trace"
// beats "<stem>.debug" and both beat the shared "wek" markers.
constexpr Marker kMarkers[] = {
    {L"", L".trace", TRACE},
    {L"", L".debug", DEBUG},
    {L"wek.trace", L"", TRACE},
    {L"wek.debug", L"", DEBUG},
};

}  // namespace

LogTargetBase::LogTargetBase() { setDefaultValues(); }

LogTargetBase::LogTargetBase(const wchar_t* identifier) {
  setDefaultValues();
  setIdentifier(identifier);
}

LogTargetBase::~LogTargetBase() { LoggingCore::forgetTarget(this); }

void LogTargetBase::setDefaultValues() {
  resetState();
  setLogLevel(INFO);
}

void LogTargetBase::setLogLevel(Log_Level requested) {
  level_ = requested;
  std::wstring folder;
  if (!getTempPath(folder)) return;
  for (const Marker& marker : kMarkers) {
    std::wstring markerName = marker.fileName;
    if (markerName.empty()) {
      markerName = fileName_;
      // A failed extension change ends the search and leaves the requested level in place.
      if (!changeFileExtension(markerName, marker.extension)) return;
    }
    std::wstring markerPath = folder;
    if (!appendPath(markerPath, markerName)) return;
    if (!pathExists(markerPath)) continue;
    // A TRACE marker always wins, while a DEBUG marker only lowers a more severe request. For
    // example, INFO with a debug marker gives DEBUG, but a TRACE request stays TRACE.
    if (marker.level == TRACE || requested > marker.level) level_ = marker.level;
    return;
  }
}

bool LogTargetBase::setLogFile(const wchar_t* name, const wchar_t* folder) {
  const bool nameGiven = name != nullptr && name[0] != L'\0';
  if (nameGiven && !isFileName(name)) {
    enabled_ = false;
    return false;
  }
  std::wstring path;
  if (folder != nullptr && folder[0] != L'\0') {
    path = folder;
  } else {
    if (!getTempPath(path)) return false;
    uint32_t attributes = 0;
    const bool isFolder = winplat::getAttributes(path, &attributes) == winplat::ERROR_SUCCESS &&
                          (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder) {
      const int status = winplat::createDirectoryTree(path);
      if (status != winplat::ERROR_SUCCESS && status != winplat::ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
  }
  if (!appendPath(path, nameGiven ? std::wstring(name) : fileName_)) {
    enabled_ = false;
    return false;
  }
  fullPath_ = std::move(path);
  getFilePathBaseName(fullPath_, fileName_);
  file_.reset();
  // A registered target keeps the new handle in file_. Otherwise the file is opened into a local
  // that closes when the function returns, which only proves it can be opened.
  if (registered_) {
    enabled_ = SetStreamHandle(file_);
  } else {
    FileHandlePtr trial;
    enabled_ = SetStreamHandle(trial);
  }
  return enabled_;
}

}  // namespace win
}  // namespace vesk
