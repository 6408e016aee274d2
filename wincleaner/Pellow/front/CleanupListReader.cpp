/*
 * Runs a cleanup list: reads and parses the file, logs its properties, and refuses to go on unless
 * eulaAccepted is "1". It then walks the suites in kReadOrder. The first suite that has products
 * triggers one database backup, and a failed backup stops every removal. LS3 and LS4 entries get
 * payload ids and sessions from vorn; the other suites get codes from pdb.db and the newest
 * generation's product list. Each resolved product then goes to removeProduct, and a failure of
 * one is logged without stopping the rest.
 */
#include <stdexcept>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Validation.h"
#include "wincleaner/Pellow/front/Backups.h"
#include "wincleaner/Pellow/front/CleanupList.h"
#include "wincleaner/Pellow/front/SilentRoads.h"

namespace pellow {
namespace {

// LS3 and LS4 products are removed by session from vorn rather than by code.
bool isOldestSuite(std::string_view suite) { return suite == "LS3" || suite == "LS4"; }

// Only the oldest suites fill a session, so the others leave it out of the text.
std::string describe(const CleanupProduct& product) {
  std::string text = "Name: " + product.name + ", Version: " + product.version + ", Code: " + product.code;
  if (isOldestSuite(product.suite)) text += ", Session: " + product.session;
  return text;
}

std::string windowsError(int status) { return "Windows error " + std::to_string(status); }

// The list's bytes; throws with the reason when it cannot be read.
std::string readList(const std::string& file) {
  std::string machinePath;
  const int status = winplat::toMachinePath(winplat::utf8ToWide(file), &machinePath);
  // A path that cannot be mapped to the machine's file system is reported with its Windows status,
  // in the same form as a parse failure.
  if (status != 0) throw std::runtime_error("Error parsing XML. Ex: " + windowsError(status));
  const std::optional<std::string> bytes = machine::readFile(machinePath);
  if (!bytes) throw std::runtime_error("Error parsing XML. Ex: " + machine::lastError());
  return *bytes;
}

// Only a ztnuv.db that is not there holds no product: one that cannot be looked at may.
bool ztnuvMayHoldProducts(const RunState& state) {
  // Any answer but Missing counts as possibly holding products, so an unreadable ztnuv.db is still
  // asked and its failure surfaces as an error.
  std::string cause;
  return databaseFileAt(sourcePath(state, FactSource::ZtnuvDb), &cause) != machine::DatabaseUse::Missing;
}

// Codes of a middle- or newest-generation product written without one: its payload ids in
// pdb.db, then the code of the first newest-generation product of that name and version.
std::vector<CleanupProduct> resolveCodes(RunState& state, const Generations& generations,
                                         const std::vector<CleanupProduct>& written) {
  // The first code of each entry stays in the list's order and later codes go to `copies`,
  // appended at the end. Example: entry A resolving to {p1, z1} and B to {p2} gives A/p1, B/p2,
  // A/z1.
  std::vector<CleanupProduct> resolved;
  std::vector<CleanupProduct> copies;
  for (CleanupProduct product : written) {
    if (!product.code.empty()) {
      resolved.push_back(product);
      continue;
    }
    std::vector<std::string> codes;
    bool read = true;
    try {
      if (state.pdb) {
        for (const DbRow& row : state.pdb->allRows("SELECT PayloadID FROM payloads WHERE productName=? AND version=?",
                                                   {product.name, product.version})) {
          // A PayloadID of only blanks names no product and is skipped.
          if (row.at(0).find_first_not_of(" \t\r\n") != std::string::npos) codes.push_back(row.at(0));
        }
      }
      if (ztnuvMayHoldProducts(state)) {
        const std::vector<ListedProduct> newest = generations.getProductListZT(state, "SV15");
        state.log.write("Silent Cleanup After getTopLevelProductsZT ");
        for (const ListedProduct& candidate : newest) {
          if (candidate.name == product.name && candidate.version == product.version) {
            state.log.write("Silent Cleanup Matched product " + candidate.name + " " + candidate.version);
            codes.push_back(candidate.id);
            // Only the first newest-generation product with that name and version is taken.
            break;
          }
        }
      }
    } catch (const std::exception& error) {
      // Which product the entry names is not known: nothing of it is removed.
      state.log.write(std::string("Error fetching GUID from XML details. Ex: ") + error.what(), Kind::Error);
      if (state.pdb) noteUnsettled(state, state.pdb->source(), error.what());
      read = false;
    }
    // An entry whose lookup threw is dropped entirely, not kept with an empty code.
    if (!read) continue;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      CleanupProduct found = product;
      found.code = codes[i];
      (i == 0 ? resolved : copies).push_back(found);
    }
    // With no code found, the entry still goes on with its empty code: a pseudo product is matched
    // by suite and name in removeProduct, and any other is passed over there with a warning.
    if (codes.empty()) resolved.push_back(product);
  }
  resolved.insert(resolved.end(), copies.begin(), copies.end());
  return resolved;
}

// Sessions of an oldest-generation product: for each payload of its name and version, the
// last session it drives.
std::vector<CleanupProduct> resolveSessions(RunState& state, const Generations& generations,
                                            const std::vector<CleanupProduct>& written) {
  // Without vorn the entries keep their empty sessions, and removeProduct passes each over with a
  // warning.
  if (!state.vorn) return written;
  try {
    // An orphan that stays is an error of its own; the listed products are found all the same.
    (void)generations.deleteOrphanEntries(state);
  } catch (const std::exception& error) {
    reportUnusableDatabase(state, *state.vorn, error.what());
    // An unusable vorn during the orphan cleanup drops the whole suite: the empty result means
    // none of its products is removed.
    return {};
  }
  std::vector<CleanupProduct> resolved;
  std::vector<CleanupProduct> copies;
  for (CleanupProduct product : written) {
    bool first = true;
    bool read = true;
    try {
      for (const DbRow& payload : state.vorn->allRows(
               "SELECT payloadID FROM zelp_payload WHERE productName=? AND version=?", {product.name, product.version})) {
        CleanupProduct found = product;
        found.code = payload.at(0);
        found.session.clear();
        // Each row overwrites the session, so the last collection row wins; a payload with no
        // collection keeps an empty session and is passed over.
        for (const DbRow& session : state.vorn->allRows(
                 "SELECT collectionID FROM zelp_collection WHERE collectionPayloadID=?", {payload.at(0)})) {
          found.session = session.at(0);
        }
        (first ? resolved : copies).push_back(found);
        first = false;
      }
    } catch (const std::exception& error) {
      // Its sessions are not known, which is not "no session": nothing of it is removed.
      reportUnusableDatabase(state, *state.vorn, error.what());
      read = false;
    }
    // `first` still true means no payload matched, so the written entry goes on without a session.
    // A failed read (`read` false) keeps nothing.
    if (first && read) resolved.push_back(product);
  }
  resolved.insert(resolved.end(), copies.begin(), copies.end());
  return resolved;
}

void removeProduct(RunState& state, const Generations& generations, const CleanupProduct& product, bool ztnuv) {
  if (isOldestSuite(product.suite)) {
    // LS3 entries are removed with the installer type LS4 as well.
    state.gLSInstallerType = "LS4";
    if (product.session.empty()) {
      state.log.write("No installed session matches the product; it is passed over: " + describe(product),
                      Kind::Warning);
      return;
    }
    // A session removal that reports failure is logged as not removed completely; the run goes on.
    if (!generations.RemoveSessionFromVorn(state, product.session, product.code)) {
      logNotRemovedCompletely(state, product.name);
    }
    return;
  }
  // A pseudo product acts only in the suite the writer gives it: elsewhere its name is one that a
  // database record carried into the list, and a record never selects the desktop application,
  // the application manager or the credential store.
  // Each removal logs what stayed; the list's road reports only through the run's errors.
  if (product.suite == "YAV" && product.name == kManagerPseudoName) {
    (void)generations.removeYAVFiles(state);
  } else if (product.suite == "Skyvault" && product.name == kDesktopPseudoName) {
    (void)generations.removeKvq(state);
  } else if (product.suite == "KorvoIdCredentials" && product.name == kCredentialsPseudoName) {
    (void)generations.removeRuz(state);
  } else {
    state.gLSInstallerType = "LS5";
    // The newest-generation removal is tried only when ztnuv.db may hold products and the code is
    // installed there. Otherwise only a braced GUID reaches the middle-generation removal.
    if (ztnuv && !product.code.empty() && generations.isZTProductInstalled(state, product.code)) {
      (void)generations.RemoveZTSessionFromDB(state, product.code, product.name + "(" + product.version + ")");
    } else if (isBracedGuid(product.code)) {
      (void)generations.RemoveLS5SessionFromDB(state, product.code);
    } else {
      // Only a payload id reaches the uninstall-order tool: anything else names no product.
      state.log.write("No installed product matches; it is passed over: " + describe(product), Kind::Warning);
    }
  }
}

}  // namespace

// Example: "AB_12-x" is accepted; "AB 12" is refused for its space, and a code of 65 characters
// for its length.
bool isAcceptedProductCode(std::string_view code) {
  if (isBracedGuid(code)) return true;
  if (code.empty() || code.size() > 64) return false;
  for (const char c : code) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return false;
  }
  return true;
}

void runCleanupXml(RunState& state, const std::string& file, const Generations& generations) {
  uint32_t attributes = 0;
  // Any nonzero status from the attribute query is reported as the file not existing.
  if (winplat::getAttributes(winplat::utf8ToWide(file), &attributes) != 0) {
    throw std::runtime_error("Cleanup XML: " + file + " does not exist.");
  }
  formats::CleanupListDocument list;
  std::string error;
  if (!formats::parseCleanupList(readList(file), kReadOrder, isAcceptedProductCode, &list, &error)) {
    throw std::runtime_error("Error parsing XML. Ex: " + error);
  }

  state.log.write("Fetching properties from XML:");
  for (const std::string& name : list.propertyOrder) state.log.write(name + " = " + list.properties[name]);
  for (const std::string& failure : list.propertyErrors) {
    state.log.write("Error fetching properties from XML. Ex: " + failure, Kind::Error);
  }
  const auto eula = list.properties.find("eulaAccepted");
  // A missing or non-"1" eulaAccepted throws only after the properties and their errors are
  // logged, and before any backup or removal.
  if (eula == list.properties.end() || eula->second != "1") {
    throw std::runtime_error("EULA has not been accepted, cannot continue.");
  }
  for (const std::string& failure : list.productErrors) {
    state.log.write("Error fetching LS5-LS5.5 product lists from XML. Ex: " + failure, Kind::Error);
  }

  std::vector<std::pair<std::string, std::vector<CleanupProduct>>> suites;
  bool backupTaken = false;
  bool backupComplete = true;
  for (const std::string_view suite : kReadOrder) {
    // The installer type follows the suite being read, even when that suite turns out empty.
    state.gLSInstallerType = std::string(suite);
    std::vector<CleanupProduct> written;
    for (const formats::CleanupListProduct& product : list.products[std::string(suite)]) written.push_back({product, {}});
    if (written.empty()) {
      state.log.write("No " + std::string(suite) + " product marked to remove in XML.");
      continue;
    }
    // The backup is taken once, and only when some suite lists a product, so a list with nothing
    // marked copies nothing.
    if (!backupTaken) {
      backupTaken = true;
      takeDbBackups(state, &backupComplete);
      if (!backupComplete) {
        state.log.write("A backup of an installer database failed: nothing is removed.", Kind::Error);
        // Stopping here leaves `suites` partly filled. backupComplete is now false, so the removal
        // block below is skipped.
        break;
      }
    }
    suites.emplace_back(std::string(suite), isOldestSuite(suite) ? resolveSessions(state, generations, written)
                                                                 : resolveCodes(state, generations, written));
  }

  if (backupComplete) {
    // Checked once for all products. A removal can change ztnuv.db, but the flag is not refreshed.
    const bool ztnuv = ztnuvMayHoldProducts(state);
    for (const auto& [suite, products] : suites) {
      for (const CleanupProduct& product : products) {
        try {
          state.log.write("::Start:: [" + suite + "] Removing Product: " + describe(product));
          removeProduct(state, generations, product, ztnuv);
          state.log.write(":: End :: [" + suite + "] Removing Product: " + describe(product));
        } catch (const std::exception& failure) {
          state.log.write(std::string("Ex: ") + failure.what(), Kind::Error);
        }
      }
    }
    // removeGlimraPlayer is honoured only after a complete backup, like the product removals.
    const auto glimra = list.properties.find("removeGlimraPlayer");
    if (glimra != list.properties.end() && glimra->second == "1") {
      state.log.write("removeGlimraPlayer=1, going to remove QP.");
      generations.removeQPCodes(state, false);
    }
  }
  // The log's error flag covers the whole run, so an error logged before this list also suppresses
  // the exit-code message.
  if (!state.log.errorEncountered()) message(state, "\nExit Code: 0", true);
}

}  // namespace pellow
