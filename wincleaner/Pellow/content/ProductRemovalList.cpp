/*
 * Converts the Windows path to the machine image's path, reads the file there and parses it; a
 * failed conversion (nonzero status), read or parse gives nullptr.
 */
#include "wincleaner/Pellow/content/ProductRemovalList.h"

#include <optional>

#include "platform/image/MachineFs.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"

namespace pellow {

std::unique_ptr<ProductRemovalList> readProductRemovalList(const std::string& windowsPath) {
  std::string machinePath;
  if (winplat::toMachinePath(winplat::utf8ToWide(windowsPath), &machinePath) != 0) return nullptr;
  const std::optional<std::string> text = machine::readFile(machinePath);
  if (!text) return nullptr;
  return ProductRemovalList::parse(*text);
}

}  // namespace pellow
