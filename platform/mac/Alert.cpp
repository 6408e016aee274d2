#include "platform/mac/Alert.h"

#include <string>

#include "platform/image/Journal.h"
#include "platform/image/MachineImage.h"

namespace macplat {

bool runModalAlert(std::string_view message, std::string_view informativeText) {
  if (!machine::imageRoot()) return false;
  std::string detail(message);
  detail += '\n';
  detail += informativeText;
  return machine::journal("alert", detail);
}

}  // namespace macplat
