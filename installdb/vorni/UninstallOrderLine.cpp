/*
 * Turns one OrderEntry into its "payload,parent" line ending in CR LF, or into nothing when an ID
 * holds a separator.
 */
#include "installdb/vorni/UninstallOrderLine.h"

#include <string_view>

namespace {

[[nodiscard]] bool fitsLine(std::string_view id) {
  // The length 4 keeps the NUL in the set.
  return id.find_first_of(std::string_view(",\r\n\0", 4)) == std::string_view::npos;
}

}  // namespace

std::optional<std::string> formatUninstallOrderLine(const OrderEntry& entry) {
  if (!fitsLine(entry.payloadID) || !fitsLine(entry.parentID)) return std::nullopt;
  return entry.payloadID + "," + entry.parentID + "\r\n";
}
