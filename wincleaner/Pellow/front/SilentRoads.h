// The silent roads of the command line: "--removeAll" (a whole group of products) and
// "--cleanupXML" (the products a cleanup list names). Both end by showing and logging
// "\nExit Code: 0" when no error was logged; the program's start ends the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/front/CommandLine.h"
#include "wincleaner/Pellow/front/Generations.h"

namespace pellow {

// The "--removeAll" value upper-cased, with blanks and quotes removed at both ends, when it is
// one of the accepted values; nullopt otherwise.
std::optional<std::string> normaliseRemoveAllValue(std::string_view value);

// "--removeAll" with `value`: returns false, doing nothing, when the value is not accepted (a
// parser error for the caller). Otherwise takes the database backups and, when every existing
// database was copied, runs the value's steps under one guard (a failure logs the error "Error
// in clean all, Ex: <what>" and skips the rest), then the plug-in player's removal when
// `secondOption` is "--removeQP" with "1"; a failed backup removes nothing. Returns true.
bool runRemoveAll(RunState& state, const std::string& value, const std::optional<ParsedOption>& secondOption,
                  const Generations& generations);

// "--cleanupXML" with the list at the Windows path `file`. Throws std::runtime_error (the run's
// unexpected error) when the list is missing ("Cleanup XML: <file> does not exist."), cannot be
// read or parsed ("Error parsing XML. Ex: <why>"), or its "eulaAccepted" is not "1" ("EULA has
// not been accepted, cannot continue."). Otherwise resolves the listed products' codes and
// sessions, takes the backups once before the first suite with products (nothing is removed
// when they fail), removes the products and, when "removeGlimraPlayer" is "1", the plug-in
// player.
void runCleanupXml(RunState& state, const std::string& file, const Generations& generations);

}  // namespace pellow
