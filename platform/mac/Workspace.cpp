/*
 * Launches by requiring an image and something at the path, then journalling a "launch" entry with
 * that path.
 */
#include "platform/mac/Workspace.h"

#include "platform/image/Journal.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"

namespace macplat {

bool launchApplication(std::string_view machinePath) {
  if (!machine::imageRoot() || !machine::exists(machinePath)) return false;
  return machine::journal("launch", machinePath);
}

}  // namespace macplat
