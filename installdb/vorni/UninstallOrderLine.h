// The uninstall-order line that the Windows uninstall-order tool prints for each OrderEntry
// and the console cleaner reads back: the payload ID, ",", the ID whose reference count
// decides the payload's removal, CR LF; UTF-8, nothing before or after.
#pragma once

#include <optional>
#include <string>

#include "installdb/vorni/UninstallOrder.h"

// The entry's line, or nullopt when an ID holds a byte that would break the line format
// (",", CR, LF or NUL): the reader splits on them and would drop every later line.
[[nodiscard]] std::optional<std::string> formatUninstallOrderLine(const OrderEntry& entry);
