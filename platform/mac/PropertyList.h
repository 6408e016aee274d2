// XML property lists (dict, array, string, integer, real, true/false, date, data), read with
// pugixml with no entity expansion and no external loading.
//
// The document type is skipped and never loaded; entities a document declares in it are never
// expanded, and a reference to one makes the document malformed. Only the predefined
// entities and character references are decoded. A date is kept as its text and data as its
// decoded bytes, both as strings. A dict with a key twice, text between elements, or nesting
// deeper than 256 levels is malformed. Binary property lists are not read.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace macplat {

struct PlistValue;
using PlistDict = std::map<std::string, PlistValue>;
using PlistArray = std::vector<PlistValue>;

struct PlistValue {
  std::variant<std::string, std::int64_t, double, bool, PlistArray, PlistDict> value;

  [[nodiscard]] const std::string* asString() const { return std::get_if<std::string>(&value); }
  [[nodiscard]] const PlistDict* asDict() const { return std::get_if<PlistDict>(&value); }
  [[nodiscard]] const PlistArray* asArray() const { return std::get_if<PlistArray>(&value); }
};

// The top-level value of an XML property list. When the text is not one, returns nullopt and
// stores what is wrong in *error (when given).
[[nodiscard]] std::optional<PlistValue> parsePropertyList(std::string_view xmlText, std::string* error = nullptr);

// Reads and parses a property list at a machine path. On failure returns nullopt and stores
// the path and the reason in *error (when given).
[[nodiscard]] std::optional<PlistValue> readPropertyList(std::string_view machinePath,
                                                         std::string* error = nullptr);

}  // namespace macplat
