/*
 * Builds zip archives with minizip. writeZip adds each ZipMember, in order, to a temporary file
 * beside the target whose name carries the process id. It renames that file over the target only
 * when every member and the final close succeed, and removes it otherwise. zipBytes runs writeZip
 * on a fresh mkstemp file and returns that file's contents.
 */
#include "tools/ZipWriter.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zipwriter {
namespace {

// A DOS date packs the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980 in
// the bits above. Day 1 and month 1 give this value in the high half, with the time left at zero.
constexpr uint32_t kFirstDosDay = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00

bool addMember(zipFile archive, const ZipMember& member, std::string* error) {
  zip_fileinfo info{};
  info.dosDate = member.dosDateTime == 0 ? kFirstDosDay : member.dosDateTime;
  // Method 0 means the bytes are stored, and the level passed with it is then 0 as well.
  const int method = member.deflate ? Z_DEFLATED : 0;
  if (zipOpenNewFileInZip(archive, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                          member.deflate ? member.level : 0) != ZIP_OK) {
    *error = "cannot add " + member.name;
    return false;
  }
  // minizip takes at most 4 GiB less one at a time.
  size_t at = 0;
  while (at < member.bytes.size()) {
    // Pieces are capped at 1 GiB, well under what the unsigned length argument holds. For example,
    // 2.5 GiB is written in pieces of 1, 1 and 0.5 GiB.
    const size_t piece = std::min<size_t>(member.bytes.size() - at, 1u << 30);
    if (zipWriteInFileInZip(archive, member.bytes.data() + at, static_cast<unsigned>(piece)) != ZIP_OK) {
      *error = "cannot write " + member.name;
      // The entry is closed even after a failed write so that zipClose can still finish the
      // archive. Its result is ignored because the error is already set.
      zipCloseFileInZip(archive);
      return false;
    }
    at += piece;
  }
  if (zipCloseFileInZip(archive) != ZIP_OK) {
    *error = "cannot close " + member.name;
    return false;
  }
  return true;
}

}  // namespace

bool writeZip(const std::string& hostPath, const std::vector<ZipMember>& members, std::string* error) {
  // The pid suffix keeps two processes that write the same target from sharing one temporary file.
  const std::string temporary = hostPath + ".tmp." + std::to_string(::getpid());
  zipFile archive = zipOpen64(temporary.c_str(), APPEND_STATUS_CREATE);
  if (archive == nullptr) {
    *error = "cannot create " + temporary;
    return false;
  }
  bool whole = true;
  for (const ZipMember& member : members) {
    if (!addMember(archive, member, error)) {
      whole = false;
      break;
    }
  }
  // zipClose runs even after a failed member so the handle is released. Its error is recorded only
  // when nothing failed before, which keeps the first reason.
  if (zipClose(archive, nullptr) != ZIP_OK && whole) {
    *error = "cannot finish " + temporary;
    whole = false;
  }
  if (whole && std::rename(temporary.c_str(), hostPath.c_str()) != 0) {
    *error = "cannot rename " + temporary + " to " + hostPath;
    whole = false;
  }
  if (!whole) std::remove(temporary.c_str());
  return whole;
}

std::string zipBytes(const std::vector<ZipMember>& members) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/zipwriter.XXXXXX";
  // mkstemp fills in the XXXXXX in place, so the pattern now holds the real file name. The
  // descriptor is closed at once because writeZip opens and renames by path.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("zipBytes: cannot make a temporary file");
  ::close(fd);
  std::string error;
  if (!writeZip(pattern, members, &error)) {
    // writeZip has already removed its own temporary file, but the mkstemp file still has to go.
    std::remove(pattern.c_str());
    throw std::runtime_error("zipBytes: " + error);
  }
  std::ifstream in(pattern, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::remove(pattern.c_str());
  return bytes.str();
}

}  // namespace zipwriter
