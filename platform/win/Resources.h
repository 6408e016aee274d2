// Resources of a program's own executable: typed byte resources ("BINARY" 101, ...) and its
// string table.
//
// Two forms stand for them:
//   - CompiledResources: the table that the build step of tools/ (korvo_add_resources)
//     compiles into the program from files and a strings file;
//   - FolderResources: a folder in the machine image for tests, holding "<TYPE>/<id>.bin" and
//     "strings.txt".
// Strings files: UTF-8, one "<id>=<text>" a line, ids 0 to 65535, "\n", "\t" and "\\" in the
// text for a line break, a tab and a backslash; blank lines and lines starting with "#" are
// skipped.
//
// Finding a resource and loading it are separate steps, as on Windows: a test can make the
// load of a resource that exists fail (setLoadFails), which the launcher must survive.
//
// Thread safety: the const functions may be called from any thread; setLoadFails must not
// run concurrently with them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace winplat {

class ResourceSource {
 public:
  virtual ~ResourceSource() = default;

  // True when the resource of `type` and `id` exists (types compare without regard to case).
  [[nodiscard]] virtual bool find(std::string_view type, int id) const = 0;
  // Its bytes, valid as long as this source; nullopt when it does not exist or its load was
  // made to fail.
  [[nodiscard]] std::optional<std::string_view> load(std::string_view type, int id) const;
  // The string of `id`; empty when there is none or string loads were made to fail.
  [[nodiscard]] std::wstring loadString(int id) const;

  // Makes loading resource (type, id) fail, or succeed again; with `type` "*" every resource
  // and every string.
  void setLoadFails(std::string_view type, int id, bool fails);

 protected:
  [[nodiscard]] virtual std::optional<std::string_view> bytes(std::string_view type, int id) const = 0;
  [[nodiscard]] virtual std::optional<std::string> text(int id) const = 0;

 private:
  [[nodiscard]] bool loadFails(std::string_view type, int id) const;
  std::set<std::pair<std::string, int>> failing_;
  bool allFail_ = false;
};

// The table the build step generates.
struct CompiledResource {
  const char* type;
  int id;
  const char* bytes;
  std::size_t size;
};
struct CompiledString {
  int id;
  const char* text;  // UTF-8
};
struct CompiledTable {
  const CompiledResource* resources;
  std::size_t resourceCount;
  const CompiledString* strings;
  std::size_t stringCount;
};

class CompiledResources : public ResourceSource {
 public:
  explicit CompiledResources(const CompiledTable& table) : table_(table) {}
  [[nodiscard]] bool find(std::string_view type, int id) const override;

 protected:
  [[nodiscard]] std::optional<std::string_view> bytes(std::string_view type, int id) const override;
  [[nodiscard]] std::optional<std::string> text(int id) const override;

 private:
  [[nodiscard]] const CompiledResource* entry(std::string_view type, int id) const;
  const CompiledTable& table_;
};

class FolderResources : public ResourceSource {
 public:
  // Reads the folder (a machine path) now. A strings file that is malformed leaves the
  // source without strings and says why in error().
  explicit FolderResources(std::string folder);
  [[nodiscard]] bool find(std::string_view type, int id) const override;
  [[nodiscard]] const std::string& error() const { return error_; }

 protected:
  [[nodiscard]] std::optional<std::string_view> bytes(std::string_view type, int id) const override;
  [[nodiscard]] std::optional<std::string> text(int id) const override;

 private:
  std::string folder_;
  mutable std::map<std::pair<std::string, int>, std::string> loaded_;
  std::map<int, std::string> strings_;
  std::string error_;
};

// Parses a strings file. On success returns true with the strings in *out; on failure
// returns false with "line <n>: <what>" in *error (a malformed line, an id out of range, an
// id given twice, a zero byte).
[[nodiscard]] bool parseResourceStrings(std::string_view text, std::map<int, std::string>* out, std::string* error);

}  // namespace winplat
