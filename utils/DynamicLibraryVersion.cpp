// The version of a dynamic library, read from the property list that the linker embeds in
// its "__TEXT" segment. Only the 32-bit Mach-O layout is read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "logging/LogLevel.h"
#include "platform/image/MachineFs.h"
#include "platform/image/UniqueFd.h"
#include "platform/mac/PropertyList.h"
#include "utils/FileUtils.h"
#include "utils/UtilsLog.h"

namespace VESKUtils {
namespace {

constexpr const char* kCategory = "FileUtils";

// Mach-O, 32-bit, in the reader's byte order.
constexpr std::uint32_t kMagic32 = 0xFEEDFACE;
constexpr size_t kHeaderSize = 28;           // magic, cpu type and subtype, file type, ncmds,
constexpr size_t kCommandCountOffset = 16;   // sizeofcmds, flags
constexpr size_t kCommandsSizeOffset = 20;
constexpr size_t kLoadCommandSize = 8;       // cmd, cmdsize
constexpr std::uint32_t kSegmentCommand = 1;
constexpr size_t kSegmentCommandSize = 56;
constexpr size_t kSegmentNameOffset = 8;
constexpr size_t kSectionCountOffset = 48;
constexpr size_t kSectionSize = 68;
constexpr size_t kSectionDataSizeOffset = 36;
constexpr size_t kSectionDataOffsetOffset = 40;
constexpr size_t kNameFieldSize = 16;

std::uint32_t read32(std::string_view file, size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// Names are 16-byte fields, NUL-padded but not terminated when they fill the field.
bool nameIs(std::string_view file, size_t offset, std::string_view name) {
  const std::string_view field = file.substr(offset, kNameFieldSize);
  return field.substr(0, field.find('\0')) == name;
}

// The bytes of the "__info_plist" section of the first "__TEXT" segment that has one.
// Every count, size and offset is checked against the file: a damaged or hostile library
// fails here instead of sending the reader outside the mapping or round in circles.
std::optional<std::string_view> infoPlistSection(std::string_view file) {
  if (file.size() < kHeaderSize || read32(file, 0) != kMagic32) return std::nullopt;
  const std::uint32_t commandCount = read32(file, kCommandCountOffset);
  const std::uint32_t commandsSize = read32(file, kCommandsSizeOffset);
  if (commandsSize > file.size() - kHeaderSize) return std::nullopt;
  const size_t commandsEnd = kHeaderSize + commandsSize;
  size_t offset = kHeaderSize;
  for (std::uint32_t i = 0; i < commandCount; ++i) {
    if (commandsEnd - offset < kLoadCommandSize) return std::nullopt;
    const std::uint32_t command = read32(file, offset);
    const std::uint32_t commandSize = read32(file, offset + 4);
    if (commandSize < kLoadCommandSize || commandSize > commandsEnd - offset) return std::nullopt;
    if (command == kSegmentCommand && commandSize >= kSegmentCommandSize &&
        nameIs(file, offset + kSegmentNameOffset, "__TEXT")) {
      const std::uint32_t sectionCount = read32(file, offset + kSectionCountOffset);
      if (sectionCount > (commandSize - kSegmentCommandSize) / kSectionSize) return std::nullopt;
      for (std::uint32_t s = 0; s < sectionCount; ++s) {
        const size_t section = offset + kSegmentCommandSize + s * kSectionSize;
        if (!nameIs(file, section, "__info_plist")) continue;
        const std::uint32_t dataSize = read32(file, section + kSectionDataSizeOffset);
        const std::uint32_t dataOffset = read32(file, section + kSectionDataOffsetOffset);
        if (dataOffset > file.size() || dataSize > file.size() - dataOffset) return std::nullopt;
        const std::string_view data = file.substr(dataOffset, dataSize);
        return data.substr(0, data.find('\0'));  // the section is padded with NULs
      }
    }
    offset += commandSize;
  }
  return std::nullopt;
}

std::optional<std::string> bundleVersion(std::string_view propertyList) {
  const std::optional<macplat::PlistValue> parsed = macplat::parsePropertyList(propertyList);
  if (!parsed || parsed->asDict() == nullptr) return std::nullopt;
  const auto found = parsed->asDict()->find("CFBundleVersion");
  if (found == parsed->asDict()->end() || found->second.asString() == nullptr) return std::nullopt;
  return *found->second.asString();
}

class ReadOnlyMapping {
 public:
  ReadOnlyMapping(int descriptor, size_t size)
      : size_(size), address_(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0)) {}
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  ~ReadOnlyMapping() {
    if (valid()) ::munmap(address_, size_);
  }
  bool valid() const { return address_ != MAP_FAILED; }
  std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

 private:
  size_t size_;
  void* address_;
};

}  // namespace

bool FileUtils::GetDynamicLibraryVersion(const std::string& path,
                                         StringUtils::PackageVersion& version, void* logger) {
  const machine::UniqueFd file(machine::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                      "Error Failed open the dylib %s while getting its version", path.c_str());
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                      "Error Failed to fstat file '%s' while getting its version", path.c_str());
    return false;
  }
  // An empty file cannot be mapped and fails here.
  const ReadOnlyMapping mapping(file.get(), static_cast<size_t>(status.st_size));
  if (!mapping.valid()) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                      "Error Failed map the dylib %s while getting its version", path.c_str());
    return false;
  }
  const std::optional<std::string_view> section = infoPlistSection(mapping.bytes());
  const std::optional<std::string> found = section ? bundleVersion(*section) : std::nullopt;
  if (!found) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                      "Error Failed to get the dylib %s  version", path.c_str());
    return false;
  }
  StringUtils::GetPackageVersionFromPackageVersionString(*found, version);
  logGenericMessage(asLogger(logger), vesk::INFO, kCategory, "",
                    "Version for the dylib %s successfully obtained", path.c_str());
  return true;
}

}  // namespace VESKUtils
