// The clean-up task: backs up the hosts file, then removes the entries that the host-name
// patterns match and rewrites it.
#pragma once

#include "Tarnwick/Source/Header/hostFileCleanup.h"

class CleanUp : public HostFileCleanUp {
 public:
  // Returns 0 when the hosts file was backed up and rewritten; the backup's result (2, 8)
  // when no backup could be made, in which case nothing is cleaned; else the result of
  // removeFileEnteries (13, 9). `count` holds the matches found.
  int performWorkflow() override;
  // `patterns`, when not null, is an array of pointers to UTF-8 texts ended by a null
  // pointer: the texts, trimmed of blanks and tabs at both ends, replace the built-in
  // patterns; entries left empty by trimming are skipped. They are complete patterns (not
  // wrapped like the built-in ones) and are copied. Returns 0.
  int setDataForTask(void* patterns) override;
};
