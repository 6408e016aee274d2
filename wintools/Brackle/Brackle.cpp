#include "wintools/Brackle/Brackle.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "installdb/vorni/UninstallOrder.h"
#include "installdb/vorni/UninstallOrderLine.h"
#include "installdb/vorni/VorniFiles.h"
#include "installdb/vorni/VorniStatus.h"
#include "platform/io/WriteAll.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/win/Console.h"
#include "platform/win/Text.h"

namespace brackle {
namespace {

// The lines go out as the bytes they are: the console cleaner splits on CR LF, so no
// text-mode translation or code-page decoding may touch them.
bool writeBytes(std::string_view bytes) { return fdio::writeAll(STDOUT_FILENO, bytes); }

// Whether one of the two databases the order reads is not there at all. The store answers
// "not open" alike for a missing file, for something else at its path (a folder, a pipe) and
// for a path it may not take (a link on the way): only the first is "no database".
bool aDatabaseIsMissing() {
  std::string folder;
  if (!vorniDatabaseFolder(folder)) return false;
  for (const char* name : {"Media_db.db", "pdb.db"}) {
    std::string path;
    std::string cause;
    if (vorniPathAppend(folder, name, path) &&
        machine::databaseFileAt(path, vorniResolveRules(), &cause) == machine::DatabaseUse::Missing) {
      return true;
    }
  }
  return false;
}

// An empty order with one of these is a valid answer: no such product, or no database.
bool orderComplete(int status) {
  return status == kVorniOK || status == kVorniNotFound || (status == kVorniNotOpen && aDatabaseIsMissing());
}

}  // namespace

int run(const std::vector<std::wstring>& arguments) {
  // The two messages are for a person; the exit code is the answer, and it is not 0 whether
  // the message could be written or not.
  if (arguments.empty()) {
    (void)winplat::writeConsoleWide(L"Please provide korvocode and filename");
    return kExitMissingArgument;
  }
  std::string code;
  if (winplat::wideToCodePage(winplat::CP_ACP, arguments[0], kMaxCodeBytes, &code) != 0) {
    (void)winplat::writeConsoleWide(L"Invalid korvocode provided");
    return kExitInvalidCode;
  }
  UninstallOrderBuilder builder(code, VorniFlavour::Windows, true);
  std::vector<OrderEntry> order;
  // The computation always returns true; whether the order is whole is the builder's status,
  // read next, and an order that is not whole is never printed.
  (void)builder.computeOrder(order);
  if (!orderComplete(builder.status())) return builder.status();
  std::string lines;
  for (const OrderEntry& entry : order) {
    // An ID holding the line format's separators would split into wrong pairs.
    if (const std::optional<std::string> line = formatUninstallOrderLine(entry)) lines += *line;
  }
  // A shorter order than the one computed would read as a complete one.
  if (!writeBytes(lines)) return kExitOrderNotWritten;
  return 0;
}

}  // namespace brackle
