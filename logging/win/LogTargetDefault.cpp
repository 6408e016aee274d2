#include "logging/win/LogTargetDefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>
#include <ctime>
#include <utility>
#include <vector>

#include "logging/win/LogPaths.h"
#include "logging/win/LoggingCore.h"
#include "platform/image/Clock.h"
#include "platform/win/Environment.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace vesk {
inline namespace win {

namespace {

constexpr wchar_t kTokenStart[] = L"eyJ";
constexpr wchar_t kSignedTokenPart[] = L".eyJ";
constexpr wchar_t kTokenReplacement[] = L"Found access/device token. Log skipped.";

std::string utf16Mark() { return std::string("\xFF\xFE", 2); }
std::string utf8Mark() { return std::string("\xEF\xBB\xBF", 3); }

// The whole narrow message, then cut at a character boundary: a cut inside a UTF-8 sequence
// would make the conversion lose the message.
std::wstring formatNarrow(const char* format, va_list* arguments) {
  if (arguments == nullptr) {
    return winplat::utf8ToWide(winplat::truncateUtf8(format, LogTargetDefault::kMessageLimit));
  }
  va_list copy;
  va_copy(copy, *arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return {};
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, *arguments);
  return winplat::utf8ToWide(
      winplat::truncateUtf8(std::string_view(text.data(), static_cast<size_t>(length)),
                            LogTargetDefault::kMessageLimit));
}

std::wstring formatWide(const wchar_t* format, va_list* arguments) {
  if (arguments == nullptr) {
    return std::wstring(winplat::truncateUtf16(format, LogTargetDefault::kMessageLimit));
  }
  return winplat::formatWideV(LogTargetDefault::kMessageLimit, format, *arguments);
}

std::wstring wideOrEmpty(const char* text) {
  return text != nullptr ? winplat::utf8ToWide(text) : std::wstring();
}

std::wstring wideOrEmpty(const wchar_t* text) {
  return text != nullptr ? std::wstring(text) : std::wstring();
}

// Writes the whole text through the handle.
bool writeBytes(winplat::FileHandle& file, std::string_view bytes) {
  return file.write(bytes) == winplat::ERROR_SUCCESS;
}

}  // namespace

LogTargetDefault::LogTargetDefault(const wchar_t* identifier) : LogTargetBase(identifier) {}

LogTargetDefault::~LogTargetDefault() {
  LoggingCore::getInstance()->unregisterTarget(this);
  file_.reset();
  lock_.reset();
}

bool LogTargetDefault::ensureLock() {
  // The mutex is named by the file name: a target given another name takes another mutex.
  if (lock_ && lockName_ != fileName_) lock_.reset();
  if (!lock_) {
    lock_ = std::make_unique<BinaryLock>();
    lockName_ = fileName_;
  }
  return lock_->create(fileName_);
}

bool LogTargetDefault::SetStreamPath(const wchar_t* name) {
  if (name == nullptr) return false;
  std::wstring path;
  if (!getTempPath(path)) return false;
  const int status = winplat::createDirectoryTree(path);
  if (status != winplat::ERROR_SUCCESS && status != winplat::ERROR_ALREADY_EXISTS) return false;
  if (!appendPath(path, name)) return false;
  fullPath_ = std::move(path);
  return true;
}

bool LogTargetDefault::moveAside() {
  std::wstring stamp;
  if (!getDatetime(stamp)) return false;
  for (int counter = 1; counter <= kCopyNameAttempts; ++counter) {
    std::wstring copy;
    if (!copyName(fullPath_, stamp, counter, copy)) return false;
    const int status = winplat::moveFile(fullPath_, copy, winplat::MOVEFILE_WRITE_THROUGH);
    if (status == winplat::ERROR_SUCCESS) {
      renamedFilePath_ = std::move(copy);
      return true;
    }
    if (status != winplat::ERROR_ALREADY_EXISTS && status != winplat::ERROR_FILE_EXISTS) {
      return false;
    }
  }
  return false;
}

bool LogTargetDefault::openLog(FileHandlePtr& handle) {
  if (unicode_) {
    FileHandlePtr existing;
    if (winplat::FileHandle::open(fullPath_, winplat::GENERIC_READ,
                                  winplat::FILE_SHARE_READ | winplat::FILE_SHARE_WRITE,
                                  winplat::Disposition::OpenExisting, winplat::kOpenNoLinks,
                                  &existing) == winplat::ERROR_SUCCESS) {
      unsigned char head[2] = {};
      size_t got = 0;
      uint64_t size = 0;
      const bool examined = existing->read(head, sizeof head, &got) == winplat::ERROR_SUCCESS &&
                            existing->size(&size) == winplat::ERROR_SUCCESS;
      existing.reset();
      const bool marked = got == 2 && ((head[0] == 0xFF && head[1] == 0xFE) ||
                                       (head[0] == 0xFE && head[1] == 0xFF));
      // UTF-16 records must never be appended to a file of another encoding (nor to one whose
      // start or size cannot be read): when it cannot be moved aside, the records go to a file
      // of their own beside it.
      if ((size != 0 || !examined) && !marked && !moveAside()) {
        std::wstring stamp;
        std::wstring alternative;
        if (!getDatetime(stamp) || !copyName(fullPath_, stamp + L" UTF-16", 0, alternative)) {
          return false;
        }
        fullPath_ = std::move(alternative);
      }
    }
  }
  if (winplat::FileHandle::open(fullPath_, winplat::GENERIC_READ | winplat::GENERIC_WRITE,
                                winplat::FILE_SHARE_READ | winplat::FILE_SHARE_WRITE,
                                winplat::Disposition::OpenAlways, winplat::kOpenNoLinks,
                                &handle) != winplat::ERROR_SUCCESS) {
    return false;
  }
  uint64_t size = 0;
  if (handle->size(&size) != winplat::ERROR_SUCCESS ||
      (size == 0 && !writeBytes(*handle, unicode_ ? utf16Mark() : utf8Mark()))) {
    handle.reset();
    return false;
  }
  // The file's place on the host as it was opened, to tell later whether another process
  // has moved it aside: the path of the open descriptor, which stays valid (a resolved path
  // of the image layer names a folder descriptor that closes with it). Its folder is held
  // without following a link in its last component.
  hostFolder_.reset();
  hostName_.clear();
  struct stat facts {};
  char linkPath[64];
  std::snprintf(linkPath, sizeof linkPath, "/proc/self/fd/%d", handle->descriptor());
  std::vector<char> target(4096);
  const ssize_t length = ::readlink(linkPath, target.data(), target.size() - 1);
  const std::string hostPath(target.data(), length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = hostPath.rfind('/');
  if (::fstat(handle->descriptor(), &facts) == 0 && slash != std::string::npos && slash + 1 < hostPath.size()) {
    const std::string folder = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
    hostFolder_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (hostFolder_.valid()) {
      hostName_ = hostPath.substr(slash + 1);
      device_ = facts.st_dev;
      inode_ = facts.st_ino;
    }
  }
  return true;
}

bool LogTargetDefault::SetStreamHandle(FileHandlePtr& handle) {
  handle.reset();
  // Opening, marking and moving aside race with other processes starting at the same time:
  // they run under the same mutex as the writes (ownership is recursive, so a caller that
  // holds it already passes).
  if (!ensureLock() || !lock_->wait()) return false;
  const bool opened = openLog(handle);
  lock_->release();
  return opened;
}

bool LogTargetDefault::stillAtPath() const {
  if (!hostFolder_.valid()) return true;
  // The name itself, never what a link planted there leads to: a link is another entry and
  // makes the log reopen, which refuses it.
  struct stat facts {};
  return ::fstatat(hostFolder_.get(), hostName_.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
         facts.st_dev == device_ && facts.st_ino == inode_;
}

bool LogTargetDefault::onRegisterTarget() {
  if (!enabled_) return false;
  if (fullPath_.empty() && !SetStreamPath(fileName_.c_str())) return false;
  if (!file_ && !SetStreamHandle(file_)) return false;
  ensureLock();
  lastSizeCheck_ = machine::nowSeconds();
  lastRecord_ = lastSizeCheck_;
  if (lock_->wait()) {
    SegmentLogFile();
    lock_->release();
  }
  registered_ = true;
  return true;
}

bool LogTargetDefault::onUnregisterTarget() {
  file_.reset();
  lock_.reset();
  lockName_.clear();
  registered_ = false;
  return true;
}

bool LogTargetDefault::writeLog(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                                const wchar_t* subDomain, const wchar_t* component,
                                const char* error, const char* category, const char* format,
                                va_list* arguments) {
  if (level < level_ || format == nullptr) return true;
  if (!lock_ || !lock_->hasHandle()) return true;
  // The message is the caller's alone: it is formatted before the mutex is taken, so that the
  // other writers wait only for the file work.
  std::wstring message = formatNarrow(format, arguments);
  if (!lock_->wait()) return true;
  write(level, sessionId, domain, subDomain, component, wideOrEmpty(error), wideOrEmpty(category),
        std::move(message));
  lock_->release();
  return true;
}

bool LogTargetDefault::writeLog(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                                const wchar_t* subDomain, const wchar_t* component,
                                const wchar_t* error, const wchar_t* category,
                                const wchar_t* format, va_list* arguments) {
  if (level < level_ || format == nullptr) return true;
  if (!lock_ || !lock_->hasHandle()) return true;
  // The message is the caller's alone: it is formatted before the mutex is taken, so that the
  // other writers wait only for the file work.
  std::wstring message = formatWide(format, arguments);
  if (!lock_->wait()) return true;
  write(level, sessionId, domain, subDomain, component, wideOrEmpty(error), wideOrEmpty(category),
        std::move(message));
  lock_->release();
  return true;
}

bool LogTargetDefault::write(Log_Level level, const wchar_t* sessionId, const wchar_t* domain,
                             const wchar_t* subDomain, const wchar_t* component,
                             const std::wstring& error, const std::wstring& category,
                             std::wstring message) {
  // The interval runs to the previous record (or the registration): the current record's own
  // time counts only from the next record on.
  if (lastRecord_ - lastSizeCheck_ >= kSizeCheckInterval && SegmentLogFile()) {
    lastSizeCheck_ = lastRecord_;
  }
  lastRecord_ = machine::nowSeconds();
  const std::wstring record =
      formatLog(level, sessionId, domain, subDomain, component, error, category, std::move(message));
  // Another process may have moved the log aside; a failed reopen is retried at the next
  // record rather than silencing the log for the rest of the process.
  if (!file_ || !stillAtPath()) SetStreamHandle(file_);
  if (!file_) return false;
  if (unicode_) return WriteStream(record.c_str());
  return WriteStream(winplat::wideToUtf8(record).c_str());
}

bool LogTargetDefault::WriteStream(const char* text) {
  if (!file_ || text == nullptr) return false;
  return file_->seekToEnd() == winplat::ERROR_SUCCESS && writeBytes(*file_, text) &&
         writeBytes(*file_, "\r\n");
}

bool LogTargetDefault::WriteStream(const wchar_t* text) {
  if (!file_ || text == nullptr) return false;
  return file_->seekToEnd() == winplat::ERROR_SUCCESS &&
         writeBytes(*file_, winplat::wideToUtf16le(text)) &&
         writeBytes(*file_, std::string_view("\r\0\n\0", 4));
}

bool LogTargetDefault::SegmentLogFile() {
  uint64_t size = 0;
  if (!getFileSize(fullPath_, size)) return false;
  if (size <= kLargestKeptSize) return true;
  file_.reset();
  // Renamed, never copied and emptied: emptying through a path in a user-writable folder is
  // what a planted link would turn against another file. A failed move leaves the log as it
  // is, and the next check tries again.
  moveAside();
  return SetStreamHandle(file_);
}

std::wstring LogTargetDefault::formatLog(Log_Level level, const wchar_t* sessionId,
                                         const wchar_t* domain, const wchar_t* subDomain,
                                         const wchar_t* component, const std::wstring& error,
                                         const std::wstring& category, std::wstring message) {
  // A signed token (header.payload.signature, each part base64 of JSON) must never reach a
  // file that every user can read.
  const size_t tokenStart = message.find(kTokenStart);
  if (tokenStart != std::wstring::npos &&
      message.find(kSignedTokenPart, tokenStart) != std::wstring::npos) {
    message = kTokenReplacement;
    level = WARN;
  }
  std::wstring out = getTimeStr();
  out += separator_;
  out += L'[';
  out += getLogLevelString(level);
  out += L']';
  out += separator_;
  for (const wchar_t* field : {sessionId, domain, subDomain, component}) {
    if (field != nullptr) out += field;
    out += separator_;
  }
  out += error;
  out += separator_;
  out += category;
  out += separator_;
  out += std::to_wstring(winplat::currentThreadId());
  out += separator_;
  out += message;
  return out;
}

const wchar_t* LogTargetDefault::getLogLevelString(Log_Level level) {
  switch (level) {
    case TRACE: return L"TRACE";
    case DEBUG: return L"DEBUG";
    case INFO: return L"INFO";
    case WARN: return L"WARN";
    case ERROR: return L"ERROR";
    case FATAL: return L"FATAL";
    case NONE: return L"NONE";
  }
  return L"ALL";
}

std::wstring LogTargetDefault::getTimeStr() {
  // What "%x %X" gives in the C locale: the record's format must not follow whatever locale
  // the program has set.
  const winplat::SystemTime now = winplat::localTime();
  wchar_t milliseconds[8];
  std::swprintf(milliseconds, 8, L":%.3d", now.milliseconds);
  return winplat::formatPicture(now, L"MM/dd/yy HH:mm:ss") + milliseconds;
}

}  // namespace win
}  // namespace vesk
