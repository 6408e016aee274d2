// XML property lists (dict, array, string, integer, real, true/false, date, data), read with
// pugixml with no entity expansion and no external loading.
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

  const std::string* asString() const { return std::get_if<std::string>(&value); }
  const PlistDict* asDict() const { return std::get_if<PlistDict>(&value); }
  const PlistArray* asArray() const { return std::get_if<PlistArray>(&value); }
};

// The top-level value of an XML property list, or nullopt when the text is not one.
std::optional<PlistValue> parsePropertyList(std::string_view xmlText);

// Reads and parses a property list at a machine path.
std::optional<PlistValue> readPropertyList(std::string_view machinePath);

}  // namespace macplat
