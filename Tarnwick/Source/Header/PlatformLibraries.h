// The logging and utility libraries of the build at hand: the host-file library is built
// for macOS with the POSIX builds and as Tarnwick.dll with the Windows builds, whose classes
// carry the same names inside inline namespaces of their own.
#pragma once

#ifdef KORVO_WINDOWS_BUILD
#include "logging/win/Logger.h"
#include "utils/win/StringUtils.h"
#else
#include "logging/Logger.h"
#include "utils/StringUtils.h"
#endif
