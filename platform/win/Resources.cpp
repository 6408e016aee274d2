/*
 * Failures injected by tests are layered on top of the bytes and strings each subclass supplies.
 * Keys of failing resources are upper-cased, so setLoadFails and load agree whatever the case of
 * the type. CompiledResources scans the generated table linearly. FolderResources parses
 * strings.txt once, when constructed, and reads each resource file the first time it is asked for,
 * then keeps it.
 */
#include "platform/win/Resources.h"

#include <algorithm>
#include <charconv>

#include "platform/image/CaseFold.h"
#include "platform/image/MachineFs.h"
#include "platform/win/Text.h"

namespace winplat {
namespace {

// Upper-cases byte by byte with std::toupper; the result keys both failing_ and the loaded_ cache.
[[nodiscard]] std::string upperType(std::string_view type) {
  std::string upper(type);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

}  // namespace

std::optional<std::string_view> ResourceSource::load(std::string_view type, int id) const {
  // The injected failure is checked before bytes(), so a failing load never reads the resource.
  if (loadFails(type, id)) return std::nullopt;
  return bytes(type, id);
}

std::wstring ResourceSource::loadString(int id) const {
  // Only the "*" switch stops strings; a per-id entry set through setLoadFails has no effect here.
  if (allFail_) return {};
  std::optional<std::string> found = text(id);
  return found ? utf8ToWide(*found) : std::wstring();
}

void ResourceSource::setLoadFails(std::string_view type, int id, bool fails) {
  // "*" only sets a flag kept apart from failing_, so clearing it leaves per-resource failures in
  // place.
  if (type == "*") {
    allFail_ = fails;
    return;
  }
  const std::pair<std::string, int> key{upperType(type), id};
  if (fails) {
    failing_.insert(key);
  } else {
    failing_.erase(key);
  }
}

bool ResourceSource::loadFails(std::string_view type, int id) const {
  return allFail_ || failing_.count({upperType(type), id}) != 0;
}

const CompiledResource* CompiledResources::entry(std::string_view type, int id) const {
  for (std::size_t index = 0; index < table_.resourceCount; ++index) {
    const CompiledResource& resource = table_.resources[index];
    // The first entry whose id matches and whose type is equal after case folding wins.
    if (resource.id == id && machine::foldedEqual(resource.type, type)) return &resource;
  }
  return nullptr;
}

bool CompiledResources::find(std::string_view type, int id) const { return entry(type, id) != nullptr; }

std::optional<std::string_view> CompiledResources::bytes(std::string_view type, int id) const {
  const CompiledResource* resource = entry(type, id);
  if (resource == nullptr) return std::nullopt;
  return std::string_view(resource->bytes, resource->size);
}

std::optional<std::string> CompiledResources::text(int id) const {
  for (std::size_t index = 0; index < table_.stringCount; ++index) {
    // The first string with that id wins, and its text is copied.
    if (table_.strings[index].id == id) return std::string(table_.strings[index].text);
  }
  return std::nullopt;
}

FolderResources::FolderResources(std::string folder) : folder_(std::move(folder)) {
  std::optional<std::string> strings = machine::readFile(machine::joinPath(folder_, "strings.txt"));
  // A missing strings.txt gives no strings and no error. A malformed one gives no strings either,
  // because the parser clears the map, and error_ gains the file name.
  if (strings && !parseResourceStrings(*strings, &strings_, &error_)) error_ = "strings.txt " + error_;
}

bool FolderResources::find(std::string_view type, int id) const {
  // Only checks that a non-directory entry exists; bytes() can still return nullopt when reading
  // it fails.
  const std::string path = machine::joinPath(machine::joinPath(folder_, type), std::to_string(id) + ".bin");
  return machine::exists(path) && !machine::isDirectory(path);
}

std::optional<std::string_view> FolderResources::bytes(std::string_view type, int id) const {
  const std::pair<std::string, int> key{upperType(type), id};
  // A read that fails is not cached, so a later call tries again. The view returned stays valid
  // because map nodes do not move when others are added.
  auto found = loaded_.find(key);
  if (found == loaded_.end()) {
    std::optional<std::string> read =
        machine::readFile(machine::joinPath(machine::joinPath(folder_, type), std::to_string(id) + ".bin"));
    if (!read) return std::nullopt;
    found = loaded_.emplace(key, std::move(*read)).first;
  }
  return std::string_view(found->second);
}

std::optional<std::string> FolderResources::text(int id) const {
  auto found = strings_.find(id);
  if (found == strings_.end()) return std::nullopt;
  return found->second;
}

}  // namespace winplat
