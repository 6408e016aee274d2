// The restore task: puts the hosts file's backup "hosts_bkup" back in place of the hosts
// file. The backup is consumed: a second restore without a clean-up in between finds none.
#pragma once

#include "Tarnwick/Source/Header/Task.h"

class RevertHostFile : public Task {
 public:
  // Returns 0 when the backup replaced the hosts file; 2 when there is no backup; 3 when
  // the backup is a folder or a link or could not be moved, in which case the hosts file and
  // the backup are both as they were (the backup is renamed over the hosts file in one step,
  // so there is never a moment without a hosts file); 15 when a path cannot be composed.
  int performWorkflow() override;
};
