// The file log target: turns each record that reaches it into one line of text and appends
// it to its log file.
//
// Record: time | [LEVEL] | session id | domain | sub-domain | component | error | category |
// thread id | message, each field followed by the separator, the message by a LF. Nothing is
// escaped. A message that looks like a signed token ("eyJ" and later ".eyJ") is replaced by
// "Found access/device token. Log skipped." and written at WARN.
//
// Several processes may append to the same file: every write and every size check happens
// under the cross-process lock (BinaryLock.h) keyed by the file's path; a record whose lock
// cannot be taken is dropped. At most every 900 seconds of record time the target compares
// the file's size with a threshold of its level (50 MiB at TRACE, 20 MiB at DEBUG, 10 MiB
// otherwise); a file that reached it is copied to "<path without extension> <local time>.<ext>",
// emptied in place (never renamed: the lock's key depends on the file) and, unless
// "wek.trace" in the log's folder holds exactly "keeplogs", older copies are pruned.
//
// Runs as root on a file in a folder its user controls: the log and its copies are opened
// with O_NOFOLLOW (no link below the trusted folder, see LogTargetBase.h), must be regular
// files with a single name, and are truncated through the open descriptor.
//
// Thread safety: as LogTargetBase; writes of several threads and processes to one file are
// serialised by the lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/BinaryLock.h"
#include "logging/LogTargetBase.h"
#include "platform/image/MachineFs.h"

namespace vesk {

class LogTargetDefault : public LogTargetBase {
 public:
  // Project number of the lock's key, shared by every process writing the same log.
  static constexpr int kLockProjectId = 11;
  // Seconds of record time between two size checks.
  static constexpr std::int64_t kSizeCheckInterval = 900;
  static constexpr long long kTraceSegmentSize = 0x3200000;
  static constexpr long long kDebugSegmentSize = 0x1400000;
  static constexpr long long kSegmentSize = 0xA00000;
  // Size of the message buffer: longer messages are cut to kMessageBufferSize - 2 bytes.
  static constexpr std::size_t kMessageBufferSize = 4096;
  // Copies kept by segmenting, besides the log itself.
  static constexpr int kCopiesKept = 2;

  // The base's defaults (level INFO adjusted by markers), the identifier when not null, no
  // lock, and the thread-id column unless the system is 10.5 or older.
  explicit LogTargetDefault(const char* identifier);
  // Unregisters from the core, finalizes and deletes the lock, closes the stream.
  ~LogTargetDefault() override;

  // Opens the log at the full path for appending on `stream` (closing what it held), creating
  // it when missing; a new file gets mode 0666 (a failure of that is reported on standard
  // error and otherwise ignored). When `stream` is the target's own and the target is
  // registered with a lock keyed by another path, the lock is re-keyed to the new path
  // (a failed re-key leaves a lock that drops every record). False when the file cannot be
  // opened, is not a regular file or has another name.
  bool SetStreamHandle(LogStream& stream) override;
  // Full path := the user's log folder with `name` appended; false and no change when the
  // folder is not available or `name` is not a bare file name.
  bool SetStreamPath(const char* name);

  // Opens the stream, creates the lock, runs the first size check; false for a disabled
  // target or a log that cannot be opened.
  bool onRegisterTarget() override;
  // Closes the stream, finalizes and deletes the lock; true.
  bool onUnregisterTarget() override;
  // Writes the record when its level is at or above the target's and the lock can be taken;
  // returns true.
  bool writeLog(Log_Level level, const char* sessionId, const char* domain,
                const char* subDomain, const char* component, const char* error,
                const char* category, const char* format, va_list* arguments,
                std::uint64_t timeStamp) override;
  // Writes the text and the line end in one write; false when the stream is closed or the
  // write fails (the stream is then closed, and the next record opens the log again).
  virtual bool WriteStream(const char* text);

  // Appends one record (without its line end) to `out`. Sets the time of the last record.
  void formatLog(std::uint64_t timeStamp, Log_Level level, const char* sessionId,
                 const char* domain, const char* subDomain, const char* component,
                 const char* error, const char* category, const char* message, std::string& out);
  static const char* getLogLevelString(Log_Level level);
  // The time field of a record: "%x %X" of the local time and ":" with three digits of
  // milliseconds, in the C locale. 0 means now, anything else milliseconds since 1970.
  static std::string getTimeStr(std::uint64_t timeStamp);
  // The calling thread's system-wide id in decimal; empty when the column is off.
  std::string getCurrentThreadID() const;

  // Empties the log file through a descriptor; false when it cannot be opened.
  bool cleanFile();
  // One size check with segmenting (see above); `segment` is always true in this system.
  // False when the size cannot be read or the log cannot be reopened afterwards.
  bool SegmentLogFile(bool segment);
  // Deletes, in the log's folder and the subfolders whose names begin with the log's base
  // name, every entry whose path (relative to the folder) begins with the base name, except
  // the log itself and the newest `n` copies of the last `n` days. Links are removed as
  // links, never followed; folders only when empty. n <= 0 removes nothing.
  void removeLogFilesExceptLastN(int n);
  // Deletes every entry of the log's folder whose name begins with the base name, with none
  // of the date prefixes of the last `n` days, and that is not the log itself; n <= 0 removes
  // nothing.
  void removeLogFilesBeforeNDays(int n);
  // Renames the log to the copy name of the current moment when nothing of that name exists;
  // remembers the new path. False when the name is taken or the rename fails.
  bool renameLogFile();
  const std::string& getRenamedFilePath() const;

 protected:
  // Threshold of the target's current level.
  long long segmentSize() const;
  // Rules for the log's folder: no link below the trusted folder.
  machine::Resolve resolveRules() const;
  // What pruning with the copies of the last n days looks at: the log's folder, its base
  // name (file name without extension) and "<base name> <date>" for today and the n - 1 days
  // before.
  struct PruningScope {
    std::string folder;
    std::string baseName;
    std::vector<std::string> datePrefixes;
  };
  // False, leaving `scope` alone, for n <= 0, for an empty folder or base name (which would
  // make every entry of the folder match) and when a date cannot be made.
  bool pruningScope(int n, PruningScope& scope) const;

  std::unique_ptr<BinaryLock> lock_;
  // The path the lock is keyed by.
  std::string lockPath_;
  // Lets one thread alone re-key the lock after a re-path, before any takes it.
  std::mutex repathMutex_;
  bool threadIdColumn_ = true;
  std::string renamedFilePath_;
  std::int64_t lastSizeCheck_ = 0;
  std::int64_t lastRecord_ = 0;
  // The time field of the second formattedSecond_, kept while records of that second come.
  std::int64_t formattedSecond_ = -1;
  std::string formattedDateTime_;
  // The record being written, kept to spare an allocation per record.
  std::string record_;
};

}  // namespace vesk
