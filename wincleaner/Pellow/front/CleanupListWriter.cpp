#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "formats/cleanup_list/CleanupListWriter.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Files.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/front/CleanupList.h"

namespace pellow {
namespace {

// The order in which suites appear both in the log and in the written list; a group whose key is
// missing here is never written.
constexpr std::string_view kWriteOrder[] = {"LS3", "LS4", "LS5", "LS6", "YAV", "Skyvault", "KorvoIdCredentials"};

void append(std::vector<ListedProduct>& to, const std::vector<ListedProduct>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

void collectOldestGeneration(RunState& state, const Generations& generations, CleanupGroups& groups) {
  state.log.write(":: Start :: Iterating VORN");
  long long sessions = 0;
  // A missing vorn.db, a failing query or a count stoll cannot read leaves sessions at 0, so the
  // run only logs that no LS3/LS4 product was found.
  if (state.vorn) {
    try {
      const std::optional<DbRow> count = state.vorn->firstRow("SELECT COUNT(collectionPayloadID) FROM zelp_collection");
      if (count && !count->empty()) sessions = std::stoll(count->front());
    } catch (const std::exception& error) {
      state.log.write(std::string("Ex: ") + error.what(), Kind::Warning);
    }
  }
  // sessions can only be above 0 when state.vorn was non-null at the count, so the dereference
  // below relies on that.
  if (sessions > 0) {
    for (const DbRow& session :
         state.vorn->allRows("SELECT collectionPayloadID, collectionID FROM zelp_collection")) {
      const std::string& driver = session.at(0);
      const std::string& collection = session.at(1);
      state.log.write("[Coll ID: " + collection + "]");
      std::string setupVersion = "0.0";
      std::string name;
      try {
        const std::optional<DbRow> payload =
            state.vorn->firstRow("SELECT productName, version FROM zelp_payload WHERE payloadID=?", {driver});
        if (payload) {
          name = payload->at(0);
          // One entry is added for each setupVersion row: a session with no such row adds nothing
          // (it is still logged as "0.0"), and one with two rows lands in the groups twice.
          for (const DbRow& setup : state.vorn->allRows(
                   "SELECT value FROM collection_data WHERE collectionID=? AND key='setupVersion'", {collection})) {
            setupVersion = setup.at(0);
            // getSuite picks the group from the version, so "2.1" goes to LS4 and "1.5" to LS3.
            groups[generations.getSuite(setupVersion)].push_back({driver, payload->at(0), payload->at(1)});
          }
        }
      } catch (const std::exception& error) {
        // An error stops only this session; the loop goes on with the next row.
        state.log.write(std::string("Err: ") + error.what(), Kind::Warning);
      }
      state.log.write("ZC: " + driver + " Setup: " + setupVersion + " Name: " + name);
    }
  } else {
    state.log.write("No LS3/LS4 product found installed on machine", Kind::Info);
  }
  state.log.write(":: End :: Iterating VORN");
}

// The folder is the administrator's choice and may be one a user can write: the list is
// written beside itself and renamed over "cleanup.xml", and a folder or a link planted at that
// name is refused rather than replaced.
void writeReplacing(const std::string& path, const std::string& bytes) {
  uint32_t attributes = 0;
  // A failed attribute query, as for a file that does not exist yet, is not an error here; only an
  // existing folder or reparse point is refused.
  if (winplat::getAttributes(winplat::utf8ToWide(path), &attributes) == winplat::ERROR_SUCCESS &&
      (attributes & (winplat::FILE_ATTRIBUTE_DIRECTORY | winplat::FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    throw std::runtime_error(path + " is a folder or a link; it is not replaced.");
  }
  std::string machinePath;
  const int status = winplat::toMachinePath(winplat::utf8ToWide(path), &machinePath);
  if (status != winplat::ERROR_SUCCESS) {
    throw std::runtime_error("cannot write " + path + " (Windows error " + std::to_string(status) + ")");
  }
  // machine::lastError() supplies the reason, so the message names the failure rather than the
  // path.
  if (!machine::writeFileAtomic(machinePath, bytes)) throw std::runtime_error("cannot write " + machine::lastError());
}

}  // namespace

// Walks kWriteOrder, not the map, so the output order is fixed whatever the map's own order. A
// present group is written even when empty, so LS5, LS6 and Skyvault appear once
// collectCleanupGroups has reached them. Only name and version are carried; the id is dropped.
std::string cleanupListText(const CleanupGroups& groups) {
  std::vector<formats::CleanupListGroup> ordered;
  for (const std::string_view suite : kWriteOrder) {
    const auto group = groups.find(suite);
    if (group == groups.end()) continue;
    formats::CleanupListGroup& written = ordered.emplace_back(formats::CleanupListGroup{suite, {}});
    for (const ListedProduct& product : group->second) written.entries.push_back({product.name, product.version});
  }
  return formats::cleanupListText(ordered, formats::kWindowsCleanupListLayout);
}

void collectCleanupGroups(RunState& state, const Generations& generations, CleanupGroups& groups) {
  state.log.write(":: Start :: Iterating PDB");
  std::map<std::string, std::vector<ListedProduct>> bands;
  // Each band is queried once and kept, so the Skyvault group below can reuse SV, SV14 and SV15
  // without a second lookup.
  for (const char* band : {"LS5", "LS6", "SV", "SV14", "SV15"}) bands[band] = generations.getProductList(state, band);
  // Newest-generation SV15 products follow the middle generation's SV15 products in the same band.
  append(bands["SV15"], generations.getProductListZT(state, "SV15"));
  // The desktop application wins: the manager's entry is added only when the desktop application
  // is not installed.
  if (generations.kvqInstalled(state)) {
    groups["Skyvault"].push_back(
        {std::string(kDesktopPseudoId), std::string(kDesktopPseudoName), "2.0"});
  } else if (generations.yavInstalled(state)) {
    groups["YAV"].push_back({std::string(kManagerPseudoId), std::string(kManagerPseudoName), "1.0"});
  }
  for (const char* band : {"SV", "SV14", "SV15"}) append(groups["Skyvault"], bands[band]);
  if (generations.ruzInstalled(state)) {
    groups["KorvoIdCredentials"].push_back(
        {std::string(kCredentialsPseudoId), std::string(kCredentialsPseudoName), "1.0"});
  }
  append(groups["LS5"], bands["LS5"]);
  append(groups["LS6"], bands["LS6"]);
  // The oldest generation comes last and may throw nothing out: its own errors are caught inside
  // it.
  collectOldestGeneration(state, generations, groups);
}

void writeCleanupXml(RunState& state, const std::string& folder, const Generations& generations) {
  const std::string path = winplat::wideToUtf8(winplat::appendPath(winplat::utf8ToWide(folder), L"cleanup.xml"));
  state.log.write("Creating cleanup XML at: " + path);
  CleanupGroups groups;
  // An exception during collection is logged as an error and the file is still written from
  // whatever groups were filled before it.
  try {
    collectCleanupGroups(state, generations, groups);
    state.log.write("::Start:: Writing to XML");
    for (const std::string_view suite : kWriteOrder) {
      const auto group = groups.find(suite);
      if (group == groups.end()) continue;
      for (const ListedProduct& product : group->second) {
        if (!formats::cleanupListCanCarry(product.name, product.version)) {
          state.log.write("Skipping a product whose name or version XML cannot carry: " + product.id, Kind::Warning);
          continue;
        }
        state.log.write("[" + std::string(suite) + "] " + product.id + ", " + product.name + ", " + product.version);
      }
    }
    state.log.write(":: End :: Writing to XML");
  } catch (const std::exception& error) {
    state.log.write(std::string("Err: ") + error.what(), Kind::Error);
  }
  state.log.write("Closing cleanup XML.");
  // Failures here are not caught: writeReplacing throws out of this function and the closing
  // message below is then not shown.
  writeReplacing(path, cleanupListText(groups));
  message(state, "\nCleanup XML created at: " + path, true);
}

}  // namespace pellow
