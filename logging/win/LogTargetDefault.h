// The file log target of the Windows build: one record per line in a UTF-16LE file that
// starts with FF FE (UTF-8 and EF BB BF with unicode off), in the calling process's temporary
// folder.
//
// Record: the fields of the POSIX build (time | [LEVEL] | session id | domain | sub-domain |
// component | error | category | thread id | message), then CR LF. The token guard of the
// POSIX build applies to the wide message.
//
// Every process of the session that logs to a file of the same name serialises its writes,
// size checks, openings, marks and moves aside under one named mutex (BinaryLock.h); a
// record whose mutex cannot be had within the wait limit is dropped.
//
// The log runs as administrator in a folder the user can write: it is opened without
// following links, must be a regular file with a single name, is opened "open always" (the
// mark written only into an empty file), and is segmented by renaming it aside (at most every
// 3,600 seconds of record time, once it holds 10,485,760 bytes or more; copies are never
// pruned). A file of another encoding at registration is moved aside in the same way; a copy
// name already taken gets a counter, so a file never holds two encodings.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "logging/win/BinaryLock.h"
#include "logging/win/LogTargetBase.h"
#include "platform/image/UniqueFd.h"

namespace vesk {
inline namespace win {

class LogTargetDefault : public LogTargetBase {
 public:
  static constexpr std::int64_t kSizeCheckInterval = 3600;
  // Largest size a log may keep: one more byte and it is segmented.
  static constexpr std::uint64_t kLargestKeptSize = 0x9FFFFF;
  // Messages are cut to this many characters (narrow: bytes), never inside a character.
  static constexpr std::size_t kMessageLimit = 4094;
  // Counters tried after a copy name that is taken.
  static constexpr int kCopyNameAttempts = 100;

  explicit LogTargetDefault(const wchar_t* identifier);
  ~LogTargetDefault() override;

  // Under the mutex: moves a file of another encoding aside (unicode on), opens the log
  // "open always" for writing (sharing reading and writing; no link, one name, regular file)
  // and writes the mark into an empty file. False when the mutex cannot be had or the file
  // cannot be opened.
  bool SetStreamHandle(FileHandlePtr& handle) override;
  // Full path := the temporary folder (created when missing) with `name` appended; false and
  // no change when that fails.
  bool SetStreamPath(const wchar_t* name);
  bool onRegisterTarget() override;
  bool onUnregisterTarget() override;
  bool writeLog(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                const wchar_t* subDomain, const wchar_t* component, const char* error,
                const char* category, const char* format, va_list* arguments) override;
  bool writeLog(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                const wchar_t* subDomain, const wchar_t* component, const wchar_t* error,
                const wchar_t* category, const wchar_t* format, va_list* arguments) override;
  // Seek to the end, then the text and the line end, one write each.
  virtual bool WriteStream(const char* text);
  virtual bool WriteStream(const wchar_t* text);
  // One size check with segmenting; false when the size cannot be read or the log cannot be
  // reopened.
  bool SegmentLogFile();
  // The record (without line end) as it is written.
  std::wstring formatLog(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                         const wchar_t* subDomain, const wchar_t* component,
                         const std::wstring& error, const std::wstring& category,
                         std::wstring message);
  static const wchar_t* getLogLevelString(Log_Level level);
  // "%x %X" of the local time in the C locale, ":" and three digits of milliseconds.
  static std::wstring getTimeStr();
  const std::wstring& getRenamedFilePath() const { return renamedFilePath_; }

 private:
  // Renames the log to a free copy name of the current moment; false when none could be had.
  bool moveAside();
  bool ensureLock();
  bool openLog(FileHandlePtr& handle);
  // The open log is still the file at the full path (another process may have segmented it).
  bool stillAtPath() const;
  bool write(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
             const wchar_t* subDomain, const wchar_t* component, const std::wstring& error,
             const std::wstring& category, std::wstring message);

  std::unique_ptr<BinaryLock> lock_;
  std::wstring lockName_;
  std::wstring renamedFilePath_;
  std::int64_t lastSizeCheck_ = 0;
  std::int64_t lastRecord_ = 0;
  // The host folder the open log was opened in (held, so that the check before each record
  // looks one name up rather than the whole path), its name there, and which file it is.
  machine::UniqueFd hostFolder_;
  std::string hostName_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace win
}  // namespace vesk
