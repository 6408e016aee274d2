// The abstract base of every log target: what each target holds (identifier, separator, log
// file name and path, level, output stream, reference count), the choice of the log file,
// and the level, which marker files in the user's log folder can turn down to DEBUG or
// TRACE without a new build.
//
// The identifier, level, reference count and state flags are those every target keeps
// (TargetState.h). A target is created enabled and unregistered. setLogFile() may disable it;
// a disabled target refuses registration until a later setLogFile() succeeds. The creator
// owns the target; destroying it takes it off the core's lists.
//
// Thread safety: the reference count changes under the target's own mutex; everything else
// follows the core's rule (no overlapping set-up and dispatch across threads).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "logging/LogLevel.h"
#include "logging/LogStream.h"
#include "logging/TargetState.h"

namespace vesk {

class LogTargetBase : public TargetState<char> {
 public:
  // Set the defaults (separator " | ", file name "VESK.log", empty path, enabled,
  // unregistered, count 0), then setLogLevel(INFO), so the markers of the user's log folder
  // apply from construction on under the default file name. A null identifier stays empty.
  LogTargetBase();
  explicit LogTargetBase(const char* identifier);
  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  // Opens the target's log file at its full path on `stream` (closing what it held).
  // True when the file is open afterwards.
  virtual bool SetStreamHandle(LogStream& stream) = 0;
  // Takes the target off every list of the core (without calling it back).
  virtual ~LogTargetBase();
  // Prepares for writing; false refuses the registration.
  virtual bool onRegisterTarget() = 0;
  // Closes everything onRegisterTarget() opened.
  virtual bool onUnregisterTarget() = 0;
  // Tests, formats and writes one record. `arguments` null: `format` is the finished
  // message; otherwise the target formats with its own copy of the list. `timeStamp` is
  // milliseconds since 1970, 0 meaning now.
  virtual bool writeLog(Log_Level level, const char* sessionId, const char* domain,
                        const char* subDomain, const char* component, const char* error,
                        const char* category, const char* format, va_list* arguments,
                        std::uint64_t timeStamp) = 0;

  // Back to the defaults of the constructor, then setLogLevel(INFO).
  void setDefaultValues();

  const char* getIdentifier() const;

  // The level becomes `requested`; then the first marker file found in the user's log folder
  // (getTempPath) decides: "<file stem>.trace" gives TRACE, "<file stem>.debug" DEBUG (when
  // `requested` is above DEBUG), "wek.trace" TRACE, "wek.debug" DEBUG (likewise). Markers
  // only ever make the target write more. When the folder is not available the requested
  // level stays.
  void setLogLevel(Log_Level requested);

  // Chooses the log file. A null or empty name keeps the current file name; a non-empty
  // folder becomes the log's folder as given (it is not created), an empty or null one the
  // user's log folder (created when missing). A name with a folder part, a log folder that
  // cannot be had, or a file that cannot be opened (created when missing) disables the
  // target and returns false. A registered target reopens its stream on the new path.
  // Returns whether the target is enabled.
  bool setLogFile(const char* name, const char* folder);

 protected:
  LogStream stream_;
  // Folder below which no link is followed when the log file and its copies are opened or
  // removed: for a log in the user's log folder, root's own home or none at all (the console
  // user controls everything below their home, and may swap a link in for the home itself
  // after the run judged it: vesk::getUserLogFolder); the caller's folder otherwise.
  std::string trustedFolder_;
};

}  // namespace vesk
