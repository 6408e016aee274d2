// Log levels shared by loggers and log targets.
//
// The underlying type is fixed, so a value outside the table (35, say) passes through loggers
// and the core unchanged; the file target writes such a value as "ALL". A target writes a
// record whose level is at or above its own level.
#pragma once

namespace vesk {

enum Log_Level : int {
  TRACE = 10,
  DEBUG = 20,
  INFO = 30,
  WARN = 40,
  ERROR = 50,
  FATAL = 60,
  NONE = 70,
};

}  // namespace vesk
