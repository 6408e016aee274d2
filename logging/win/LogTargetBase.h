// The abstract base of the Windows build's log targets: logging/LogTargetBase.h with wide
// texts, an open file of the Windows stand-in in place of the stream, and a `unicode` flag
// (true: UTF-16 records and a file that starts with FF FE; false: UTF-8 and EF BB BF).
//
// The log and marker folder is the calling process's temporary folder (no switch of user).
// Markers there, a file or a folder alike: "<file stem>.trace", "<file stem>.debug",
// "wek.trace", "wek.debug", with the rules of the POSIX build.
//
// Thread safety: the reference count changes under the target's own mutex; set-up and
// dispatch follow the core's rule.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "logging/LogLevel.h"
#include "logging/TargetState.h"
#include "platform/win/Files.h"

namespace vesk {
inline namespace win {

using FileHandlePtr = std::unique_ptr<winplat::FileHandle>;

class LogTargetBase : public TargetState<wchar_t> {
 public:
  LogTargetBase();
  explicit LogTargetBase(const wchar_t* identifier);
  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  // Opens the log file at the full path on `handle` (closing what it held); true when open.
  virtual bool SetStreamHandle(FileHandlePtr& handle) = 0;
  virtual ~LogTargetBase();
  virtual bool onRegisterTarget() = 0;
  virtual bool onUnregisterTarget() = 0;
  // `arguments` null: `format` is the finished message. Session id, domain, sub-domain and
  // component are wide; error, category and format UTF-8 in the first form, wide in the
  // second.
  virtual bool writeLog(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                        const wchar_t* subDomain, const wchar_t* component, const char* error,
                        const char* category, const char* format, va_list* arguments) = 0;
  virtual bool writeLog(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                        const wchar_t* subDomain, const wchar_t* component,
                        const wchar_t* error, const wchar_t* category, const wchar_t* format,
                        va_list* arguments) = 0;

  void setDefaultValues();
  const std::wstring& getIdentifier() const { return identifier_; }
  // The level becomes `requested`, then the first marker found in the temporary folder
  // decides; without the folder the requested level stays.
  void setLogLevel(Log_Level requested);
  // Chooses the log file: a null or empty name keeps the file name; a non-empty folder is
  // taken as given, else the temporary folder (created when it is not a folder). The open
  // handle is closed first, then the file is opened as a test (kept open by a registered
  // target). A name with a folder part or a file that cannot be opened disables the target;
  // a temporary folder that cannot be had leaves the full path as it was. Returns whether
  // the target is enabled.
  bool setLogFile(const wchar_t* name, const wchar_t* folder);

 protected:
  FileHandlePtr file_;
  // The unicode setting: UTF-16 records in a file marked FF FE; off, UTF-8 records in a file
  // marked EF BB BF. Nothing in the system turns it off.
  bool unicode_ = true;
};

}  // namespace win
}  // namespace vesk
