/*
 * Reads the removal list from the machine image, allowing no links within the bundle, and parses
 * it; an unreadable file gives an empty node.
 */
#include "macapp/engine/ProductRemovalList.h"

#include <optional>
#include <string>

#include "platform/image/MachineFs.h"

namespace krvt {

XmlRootNode readProductRemovalList(std::string_view path, std::string_view bundlePath) {
  const std::optional<std::string> text = machine::readFile(path, machine::noFollow(std::string(bundlePath)));
  if (!text) return {};
  return XmlRootNode::parse(*text);
}

}  // namespace krvt
