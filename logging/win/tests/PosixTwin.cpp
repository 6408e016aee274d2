/*
 * Returns the POSIX core's address, compiled seeing only POSIX headers.
 */
#include "logging/win/tests/PosixTwin.h"

#include "logging/LoggingCore.h"

namespace vesk_twins_test {

const void* posixLoggingCore() { return vesk::LoggingCore::getInstance(); }

}  // namespace vesk_twins_test
