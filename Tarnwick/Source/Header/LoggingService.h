// The host-file library's own log, "hostFileClean.log" in the console user's log folder,
// written through the logging library (vesk) with one file target and one logger.
//
// The set-up runs once per load of the library, from the first task. The application loads
// the library for one call and unloads it again; when the library is unmapped its target
// leaves the logging core and gives up its share of the log file's cross-process lock, which
// would otherwise stay counted in the system's semaphore set forever, one share per load.
//
// Single-threaded, like the rest of the library: callers make one exported call at a time.
#pragma once

#include "Tarnwick/Source/Header/TarnwickExport.h"
#include "logging/LogLevel.h"
#include "Tarnwick/Source/Header/PlatformLibraries.h"

// The shape of the library's log hook: level, module, two texts that are ignored, detail
// (the record's error text), printf format and its arguments; returns 0.
using HostFileLogMessageFn = int (*)(int level, const char* module, const char* ignored1,
                                     const char* ignored2, const char* detail,
                                     const char* format, ...);

extern "C" {
// "HostFileCleanUp": the identifier of the library's log target, the domain of its logger and
// the category of its records.
extern TARNWICK_EXPORT const char* const kModuleName;
// The library's log hook: null until the log is set up, then logMessage.
extern TARNWICK_EXPORT HostFileLogMessageFn kLogMessageFnPtr;
// The library's logger: null until the log is set up. Owned by the library.
extern TARNWICK_EXPORT vesk::Logger* HostFileCleanUpLog;
}

// The log file's name; the file lies in the console user's log folder.
inline constexpr const char* kHostFileLogName = "hostFileClean.log";

// Sets up the library's log when it is not set up yet: a file target for "hostFileClean.log"
// at TRACE registered under kModuleName, the logger, the hook, and the record
// "Host File Clean Up initialized.". When the log file cannot be had (no console user, a
// link or a foreign file where the log should be) the set-up is reported once on standard
// error and the library's records are dropped. Throws std::bad_alloc.
void InitializeLogger();

// Takes the library's log down as unloading the library does: the target leaves the logging
// core, the logger goes, and the hook and HostFileCleanUpLog are null again, so that the next
// task sets the log up afresh, in the machine image and for the console user of that time.
// For a process that links the library's units and runs tasks on more than one machine, as
// tests do; the macOS build defines it.
void ResetLogger();

// Logs `format` with its arguments on HostFileCleanUpLog at `level`, with `detail` as the
// record's error text and `module` as its category; does nothing while HostFileCleanUpLog is
// null. Returns 0.
int logMessage(int level, const char* module, const char* ignored1, const char* ignored2,
               const char* detail, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// The library's own messages: `message` through kLogMessageFnPtr (when set) with the module
// kModuleName and an empty detail. The message is passed as an argument, never as a format.
void logHostFileMessage(vesk::Log_Level level, const char* message);
