// What every log target keeps in both builds of vesk, the POSIX one with narrow texts and the
// Windows one with wide texts: identifier, separator, log file name and path, level, the state
// flags and the reference count. Only the text type differs, so the fields and the operations
// on them live here once; each build's LogTargetBase adds the choice of the log file, the
// level markers and the output.
//
// Thread safety: the reference count changes under its own mutex; everything else follows the
// core's rule (no overlapping set-up and dispatch across threads).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "logging/LogLevel.h"

namespace vesk {

template <typename Char>
class TargetState {
 public:
  using Text = std::basic_string<Char>;

  // A null identifier changes nothing and returns false. A registered target may change its
  // identifier: the core still finds it for unregistration, and records keep arriving under
  // the identifier it was registered with.
  bool setIdentifier(const Char* identifier) {
    if (identifier == nullptr) return false;
    identifier_ = identifier;
    return true;
  }

  Log_Level getLogLevel() const { return level_; }

  void incrementRefCount() {
    std::lock_guard<std::mutex> guard(countLock_);
    ++refCount_;
  }
  void decrementRefCount() {
    std::lock_guard<std::mutex> guard(countLock_);
    --refCount_;
  }
  int getRefCount() const {
    std::lock_guard<std::mutex> guard(countLock_);
    return refCount_;
  }

  // The log file's path once chosen (empty before), its name, and whether it is enabled.
  const Text& getFullPath() const { return fullPath_; }
  const Text& getFileName() const { return fileName_; }
  bool isEnabled() const { return enabled_; }

 protected:
  TargetState() = default;
  ~TargetState() = default;
  TargetState(const TargetState&) = delete;
  TargetState& operator=(const TargetState&) = delete;

  // The defaults of a new target: separator " | ", file name "VESK.log", empty path, enabled,
  // unregistered, count 0. The identifier and the level stay.
  void resetState() {
    separator_ = ascii(" | ");
    fileName_ = ascii("VESK.log");
    fullPath_.clear();
    enabled_ = true;
    {
      std::lock_guard<std::mutex> guard(countLock_);
      refCount_ = 0;
    }
    registered_ = false;
  }

  Text identifier_;
  Text separator_;
  Text fileName_;
  Text fullPath_;
  Log_Level level_ = INFO;
  bool enabled_ = true;
  bool registered_ = false;
  int refCount_ = 0;
  mutable std::mutex countLock_;

 private:
  static Text ascii(std::string_view text) { return Text(text.begin(), text.end()); }
};

}  // namespace vesk
