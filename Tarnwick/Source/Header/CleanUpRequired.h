// The count task: counts the matches between the host-name patterns and the hosts file's
// entries without writing anything.
#pragma once

#include "Tarnwick/Source/Header/hostFileCleanup.h"

class CleanUpRequired : public HostFileCleanUp {
 public:
  // Returns 0, 2 (no hosts file), 6 (it cannot be opened or read) or 15 (the path cannot be
  // composed); `count` holds the number of matches. No backup is made.
  int performWorkflow() override;
};
