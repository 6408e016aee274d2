#include "logging/LogTargetDefault.h"

#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "logging/LogFiles.h"
#include "logging/LogPaths.h"
#include "logging/LogTime.h"
#include "platform/image/Clock.h"

namespace vesk {

namespace {

constexpr char kTokenStart[] = "eyJ";
constexpr char kSignedTokenPart[] = ".eyJ";
constexpr char kTokenReplacement[] = "Found access/device token. Log skipped.";
constexpr char kMarkerFileName[] = "wek.trace";
constexpr char kKeepLogs[] = "keeplogs";
// At most this many bytes of the marker are read.
constexpr size_t kMarkerLength = 9;

std::uint64_t nowMilliseconds() {
  const struct timespec now = machine::now();
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

// The thread id is asked of the system once per thread: every record carries it, and a
// system call costs as much as the write itself. A forked child starts with the id of its
// one thread unknown again.
thread_local pid_t cachedThreadId = 0;
bool threadIdCacheUsable = false;

void forgetThreadIdInChild() { cachedThreadId = 0; }

pid_t currentThreadId() {
  static std::once_flag atForkRegistered;
  std::call_once(atForkRegistered, [] {
    threadIdCacheUsable = ::pthread_atfork(nullptr, nullptr, forgetThreadIdInChild) == 0;
  });
  if (!threadIdCacheUsable) return ::gettid();
  if (cachedThreadId == 0) cachedThreadId = ::gettid();
  return cachedThreadId;
}

// "%x %X" of the local time in the C locale: the record's format must not follow whatever
// locale the program has set.
std::string localDateTime(time_t seconds) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char text[128];
  const size_t length = strftime_l(text, sizeof text, "%x %X", &local, cLocale);
  return std::string(text, length);
}

void appendMilliseconds(std::string& out, std::uint64_t milliseconds) {
  char text[8];
  std::snprintf(text, sizeof text, ":%.3d", static_cast<int>(milliseconds % 1000));
  out += text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A file, a link (the link itself) or an empty folder; a folder that is not empty stays.
bool removeEntry(const std::string& path, const machine::Resolve& rules) {
  struct stat entry;
  if (machine::lstat(path, &entry, rules) != 0) return false;
  if (S_ISDIR(entry.st_mode)) return machine::rmdir(path, rules) == 0;
  return machine::unlink(path, rules) == 0;
}

bool startsWithAny(std::string_view text, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [text](const std::string& prefix) { return startsWith(text, prefix); });
}

// The marker text of "wek.trace": at most its first bytes, up to the first zero byte; empty
// when it is missing or unreadable. Opened without following a link, so that a user's link in
// their log folder cannot redirect root (machine::open refuses a pipe without waiting).
std::string readKeepMarker(const std::string& folder, const machine::Resolve& rules) {
  std::string path = folder;
  if (!appendPath(path, kMarkerFileName)) return {};
  const int fd = machine::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0, rules);
  if (fd < 0) return {};
  std::string text;
  char bytes[kMarkerLength];
  ssize_t got;
  do {
    got = ::read(fd, bytes, sizeof bytes);
  } while (got < 0 && errno == EINTR);
  if (got > 0) text.assign(bytes, strnlen(bytes, static_cast<size_t>(got)));
  ::close(fd);
  return text;
}

}  // namespace

LogTargetDefault::LogTargetDefault(const char* identifier) : LogTargetBase(identifier) {
  int major = 0;
  int minor = 0;
  int bugFix = 0;
  if (utilGetCurrentOSVersion(major, minor, bugFix)) threadIdColumn_ = !(major <= 10 && minor <= 5);
}

LogTargetDefault::~LogTargetDefault() {
  if (lock_) lock_->finalize();
  lock_.reset();
  stream_.close();
}

machine::Resolve LogTargetDefault::resolveRules() const {
  return machine::noFollow(trustedFolder_);
}

bool LogTargetDefault::SetStreamHandle(LogStream& stream) {
  stream.close();
  if (fullPath_.empty()) return false;
  const machine::Resolve rules = resolveRules();
  bool created = false;
  int fd = openRegularFileForWriting(fullPath_, O_APPEND, 0, rules);
  if (fd < 0 && errno == ENOENT) {
    // Created exclusively: a dangling link planted at the name must not make root create its
    // target somewhere else.
    fd = openRegularFileForWriting(fullPath_, O_APPEND | O_CREAT | O_EXCL, 0666, rules);
    if (fd >= 0) {
      created = true;
    } else if (errno == EEXIST) {
      fd = openRegularFileForWriting(fullPath_, O_APPEND, 0, rules);
    }
  }
  if (fd < 0) return false;
  // Writers of every user share the log.
  if (created && ::fchmod(fd, 0666) != 0) {
    std::fprintf(stderr, "\n Error Set File permissions. errno = %s", std::strerror(errno));
  }
  stream.reset(fd);
  if (&stream == &stream_ && registered_ && lock_ && lockPath_ != fullPath_) {
    // Re-pathed while registered: writers of the new file meet under the new file's key.
    auto rekeyed = std::make_unique<BinaryLock>();
    rekeyed->create(fullPath_, kLockProjectId);  // a failed join shows as waits that fail
    lock_->finalize();
    lock_ = std::move(rekeyed);
    lockPath_ = fullPath_;
  }
  return true;
}

bool LogTargetDefault::SetStreamPath(const char* name) {
  if (name == nullptr || !isFileName(name)) return false;
  std::string folder;
  std::string trusted;
  if (!getUserLogFolder(folder, trusted) || !appendPath(folder, name)) return false;
  fullPath_ = std::move(folder);
  trustedFolder_ = std::move(trusted);
  return true;
}

bool LogTargetDefault::onRegisterTarget() {
  if (!enabled_) return false;
  if (fullPath_.empty() && !SetStreamPath(fileName_.c_str())) return false;
  if (!SetStreamHandle(stream_)) return false;
  if (!lock_) {
    lock_ = std::make_unique<BinaryLock>();
    // A lock that could not join a set fails every wait, so its records are dropped.
    lock_->create(fullPath_, kLockProjectId);
    lockPath_ = fullPath_;
  }
  lastSizeCheck_ = machine::nowSeconds();
  lastRecord_ = lastSizeCheck_;
  if (lock_->wait()) {
    // A failed check is repeated at the first record after the interval.
    SegmentLogFile(true);
    lock_->release();
  }
  registered_ = true;
  return true;
}

bool LogTargetDefault::onUnregisterTarget() {
  stream_.close();
  if (lock_) {
    lock_->finalize();
    lock_.reset();
    lockPath_.clear();
  }
  registered_ = false;
  return true;
}

bool LogTargetDefault::writeLog(Log_Level level, const char* sessionId, const char* domain,
                                const char* subDomain, const char* component, const char* error,
                                const char* category, const char* format, va_list* arguments,
                                std::uint64_t timeStamp) {
  if (level < level_ || format == nullptr) return true;
  if (!lock_) return true;
  // A re-path whose file could not be opened left the lock keyed by the former file. It is
  // re-keyed before the lock is taken: re-keyed while held, the former lock would stay taken
  // and the new one be given back without ever having been taken. Threads of this process
  // that log at once would all find it pending: one re-keys, the others then find it done.
  {
    const std::lock_guard<std::mutex> repathing(repathMutex_);
    if (lockPath_ != fullPath_ && !SetStreamHandle(stream_)) return true;
  }
  // No unlocked fallback: a record whose lock cannot be taken is dropped.
  if (!lock_->wait()) return true;
  // The current record's time is known only once it is formatted, so the interval runs from
  // the previous record (or the registration).
  if (lastRecord_ - lastSizeCheck_ >= kSizeCheckInterval && SegmentLogFile(true)) {
    lastSizeCheck_ = lastRecord_;
  }
  char buffer[kMessageBufferSize];
  const char* message = format;
  if (arguments != nullptr) {
    getLogMessage(buffer, sizeof buffer, format, arguments);
    message = buffer;
  }
  record_.clear();
  formatLog(timeStamp, level, sessionId, domain, subDomain, component, error, category, message,
            record_);
  // A reopen that failed after segmenting (or a failed write) is retried here, so that one
  // bad moment does not silence the log for the rest of the process.
  if (!stream_.isOpen()) SetStreamHandle(stream_);
  WriteStream(record_.c_str());
  // A release fails only when the set is gone; the next wait then fails too and drops.
  lock_->release();
  return true;
}

bool LogTargetDefault::WriteStream(const char* text) {
  if (stream_.writeLine(text != nullptr ? text : "", "\n")) return true;
  stream_.close();
  return false;
}

void LogTargetDefault::formatLog(std::uint64_t timeStamp, Log_Level level, const char* sessionId,
                                 const char* domain, const char* subDomain,
                                 const char* component, const char* error, const char* category,
                                 const char* message, std::string& out) {
  const std::uint64_t milliseconds = timeStamp != 0 ? timeStamp : nowMilliseconds();
  lastRecord_ = static_cast<std::int64_t>(milliseconds / 1000);
  std::string_view text = message != nullptr ? message : "";
  // A signed token (header.payload.signature, each part base64 of JSON) must never reach a
  // file that every user can read.
  const std::string_view::size_type tokenStart = text.find(kTokenStart);
  if (tokenStart != std::string_view::npos &&
      text.find(kSignedTokenPart, tokenStart) != std::string_view::npos) {
    text = kTokenReplacement;
    level = WARN;
  }
  const auto field = [&](const char* value) {
    if (value != nullptr) out += value;
    out += separator_;
  };
  // Records come many to a second: the local time is worked out once per second.
  if (lastRecord_ != formattedSecond_) {
    formattedDateTime_ = localDateTime(static_cast<time_t>(lastRecord_));
    formattedSecond_ = lastRecord_;
  }
  out += formattedDateTime_;
  appendMilliseconds(out, milliseconds);
  out += separator_;
  out += '[';
  out += getLogLevelString(level);
  out += ']';
  out += separator_;
  field(sessionId);
  field(domain);
  field(subDomain);
  field(component);
  field(error);
  field(category);
  out += getCurrentThreadID();
  out += separator_;
  out += text;
}

const char* LogTargetDefault::getLogLevelString(Log_Level level) {
  switch (level) {
    case TRACE: return "TRACE";
    case DEBUG: return "DEBUG";
    case INFO: return "INFO";
    case WARN: return "WARN";
    case ERROR: return "ERROR";
    case FATAL: return "FATAL";
    case NONE: return "NONE";
  }
  return "ALL";
}

std::string LogTargetDefault::getTimeStr(std::uint64_t timeStamp) {
  const std::uint64_t milliseconds = timeStamp != 0 ? timeStamp : nowMilliseconds();
  std::string text = localDateTime(static_cast<time_t>(milliseconds / 1000));
  appendMilliseconds(text, milliseconds);
  return text;
}

std::string LogTargetDefault::getCurrentThreadID() const {
  if (!threadIdColumn_) return {};
  return getStringFromInt(static_cast<std::int32_t>(currentThreadId()));
}

bool LogTargetDefault::cleanFile() {
  const int fd = openRegularFileForWriting(fullPath_, 0, 0, resolveRules());
  if (fd < 0) return false;
  const bool emptied = ::ftruncate(fd, 0) == 0;
  return ::close(fd) == 0 && emptied;
}

long long LogTargetDefault::segmentSize() const {
  if (level_ == TRACE) return kTraceSegmentSize;
  if (level_ == DEBUG) return kDebugSegmentSize;
  return kSegmentSize;
}

bool LogTargetDefault::SegmentLogFile(bool segment) {
  const machine::Resolve rules = resolveRules();
  std::string folder = fullPath_;
  if (!removeLastPathComponent(folder)) return false;
  const std::string marker = readKeepMarker(folder, rules);
  long long size = 0;
  if (!getFileSize(fullPath_, size, rules)) return false;
  if (size < segmentSize() || !segment) return true;
  stream_.close();
  std::string copyPath = fullPath_;
  // The log is emptied in place, never renamed: the lock's key is the file's identity, and
  // other processes keep appending to the same file.
  const bool copied = appendTimeStampToFile(copyPath) &&
                      copyContentOfFileToFile(fullPath_, copyPath, rules);
  // A log that cannot be emptied keeps its content and is copied again at the next check.
  if (copied) cleanFile();
  const bool reopened = SetStreamHandle(stream_);
  if (marker != kKeepLogs) removeLogFilesExceptLastN(kCopiesKept);
  return reopened;
}

bool LogTargetDefault::pruningScope(int n, PruningScope& scope) const {
  if (n <= 0) return false;
  PruningScope found;
  found.folder = fullPath_;
  if (!removeLastPathComponent(found.folder)) return false;
  found.baseName = fileName_;
  removeFileExtension(found.baseName);  // a log without an extension is its own base name
  if (found.baseName.empty()) return false;
  for (int day = 0; day < n; ++day) {
    std::string date;
    if (!getOffSetDate(date, -day)) return false;
    found.datePrefixes.push_back(found.baseName + " " + date);
  }
  scope = std::move(found);
  return true;
}

void LogTargetDefault::removeLogFilesExceptLastN(int n) {
  PruningScope scope;
  if (!pruningScope(n, scope)) return;
  const machine::Resolve rules = resolveRules();
  std::vector<std::string> copies;
  // Only folders whose names begin with the base name can hold entries whose relative paths
  // do; links to folders are never entered.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relativeFolder = std::move(pending.back());
    pending.pop_back();
    std::string absoluteFolder = scope.folder;
    if (!relativeFolder.empty() && !appendPath(absoluteFolder, relativeFolder)) continue;
    const auto names = machine::list(absoluteFolder, rules);
    if (!names) continue;
    for (const std::string& name : *names) {
      const std::string relative = relativeFolder.empty() ? name : relativeFolder + "/" + name;
      if (!startsWith(relative, scope.baseName)) continue;
      std::string path = scope.folder;
      if (!appendPath(path, relative)) continue;
      struct stat entry;
      if (machine::lstat(path, &entry, rules) != 0) continue;
      if (relativeFolder.empty() && name == fileName_) continue;
      if (startsWithAny(relative, scope.datePrefixes)) {
        copies.push_back(relative);
        if (S_ISDIR(entry.st_mode)) pending.push_back(relative);
        continue;
      }
      // A failed removal is left as it is: pruning is housekeeping. A folder that could not
      // be removed because it is not empty is walked instead.
      if (!removeEntry(path, rules) && S_ISDIR(entry.st_mode)) pending.push_back(relative);
    }
  }
  std::sort(copies.begin(), copies.end());
  // The log itself is never a candidate: an extensionless log would sort before its copies.
  const size_t removable = copies.size() > static_cast<size_t>(n) ? copies.size() - n : 0;
  for (size_t index = 0; index < removable; ++index) {
    std::string path = scope.folder;
    if (appendPath(path, copies[index])) removeEntry(path, rules);
  }
}

void LogTargetDefault::removeLogFilesBeforeNDays(int n) {
  PruningScope scope;
  if (!pruningScope(n, scope)) return;
  const machine::Resolve rules = resolveRules();
  const auto names = machine::list(scope.folder, rules);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!startsWith(name, scope.baseName) || startsWithAny(name, scope.datePrefixes) ||
        name == fileName_) {
      continue;
    }
    std::string path = scope.folder;
    if (appendPath(path, name)) removeEntry(path, rules);
  }
}

bool LogTargetDefault::renameLogFile() {
  const machine::Resolve rules = resolveRules();
  std::string renamed = fullPath_;
  if (fullPath_.empty() || !appendTimeStampToFile(renamed)) return false;
  if (machine::lexists(renamed, rules)) return false;
  if (!renamePathToPath(fullPath_, renamed, rules)) return false;
  renamedFilePath_ = std::move(renamed);
  return true;
}

const std::string& LogTargetDefault::getRenamedFilePath() const { return renamedFilePath_; }

}  // namespace vesk
