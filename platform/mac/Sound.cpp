/*
 * Beeps by writing a "beep" journal entry, and only when an image is set.
 */
#include "platform/mac/Sound.h"

#include "platform/image/Journal.h"
#include "platform/image/MachineImage.h"

namespace macplat {

bool beep() { return machine::imageRoot() && machine::journal("beep", ""); }

}  // namespace macplat
