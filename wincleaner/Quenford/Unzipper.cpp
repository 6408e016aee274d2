#include "wincleaner/Quenford/Unzipper.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace quenford {
namespace {

using namespace winplat;

// The target's MAX_PATH less its terminator.
constexpr size_t kPathLimit = 259;
constexpr size_t kNameLimit = 259;
constexpr size_t kCommentLimit = 255;
constexpr uLong kChunk = 65536;

BufferStream* streamOf(voidpf stream) { return static_cast<BufferStream*>(stream); }

bool isMissing(int status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

bool isPlainFolder(uint32_t attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The entry's stored DOS time read as local time (TZ), as the target's conversion of a local
// file time to UTC does.
bool localDosTime(uint16_t dosDate, uint16_t dosTime, struct timespec* out) {
  time_t asUtc = 0;
  if (!fromDosDateTime(dosDate, dosTime, &asUtc)) return false;
  struct tm parts {};
  if (gmtime_r(&asUtc, &parts) == nullptr) return false;
  parts.tm_isdst = -1;
  const time_t utc = mktime(&parts);
  if (utc == static_cast<time_t>(-1)) return false;
  *out = {utc, 0};
  return true;
}

// The stand-in starts a program only when its file may be executed, a bit the target does not
// have: there any file in an executable format can be started. So a member that the stand-in's
// process starter would run (an ELF file or a script) gets the execute bits.
bool runnableStart(const char* bytes, size_t size) {
  return (size >= 4 && std::memcmp(bytes, "\x7F" "ELF", 4) == 0) || (size >= 2 && std::memcmp(bytes, "#!", 2) == 0);
}

}  // namespace

bool entryNameIsSafe(std::string_view name) {
  if (name.empty() || name.front() == '\\') return false;
  if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

CUnzipper::~CUnzipper() {
  if (archive_ != nullptr) unzClose(archive_);
}

bool CUnzipper::ReadEntryInfo(EntryInfo* info) {
  if (archive_ == nullptr) return false;
  unz_file_info64 raw{};
  char name[kNameLimit + 1] = {};
  char comment[kCommentLimit + 1] = {};
  if (unzGetCurrentFileInfo64(archive_, &raw, name, sizeof name, nullptr, 0, comment, sizeof comment) != UNZ_OK) {
    return false;
  }
  // A longer name would arrive cut short, naming another file; it could not fit a path anyway.
  if (raw.size_filename > kNameLimit) return false;
  info->name.assign(name, raw.size_filename);
  std::replace(info->name.begin(), info->name.end(), '/', '\\');
  info->comment.assign(comment, std::min<uLong>(raw.size_file_comment, kCommentLimit));
  info->versionMadeBy = raw.version;
  info->versionNeeded = raw.version_needed;
  info->flags = raw.flag;
  info->compressionMethod = raw.compression_method;
  info->dosDate = static_cast<uint16_t>(raw.dosDate >> 16);
  info->dosTime = static_cast<uint16_t>(raw.dosDate & 0xFFFF);
  info->crc = raw.crc;
  info->compressedSize = raw.compressed_size;
  info->uncompressedSize = raw.uncompressed_size;
  info->internalAttributes = raw.internal_fa;
  info->externalAttributes = raw.external_fa;
  info->isDirectory = !info->name.empty() && info->name.back() == '\\';
  return true;
}

bool CUnzipper::MakeFolderTree(const std::wstring& folder) {
  std::wstring path = folder;
  // "C:\a\" is the folder "C:\a"; a drive's root keeps its separator.
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  if (path.empty()) return false;
  uint32_t attributes = 0;
  const int status = getAttributes(path, &attributes);
  if (status == ERROR_SUCCESS) return isPlainFolder(attributes);
  if (!isMissing(status)) return false;
  const size_t cut = path.rfind(L'\\');
  if (cut == std::wstring::npos) return true;
  if (!MakeFolderTree(path.substr(0, cut + (cut == 2 ? 1 : 0)))) return false;
  return createDirectory(path) == ERROR_SUCCESS;
}

bool CUnzipper::walkTo(FolderWalk& walk, const std::vector<std::wstring>& folders) {
  size_t common = 0;
  while (common < below_.size() && common < folders.size() && equalNoCase(below_[common], folders[common])) ++common;
  while (below_.size() > common) {
    if (walk.leave() != ERROR_SUCCESS) return false;
    below_.pop_back();
  }
  for (size_t index = common; index < folders.size(); ++index) {
    const int made = walk.createDirectory(folders[index]);
    if ((made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) || walk.enter(folders[index]) != ERROR_SUCCESS) {
      return false;
    }
    below_.push_back(folders[index]);
  }
  return true;
}

bool CUnzipper::ExtractAllTo(const std::wstring& folder) {
  written_.clear();
  if (archive_ == nullptr || folder.empty() || !MakeFolderTree(folder)) return false;
  FolderWalk walk;
  return walk.start(folder) == ERROR_SUCCESS && ExtractAllTo(walk, folder);
}

bool CUnzipper::ExtractAllTo(FolderWalk& walk, const std::wstring& folder) {
  written_.clear();
  below_.clear();
  if (archive_ == nullptr || folder.empty()) return false;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive_, &global) != UNZ_OK || global.number_entry == 0) return false;
  if (unzGoToFirstFile(archive_) != UNZ_OK) return false;
  bool whole = false;
  for (;;) {
    if (!ExtractEntry(walk, folder)) break;
    // Only the end of the list is success: any other answer is a directory that cannot be
    // read further, and a package missing members must not run.
    const int next = unzGoToNextFile(archive_);
    whole = next == UNZ_END_OF_LIST_OF_FILE;
    if (next != UNZ_OK) break;
  }
  return walkTo(walk, {}) && whole;
}

bool CUnzipper::ExtractEntry(FolderWalk& walk, const std::wstring& folder) {
  if (archive_ == nullptr || folder.empty()) return false;
  EntryInfo info;
  if (!ReadEntryInfo(&info)) return false;
  if (info.isDirectory) return true;
  if (!entryNameIsSafe(info.name)) return false;

  const std::wstring name = utf8ToWide(info.name);
  std::wstring path = folder;
  if (path.back() != L'\\') path.push_back(L'\\');
  path += name;
  if (utf16Length(path) > kPathLimit) return false;
  // The file's own name, and the folders on the way to it, where "a\\b" and "a\.\b" name
  // "a\b", as a path would.
  const size_t cut = name.rfind(L'\\');
  const std::wstring leaf = cut == std::wstring::npos ? name : name.substr(cut + 1);
  if (leaf.empty() || leaf == L".") return false;
  std::vector<std::wstring> components;
  for (size_t start = 0; cut != std::wstring::npos && start <= cut;) {
    const size_t end = name.find(L'\\', start);
    const std::wstring component = name.substr(start, end - start);
    if (!component.empty() && component != L".") components.push_back(component);
    start = end + 1;
  }
  if (!walkTo(walk, components)) return false;

  std::unique_ptr<FileHandle> file;
  if (walk.openFile(leaf, GENERIC_WRITE, 0, Disposition::CreateAlways, &file) != ERROR_SUCCESS) return false;
  if (unzOpenCurrentFile(archive_) != UNZ_OK) return false;
  std::vector<char> chunk(kChunk);
  bool failed = false;
  bool runnable = false;
  uint64_t total = 0;
  for (;;) {
    const int got = unzReadCurrentFile(archive_, chunk.data(), kChunk);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    if (total == 0) runnable = runnableStart(chunk.data(), static_cast<size_t>(got));
    size_t written = 0;
    if (file->write(std::string_view(chunk.data(), static_cast<size_t>(got)), &written) != ERROR_SUCCESS ||
        written != static_cast<size_t>(got)) {
      failed = true;
      break;
    }
    total += static_cast<uint64_t>(got);
  }
  // Closing the entry is where minizip compares the CRC; a deflate stream that ends early
  // skips that comparison, so the size read is checked against the directory's as well.
  if (unzCloseCurrentFile(archive_) != UNZ_OK || total != info.uncompressedSize) failed = true;
  if (failed) return false;
  if (runnable) ::fchmod(file->descriptor(), 0755);
  struct timespec lastWrite {};
  // The archive's times are a courtesy to the reader of the folder; a file that cannot take
  // them is unpacked all the same.
  if (localDosTime(info.dosDate, info.dosTime, &lastWrite)) static_cast<void>(file->setTimes(lastWrite, lastWrite));
  FileId id;
  if (file->fileId(&id) != ERROR_SUCCESS) return false;
  components.push_back(leaf);
  std::wstring key;
  for (const std::wstring& component : components) key += (key.empty() ? L"" : L"\\") + component;
  written_[key] = id;
  return true;
}

CBufferUnzipper::CBufferUnzipper(const void* buffer, uint64_t size) { AttachBuffer(buffer, size); }

bool CBufferUnzipper::AttachBuffer(const void* buffer, uint64_t size) {
  if (archive_ != nullptr) {
    unzClose(archive_);
    archive_ = nullptr;
  }
  if (buffer == nullptr) return false;
  stream_ = BufferStream{static_cast<const unsigned char*>(buffer), size, 0};
  zlib_filefunc_def functions{};
  functions.zopen_file = BufferOpen;
  functions.zread_file = BufferRead;
  functions.zwrite_file = BufferWrite;
  functions.ztell_file = BufferTell;
  functions.zseek_file = BufferSeek;
  functions.zclose_file = BufferClose;
  functions.zerror_file = BufferError;
  functions.opaque = &stream_;
  archive_ = unzOpen2("", &functions);
  return archive_ != nullptr;
}

voidpf BufferOpen(voidpf opaque, const char* /*filename*/, int /*mode*/) { return opaque; }

uLong BufferRead(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
  BufferStream* record = streamOf(stream);
  if (record == nullptr || record->buffer == nullptr) return 0;
  const uint64_t count = std::min<uint64_t>(size, record->size - record->position);
  std::memcpy(buffer, record->buffer + record->position, count);
  record->position += count;
  return static_cast<uLong>(count);
}

uLong BufferWrite(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buffer*/, uLong /*size*/) {
  // The buffer is a locked resource, read-only memory: nothing may be written into it.
  return 0;
}

long BufferTell(voidpf /*opaque*/, voidpf stream) {
  const BufferStream* record = streamOf(stream);
  return record == nullptr ? -1 : static_cast<long>(record->position);
}

long BufferSeek(voidpf /*opaque*/, voidpf stream, uLong offset, int origin) {
  BufferStream* record = streamOf(stream);
  if (record == nullptr) return -1;
  uint64_t position = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      position = std::min<uint64_t>(offset, record->size);
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      position = offset > record->size - record->position ? record->size : record->position + offset;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      position = offset > record->size ? 0 : record->size - offset;
      break;
    default:
      return -1;
  }
  record->position = position;
  return 0;
}

int BufferClose(voidpf /*opaque*/, voidpf stream) {
  if (BufferStream* record = streamOf(stream)) *record = BufferStream{};
  return 0;
}

int BufferError(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }

}  // namespace quenford
