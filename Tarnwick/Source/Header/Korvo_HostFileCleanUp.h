// The C interface of the host-file library (Tarnwick.dylib): count, clean and restore the
// hosts-file entries that redirect the maker's service host names.
//
// Callers load the library at run time and look the functions up by name. Each call creates
// one task, runs it and destroys it before returning; it takes no ownership of caller
// memory and returns nothing that needs freeing. Every function returns a HostFileResult
// (HostFileResult.h): 0 for success. No exception leaves a function: anything thrown inside
// (a caller's pattern that does not compile, exhaustion of memory) is caught, the task is
// destroyed and 99 (HostFileResult_Exception) is returned; the count is then left as it was.
// 16 (no task) also leaves the count alone; it is also the result when no machine image is
// set (MACHINE_IMAGE, platform/image/MachineImage.h), which is then said in one line on
// standard error and nothing is touched.
//
// Not safe for concurrent use: make one call at a time (the hosts file is not locked).
// Writing the hosts folder needs administrator rights.
#pragma once

#include "Tarnwick/Source/Header/TarnwickExport.h"

extern "C" {

// Backs up the hosts file to "hosts_bkup" beside it, then removes every host name that a
// built-in pattern matches and rewrites the hosts file. When `count` is not null it receives
// the number of matches counted before the removal (one per pattern and comma item, see
// hostFileCleanup.h). Results: 0, 2, 8, 9, 13, 99.
TARNWICK_EXPORT int Korvo_Tarnwick_CleanHostFile(int* count);

// The same with the caller's patterns in place of the built-in ones: `domains` is an array of
// pointers to UTF-8 regular expressions (Perl syntax, matched case-insensitively), ended by a
// null pointer; each is trimmed of blanks and tabs, and blank ones are skipped. `count` is
// required. Returns 22 without touching anything (nor setting up the log) when `domains`,
// its first entry or `count` is null.
TARNWICK_EXPORT int Korvo_Tarnwick_CleanHostFileForDomains(const char* const* domains, int* count);

// Counts the matches of the built-in patterns in the hosts file without writing anything;
// `count` (may be null) receives the number. Results: 0, 2, 6, 99.
TARNWICK_EXPORT int Korvo_Tarnwick_CleanUpRequired(int* count);

// Renames "hosts_bkup" over the hosts file, consuming the backup. Results: 0, 2 (no
// backup), 3 (the backup is a folder or a link or could not be moved; the hosts file is
// unchanged).
TARNWICK_EXPORT int Korvo_Tarnwick_RevertHostFile();
}
