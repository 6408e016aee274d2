// Reading files as text or bytes.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/MachineFs.h"
#include "platform/image/UniqueFd.h"
#include "utils/FileUtils.h"
#include "utils/Utf8.h"

namespace VESKUtils {
namespace {

// UTF-16 in the byte order of its byte-order mark (which is dropped); big-endian without
// one, as the platform reads UTF-16 text. Unpaired surrogates and an odd length fail.
std::optional<std::string> utf16ToUtf8(std::string_view bytes) {
  const char* encoding = "UTF-16BE";
  if (bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFF && second == 0xFE) {
      encoding = "UTF-16LE";
      bytes.remove_prefix(2);
    } else if (first == 0xFE && second == 0xFF) {
      bytes.remove_prefix(2);
    }
  }
  iconv_t converter = ::iconv_open("UTF-8", encoding);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Every UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair, two units, four).
  std::string text(bytes.size() / 2 * 3 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* out = text.data();
  size_t outLeft = text.size();
  const size_t converted = ::iconv(converter, &in, &inLeft, &out, &outLeft);
  ::iconv_close(converter);
  if (converted == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  text.resize(text.size() - outLeft);
  return text;
}

}  // namespace

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, std::string& text, void*) {
  // Only a regular file has text: opening a pipe that a user left at the path would hold a
  // root caller until someone writes to it.
  struct stat status {};
  if (machine::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::optional<std::string> bytes = machine::readFile(path);
  if (!bytes) return false;
  if (isValidUtf8(*bytes)) {
    text = std::move(*bytes);
    return true;
  }
  std::optional<std::string> decoded = utf16ToUtf8(*bytes);
  if (!decoded) return false;
  text = std::move(*decoded);
  return true;
}

bool FileUtils::LoadContentOfFileAtPath(const std::string& path, size_t maxBytes,
                                        std::vector<unsigned char>& bytes, void*) {
  bytes.clear();
  const machine::UniqueFd file(machine::open(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  const off_t size = ::lseek(file.get(), 0, SEEK_END);
  if (size < 0 || ::lseek(file.get(), 0, SEEK_SET) != 0) return false;
  const size_t wanted = static_cast<size_t>(size) < maxBytes ? static_cast<size_t>(size) : maxBytes;
  bytes.resize(wanted);
  size_t filled = 0;
  while (filled < wanted) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, wanted - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return false;
    }
    if (got == 0) break;  // the file shrank meanwhile: keep what is there
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return true;
}

}  // namespace VESKUtils
