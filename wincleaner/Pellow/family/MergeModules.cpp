/*
 * Walks the folders of an installation medium and picks the runtime merge-module entries. For each
 * one, it reads the product code from that entry's package. Only a code in braced GUID form is
 * handed to MsiZap; a package with no code, or with any other kind of code, is logged as a warning
 * and skipped. isMergeModuleEntry decides which entries count, and MSIGetProductCode converts
 * between UTF-8 and wide text around GetMSIProperty.
 */
#include "wincleaner/Pellow/family/MergeModules.h"

#include <string_view>

#include "platform/win/Text.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Validation.h"
#include "wincleaner/Pellow/family/Cobbet.h"
#include "wincleaner/Pellow/family/FamilyFiles.h"

namespace pellow {
namespace {

// Accepts "ph" exactly, or a name whose first twelve characters equal "Microsoft_VC" in any case.
// For example "microsoft_vc140_crt" matches, while "Microsoft" and "php" do not.
bool isMergeModuleEntry(std::string_view name) {
  constexpr std::string_view kRuntimePrefix = "Microsoft_VC";
  return name == "ph" || (name.size() >= kRuntimePrefix.size() &&
                          winplat::equalNoCase(winplat::utf8ToWide(name.substr(0, kRuntimePrefix.size())),
                                               winplat::utf8ToWide(kRuntimePrefix)));
}

}  // namespace

std::string MSIGetProductCode(const std::string& packagePath) {
  return winplat::wideToUtf8(GetMSIProperty(winplat::utf8ToWide(packagePath), L"ProductCode"));
}

void RemoveMergeModules(RunState& state, const std::string& mediaFolder) {
  message(state, lookup(state, Msg::INFO_REMOVING_MERGE_MODULES), true);
  // A media folder that cannot be listed offers no module to remove.
  for (const FolderEntry& entry : folderEntries(mediaFolder).value_or(std::vector<FolderEntry>())) {
    // The package sits at <medium>\E\E.msi, so entry "ph" gives mediaFolder\ph\ph.msi. The name
    // test comes first, so other entries never cost a file lookup.
    const std::string package = mediaFolder + "\\" + entry.name + "\\" + entry.name + ".msi";
    if (!isMergeModuleEntry(entry.name) || !pathExists(package)) continue;
    const std::string code = MSIGetProductCode(package);
    if (code.empty()) {
      state.log.write("Merge module " + entry.name + " skipped: its package gives no product code", Kind::Warning);
      continue;
    }
    // The code comes from the medium itself, so only the braced GUID form may reach the
    // registration remover.
    if (!isBracedGuid(code)) {
      state.log.write("Merge module " + entry.name + " skipped: its product code is not a braced GUID: " + code,
                      Kind::Warning);
      continue;
    }
    message(state, fillIn(lookup(state, Msg::INFO_REMOVING_MERGE_MODULE), {code, entry.name}), true);
    MsiZap(state, code);
  }
  message(state, lookup(state, Msg::INFO_REMOVED_MERGE_MODULES), true);
}

}  // namespace pellow
