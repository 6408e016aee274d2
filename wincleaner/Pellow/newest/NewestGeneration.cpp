#include "wincleaner/Pellow/newest/NewestGeneration.h"

#include <sqlite3.h>

#include <exception>
#include <optional>
#include <stdexcept>

#include "installdb/nuv/NUVSchema.h"
#include "platform/sqlite/SqliteCheck.h"
#include "platform/win/Files.h"
#include "platform/win/WindowsPaths.h"
#include "platform/win/Text.h"
#include "utils/win/FileUtils.h"
#include "wincleaner/Pellow/content/ContentRemoval.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/DatabaseHolds.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/Registry.h"
#include "wincleaner/Pellow/core/Strings.h"
#include "wincleaner/Pellow/core/Validation.h"
#include "wincleaner/Pellow/newest/PalvaneHooks.h"

namespace pellow {
namespace {

constexpr const char* kUninstallKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kUninstallKeyWow = "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

void logLine(RunState& state, std::string_view pattern, std::initializer_list<std::string_view> values,
             Kind kind = Kind::None) {
  state.log.write(fillIn(pattern, values), kind);
}

// The run's newest-generation state, made on first use.
NewestGeneration& newest(RunState& state) {
  if (!state.newest) state.newest = std::make_shared<NewestGeneration>();
  return *state.newest;
}

bool ashcombeLoaded(const RunState& state) { return state.newest && state.newest->library; }


ZTProcessorFamily familyOf(int family) { return static_cast<ZTProcessorFamily>(family); }

std::string ztnuvPath() { return databaseFolder() + "\\ztnuv.db"; }

// Whether the run may still ask the session: once ztnuv.db or Ashcombe is noted in the ledger,
// nothing more is read from it or written to it.
bool newestSettled(RunState& state) {
  if (!state.ledger.firstUnsettled(kNewestGenerationSources)) return true;
  state.log.write(fillIn("%s is not used again in this run", {ztnuvPath()}));
  return false;
}

// The text of an Ashcombe status that says why ztnuv.db could not be used: SQLite's text for
// the result the status folds.
std::string statusText(int status) {
  switch (status) {
    case AshcombeStatus_NotADatabase: return sqlite3_errstr(SQLITE_NOTADB);
    case AshcombeStatus_Corrupt: return sqlite3_errstr(SQLITE_CORRUPT);
    case AshcombeStatus_IOError: return sqlite3_errstr(SQLITE_IOERR);
    case AshcombeStatus_Busy: return sqlite3_errstr(SQLITE_BUSY);
    case AshcombeStatus_Constraint: return sqlite3_errstr(SQLITE_CONSTRAINT);
    case AshcombeStatus_CannotOpen: return sqlite3_errstr(SQLITE_CANTOPEN);
    case AshcombeStatus_AccessDenied: return sqlite3_errstr(SQLITE_PERM);
    case AshcombeStatus_ReadOnly: return sqlite3_errstr(SQLITE_READONLY);
    case AshcombeStatus_OutOfMemory: return sqlite3_errstr(SQLITE_NOMEM);
    case AshcombeStatus_Format: return sqlite3_errstr(SQLITE_FORMAT);
    case AshcombeStatus_SqliteError: return sqlite3_errstr(SQLITE_ERROR);
    default: return "Ashcombe status " + std::to_string(status);
  }
}

// ztnuv.db could not be used: the error "The database <ztnuv.db> cannot be read: <cause>",
// once per run, and nothing of the generation is concluded from it.
void reportUnusableZtnuv(RunState& state, const std::string& cause) {
  if (isUnsettled(state, FactSource::ZtnuvDb)) return;
  reportUnusableDatabase(state, FactSource::ZtnuvDb, ztnuvPath(), cause);
}

// Ashcombe.dll cannot tell the run what ztnuv.db holds: the error, once per run, and nothing of
// the generation is concluded from it.
void reportUnusableAshcombe(RunState& state, const std::string& cause) {
  if (isUnsettled(state, FactSource::Ashcombe)) return;
  state.log.write(fillIn("%s cannot be used: %s", {sourcePath(state, FactSource::Ashcombe), cause}), Kind::Error);
  noteUnsettled(state, FactSource::Ashcombe, cause);
}

// What is at ztnuv.db's path, judged as the other installer databases are before Ashcombe
// opens it: only a file that does not exist is no database; a file SQLite cannot read, or one
// without the tables of the installers' layout (an empty file among them), is unusable. Ashcombe
// would write a fresh layout into a file without tables, as into a new one: that file is no
// record of what is installed, and nothing may be written into it.
machine::DatabaseUse ztnuvFileUse(RunState& state, std::string* cause) {
  const std::string path = ztnuvPath();
  std::string machinePath;
  if (const int status = winplat::toMachinePath(winplat::utf8ToWide(path), &machinePath); status != 0) {
    *cause = "Windows error " + std::to_string(status);
    return machine::DatabaseUse::Unusable;
  }
  const std::vector<std::string_view> tables = NUVSchema::productTableNames();
  machine::SqliteDatabase checked;
  const machine::DatabaseUse use =
      machine::openUsableDatabase(machinePath, machine::noFollow(), {machine::SqliteAccess::ReadOnly},
                                  {!state.checkedDatabases.contains(path), tables}, &checked, cause);
  if (use == machine::DatabaseUse::Usable) state.checkedDatabases.insert(path);
  return use;
}

// Whether Ashcombe opens the run's ztnuv.db: it finds its database by a folder lookup of its
// own (the 32-bit Common Files folder). A library that would read another folder's database
// answers about another machine state: its answers are not the run's facts.
bool ashcombeReadsTheDatabaseFolder(RunState& state) {
  std::wstring common;
  const std::string folder = databaseFolder();
  if (!VESKUtils::FileUtils::GetDirectoryPath(VESKUtils::FileUtils::PathType{3}, common)) {
    reportUnusableAshcombe(state, "the folder it reads ztnuv.db from cannot be found");
    return false;
  }
  const std::string ashcombeFolder = winplat::wideToUtf8(common) + "\\Korvo\\vorn";
  if (lowerAscii(ashcombeFolder) == lowerAscii(folder)) return true;
  reportUnusableAshcombe(state, "it reads ztnuv.db in " + ashcombeFolder + ", not in " + folder);
  return false;
}

// The first of the six functions the library does not export, or nullptr.
const char* missingFunction(const AshcombeApi& api) {
  if (api.nuvDbCreateSession == nullptr) return "nuvDbCreateSession";
  if (api.nuvDbCloseSession == nullptr) return "nuvDbCloseSession";
  if (api.nuvDbGetAllTopLevelProducts == nullptr) return "nuvDbGetAllTopLevelProducts";
  if (api.nuvDbGetProductMetaInfo == nullptr) return "nuvDbGetProductMetaInfo";
  if (api.nuvDbGetProductInstallDir == nullptr) return "nuvDbGetProductInstallDir";
  if (api.nuvDbDeleteTopLevelProduct == nullptr) return "nuvDbDeleteTopLevelProduct";
  return nullptr;
}

// Whether a meta value read answered: 0 with the value, 10 for a product without that value,
// 1 for a product whose processor family cannot be asked for. Any other status is a read that
// failed: the product's facts are not known, which is reported and noted (ztnuv.db).
bool metaAnswered(RunState& state, int status, const std::string& code, std::string_view what) {
  if (status == AshcombeStatus_Success || status == AshcombeStatus_NotFound ||
      status == AshcombeStatus_InvalidArgument) {
    return true;
  }
  const std::string cause = statusText(status);
  state.log.write(fillIn("The %s of ZT product %s cannot be read from %s: %s", {what, code, ztnuvPath(), cause}),
                  Kind::Error);
  noteUnsettled(state, FactSource::ZtnuvDb, cause);
  return false;
}

// Whether `status` of a read of the top-level list tells what is installed: success, 10 for an
// empty database, or 20 for no open session (whose creation, when it failed, was reported).
// Any other is reported as above.
bool listAnswered(RunState& state, int status) {
  if (status == AshcombeStatus_Success || status == AshcombeStatus_NotFound || status == AshcombeStatus_NoSuchSession) {
    return true;
  }
  reportUnusableZtnuv(state, statusText(status));
  return false;
}

// A meta value of a product: the status and the text (copied; "" when none is given).
std::pair<int, std::string> metaValue(RunState& state, const std::string& code, const std::string& version,
                                      int family, ProductMetaInfoKey key) {
  NewestGeneration& generation = newest(state);
  const auto read = AshcombeApi::required(generation.api.nuvDbGetProductMetaInfo, "nuvDbGetProductMetaInfo");
  const char* value = nullptr;
  const int status = read(generation.session, code.c_str(), version.c_str(), familyOf(family), key, &value);
  return {status, value != nullptr ? std::string(value) : std::string()};
}

// Reads the session's top-level products into the run's copy. Throws when Ashcombe lacks the
// function or the list cannot be read (reported).
void readTopLevel(RunState& state) {
  NewestGeneration& generation = newest(state);
  const auto list = AshcombeApi::required(generation.api.nuvDbGetAllTopLevelProducts, "nuvDbGetAllTopLevelProducts");
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  ZtTopLevelList keys;
  const int status = list(generation.session, &products, &count);
  if (!listAnswered(state, status)) throw std::runtime_error("the products of " + ztnuvPath() + " cannot be read");
  if (status == AshcombeStatus_Success && products != nullptr && count != nullptr) {
    for (int i = 0; i < *count; ++i) {
      const ZTProdRefStruct* product = products[i];
      if (product == nullptr || product->p_quvCode == nullptr || product->p_prodVersion == nullptr) continue;
      keys.insert({product->p_quvCode, product->p_prodVersion, product->procFamily});
    }
  }
  generation.topLevel = std::move(keys);
  generation.stale = false;
}

// Whether the run's copy of the top-level list `holds` what is asked; the list is read on first
// use, and again on a miss after this run deleted something.
template <typename Holds>
bool inTopLevel(RunState& state, Holds holds) {
  NewestGeneration& generation = newest(state);
  if (!generation.topLevel) readTopLevel(state);
  if (holds(*generation.topLevel)) return true;
  if (!generation.stale) return false;
  readTopLevel(state);
  return holds(*generation.topLevel);
}

// The Uninstall key names of a product, or nullopt when its code or version would not make
// one key-name component: a "\" would reach a nested key, an empty code a sibling's.
std::optional<std::vector<std::string>> uninstallKeys(const std::string& code, int family,
                                                      const std::string& version) {
  std::string name = code + "_" + replaceAll(version, ".", "_");
  if (family == ZTProcessorFamily_32Bit) name += "_32";
  if (code.empty() || !isSingleComponent(name)) return std::nullopt;
  return std::vector<std::string>{kUninstallKey + name, kUninstallKeyWow + name};
}

void forgetProduct(RunState& state, const ZtTopLevelList::ProductKey& key) {
  NewestGeneration& generation = newest(state);
  if (generation.topLevel) generation.topLevel->erase(key);
  // Deleting a product may free products it referenced.
  generation.stale = true;
  state.installDirs.forgetNewest();
}

}  // namespace

void ZtTopLevelList::insert(const ProductKey& product) {
  if (products_.insert(product).second) ++codes_[std::get<0>(product)];
}

void ZtTopLevelList::erase(const ProductKey& product) {
  if (products_.erase(product) == 0) return;
  const auto code = codes_.find(std::get<0>(product));
  if (--code->second == 0) codes_.erase(code);
}

std::optional<std::string> versionFromDisplayText(std::string_view displayText) {
  const size_t open = displayText.rfind('(');
  const size_t close = displayText.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) {
    return std::nullopt;
  }
  return std::string(displayText.substr(open + 1, close - open - 1));
}

std::string ztDisplayName(const std::string& name, int family) {
  if (family == ZTProcessorFamily_32Bit && name.find("32 Bit") == std::string::npos) return name + " (32 Bit)";
  return name;
}

std::string newestInstallDir(RunState& state, const std::string& code, const std::string& version, int family) {
  if (!ashcombeLoaded(state) || state.newest->session == nullptr) {
    throw std::runtime_error("no newest-generation session is open");
  }
  if (state.ledger.firstUnsettled(kNewestGenerationSources)) {
    throw std::runtime_error(ztnuvPath() + " is not used again in this run");
  }
  const ZtTopLevelList::ProductKey wanted{code, version, family};
  if (!inTopLevel(state, [&](const ZtTopLevelList& list) { return list.contains(wanted); })) return {};
  NewestGeneration& generation = *state.newest;
  const auto installDir = AshcombeApi::required(generation.api.nuvDbGetProductInstallDir, "nuvDbGetProductInstallDir");
  const char* folder = nullptr;
  // The text is used whatever the result: Ashcombe leaves an "InstallDir" that names nothing
  // existing in the place too.
  installDir(generation.session, code.c_str(), version.c_str(), familyOf(family), &folder);
  return folder != nullptr ? std::string(folder) : std::string();
}

const char* openNuvDb(RunState& state) {
  // What the run could not use once is not asked again: each attempt on a held database would
  // cost its busy time-out.
  if (state.ledger.firstUnsettled(kNewestGenerationSources)) return nullptr;
  NewestGeneration& generation = newest(state);
  // A second open would lose the first session's handle, and with it the only way to close it.
  if (generation.session != nullptr) return generation.session;
  std::string cause;
  // Only a ztnuv.db that does not exist means no product of the generation.
  switch (ztnuvFileUse(state, &cause)) {
    case machine::DatabaseUse::Missing: return nullptr;
    case machine::DatabaseUse::Unusable: reportUnusableZtnuv(state, cause); return nullptr;
    case machine::DatabaseUse::Usable: break;
  }
  if (!ashcombeReadsTheDatabaseFolder(state)) return nullptr;
  try {
    if (!generation.library && !loadAshcombe(state, &generation.library, &generation.api)) {
      noteUnsettled(state, FactSource::Ashcombe, "it cannot be loaded");
      return nullptr;
    }
    state.log.write("ZT DLL Handle valid");
    if (generation.api.nuvDbCreateSession == nullptr) {
      state.log.write("Not Got a valid ZT Db session get func pointer ");
      reportUnusableAshcombe(state, "nuvDbCreateSession is not exported");
      return nullptr;
    }
    state.log.write("Got a valid ZT Db session get func pointer");
    // A session whose products could be listed but not removed, or read but not named, would
    // leave half a removal: the library must offer all six functions.
    if (const char* missing = missingFunction(generation.api)) {
      reportUnusableAshcombe(state, std::string(missing) + " is not exported");
      return nullptr;
    }
    const char* handle = nullptr;
    const int status = generation.api.nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate);
    if (status == AshcombeStatus_Success) {
      state.log.write("Got a valid ZT Db session");
      generation.session = handle;
    } else {
      logLine(state, "Not Got a valid ZT Db session %s", {std::to_string(status)});
      reportUnusableZtnuv(state, statusText(status));
      generation.session = nullptr;
    }
  } catch (const std::exception& error) {
    logLine(state, "NuvDBLib Exception: %s", {error.what()}, Kind::Error);
    noteUnsettled(state, FactSource::Ashcombe, error.what());
  }
  generation.topLevel.reset();
  generation.stale = false;
  state.installDirs.forgetNewest();
  state.newestInstallDir = newestInstallDir;
  return generation.session;
}

void closeNuvDb(RunState& state) {
  if (!ashcombeLoaded(state)) {
    state.log.write("ZT DLL Handle invalid", Kind::Error);
    return;
  }
  NewestGeneration& generation = *state.newest;
  try {
    AshcombeApi::required(generation.api.nuvDbCloseSession, "nuvDbCloseSession")(generation.session);
  } catch (const std::exception& error) {
    logLine(state, "NuvDBLib Exception: %s", {error.what()}, Kind::Error);
  }
  // Everything the session handed out is gone with it.
  generation.session = nullptr;
  generation.topLevel.reset();
  generation.stale = false;
  state.installDirs.forgetNewest();
}

std::vector<ZtProduct> getProductListZT(RunState& state, const std::string& band) {
  std::vector<ZtProduct> products;
  if (band != "SV15") {
    state.log.write("Workflow name does not match SV15 ");
    return products;
  }
  if (!ashcombeLoaded(state)) {
    state.log.write("ZT dll handle invalid ");
    return products;
  }
  state.log.write("ZT dll Handle is valid ");
  if (!newestSettled(state)) return products;
  NewestGeneration& generation = *state.newest;
  try {
    const auto list = AshcombeApi::required(generation.api.nuvDbGetAllTopLevelProducts, "nuvDbGetAllTopLevelProducts");
    ZTProdRefStruct** records = nullptr;
    int* count = nullptr;
    const int status = list(generation.session, &records, &count);
    if (status != AshcombeStatus_Success) {
      logLine(state, "ZT getTopLevelProducts returned code: %s", {std::to_string(status)});
      listAnswered(state, status);
      return products;
    }
    const int total = count != nullptr && records != nullptr ? *count : 0;
    for (int i = 0; i < total; ++i) {
      try {
        const ZTProdRefStruct* record = records[i];
        if (record == nullptr || record->p_quvCode == nullptr || record->p_prodVersion == nullptr) {
          throw std::runtime_error("incomplete product record");
        }
        const std::string code = record->p_quvCode;
        const std::string version = record->p_prodVersion;
        const int family = record->procFamily;
        const auto [metaStatus, name] = metaValue(state, code, version, family, ProductMetaInfoKey_ProductName);
        state.log.write("Following product added for ZT cleanup: with procFamily" + std::to_string(metaStatus) +
                        name + std::to_string(family));
        if (metaStatus != AshcombeStatus_Success) {
          logLine(state, "ZT getProductMetaInfo returned code: %s", {std::to_string(metaStatus)});
          // A product without a name is not listed; one whose name could not be read is left
          // out too, but that is an error, and its generation is not known to be empty.
          (void)metaAnswered(state, metaStatus, code, "name");
          continue;
        }
        const std::string displayName = ztDisplayName(name, family);
        products.push_back({code, displayName, version, displayName + "(" + version + ")"});
      } catch (const std::exception& error) {
        // The product is left out without its facts: nothing of the generation is concluded.
        logLine(state, "Exception during fetching product Meta Info from ZT DB Err: %s", {error.what()}, Kind::Error);
        noteUnsettled(state, FactSource::ZtnuvDb, error.what());
      }
    }
  } catch (const std::exception& error) {
    logLine(state, "Exception during fetching product IDs from ZT DB: %s", {error.what()}, Kind::Error);
    noteUnsettled(state, FactSource::ZtnuvDb, error.what());
  }
  return products;
}

bool isZTProductInstalled(RunState& state, const std::string& code) {
  if (!ashcombeLoaded(state) || state.newest->session == nullptr || !newestSettled(state)) return false;
  try {
    if (!inTopLevel(state, [&](const ZtTopLevelList& list) { return list.containsCode(code); })) {
      return false;
    }
    logLine(state, "ZT productID : %sValue = %s is installed.", {code, code});
    return true;
  } catch (const std::exception& error) {
    logLine(state, "Ex: isZTProductInstalled %s: ", {error.what()}, Kind::Error);
    return false;
  }
}

bool allZTProductsRemoved(RunState& state) {
  if (!ashcombeLoaded(state)) return false;
  NewestGeneration& generation = *state.newest;
  if (generation.api.nuvDbGetAllTopLevelProducts == nullptr) return false;
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  // 10 (nothing left) and 20 (no open session) both count as all removed; any other failure
  // tells nothing.
  if (state.ledger.firstUnsettled(kNewestGenerationSources)) return false;
  const int status = generation.api.nuvDbGetAllTopLevelProducts(generation.session, &products, &count);
  if (!listAnswered(state, status)) return false;
  return !(status == AshcombeStatus_Success && count != nullptr && *count > 0);
}

bool RemoveZTSessionFromDB(RunState& state, const std::string& code, const std::string& displayText) {
  logLine(state, ":: Start RemoveZTSessionFromDB of Actual Product: %s ::", {displayText});
  logLine(state, ":: Start RemoveZTSessionFromDB Product: %s ::", {code});
  const std::optional<std::string> version = versionFromDisplayText(displayText);
  if (!version) {
    logLine(state, "Product %s skipped: its display text holds no version in parentheses: %s", {code, displayText},
            Kind::Warning);
    return false;
  }
  logLine(state, ":: Start RemoveZTSessionFromDB of Actual Product Version: %s ::", {*version});
  const auto notRemoved = [&] {
    logNotRemovedCompletely(state, code);
    return false;
  };
  if (!newestSettled(state)) return notRemoved();
  // Nothing of the product goes while another process uses ztnuv.db: its record could not go
  // with it.
  if (ashcombeLoaded(state)) {
    DatabaseHolds probe;
    if (!probe.hold(state, FactSource::ZtnuvDb, ztnuvPath())) return notRemoved();
  }
  const int family =
      displayText.find("32 Bit") != std::string::npos ? ZTProcessorFamily_32Bit : ZTProcessorFamily_64Bit;
  // A process that cannot be stopped is logged; the files it keeps open show as what stays.
  if (code == "MERV") {
    (void)stopProcessByImage(state, "SVLibrary.exe");
  } else if (code == "SVXP") {
    (void)stopProcessByImage(state, "SVXProcess.exe");
  } else if (code == "TOLP") {
    runPalvaneHooks(state, PalvaneHookVariant::NewestGeneration);
  }
  const ZtContentRemoval content = RemoveZTProductContent(state, code, family, *version);
  if (!content.recordMayGo || !RemoveZTProductfromDB(state, code, family, *version)) return notRemoved();
  // The Uninstall keys are how the product is uninstalled while it is recorded: they go once
  // the record has.
  const bool keysGone = removeRegistry(state, content.uninstallKeys);
  if (!content.contentGone || !keysGone) return notRemoved();
  logLine(state, ":: Finish RemoveZTSessionFromDB Product: %s ::", {code});
  return true;
}

ZtContentRemoval RemoveZTProductContent(RunState& state, const std::string& code, int family,
                                        const std::string& version) {
  ZtContentRemoval removal;
  try {
    logLine(state, "Checking ZT productID content cleanup: %sValue = %s", {code, code});
    logLine(state, "Checking ZT productID content cleanup: %sInstalledVersion%s", {version, version});
    logLine(state, "Checking ZT productID content cleanup processor family: %s", {std::to_string(family)});
    if (!ashcombeLoaded(state)) return removal;
    const auto [status, name] = metaValue(state, code, version, family, ProductMetaInfoKey_ProductName);
    state.log.write("Following product added for ZT content cleanup: " + std::to_string(status) + name);
    if (!metaAnswered(state, status, code, "name")) {
      removal.recordMayGo = false;
      return removal;
    }
    if (status != AshcombeStatus_Success) return removal;

    const std::optional<std::vector<std::string>> keys = uninstallKeys(code, family, version);
    if (!keys) {
      logLine(state, "Product code %s with version %s cannot name a registry key; its content is kept",
              {code, version}, Kind::Warning);
      removal.recordMayGo = false;
      return removal;
    }
    std::vector<std::string> folders, files, registry, appx, provisionedAppx;
    bool matched = loadpathsFromXML(state, name, version, family, folders, files, registry, appx, provisionedAppx);
    if (!matched) {
      state.log.write("Following product added for ZT content cleanup BASE: ");
      const auto [baseStatus, baseVersion] = metaValue(state, code, version, family, ProductMetaInfoKey_BaseVersion);
      if (!metaAnswered(state, baseStatus, code, "base version")) {
        removal.recordMayGo = false;
        return removal;
      }
      if (baseStatus == AshcombeStatus_Success) {
        matched = loadpathsFromXML(state, name, baseVersion, family, folders, files, registry, appx, provisionedAppx);
      }
    }
    if (!matched) return removal;
    logLine(state, "Clenup Started for : %s", {code});
    const bool filesGone = removeFiles(state, code, family, files, version);
    const bool foldersGone = removeFolders(state, code, family, folders, version);
    const bool keysGone = removeRegistry(state, registry);
    removeAppx(state, appx);
    removeProvisionedAppx(state, provisionedAppx);
    removal.contentGone = filesGone && foldersGone && keysGone;
    removal.uninstallKeys = *keys;
  } catch (const std::exception& error) {
    // What the step would have removed is not known: the record stays with it.
    logLine(state, "Exception occured RemoveZTProductContent: Ex: %s", {error.what()}, Kind::Error);
    removal.recordMayGo = false;
  }
  return removal;
}

bool RemoveZTProductfromDB(RunState& state, const std::string& code, int family, const std::string& version) {
  logLine(state, "Removing ZT productID : %sValue = %s", {code, code});
  // Without ztnuv.db nothing was loaded and there is nothing to delete.
  if (ashcombeLoaded(state)) {
    // The record stays: the product is not reported removed, and ztnuv.db is kept for the run.
    const auto failed = [&](const std::string& cause) {
      logLine(state, "The record of ZT product %s could not be removed from %s: %s", {code, ztnuvPath(), cause},
              Kind::Error);
      noteUnsettled(state, FactSource::ZtnuvDb, cause);
      return false;
    };
    try {
      NewestGeneration& generation = *state.newest;
      const auto remove =
          AshcombeApi::required(generation.api.nuvDbDeleteTopLevelProduct, "nuvDbDeleteTopLevelProduct");
      const int status = remove(generation.session, code.c_str(), version.c_str(), familyOf(family));
      if (status != AshcombeStatus_Success) return failed(statusText(status));
      logLine(state, "Removed ZT productID : %sValue = %s", {code, code});
      forgetProduct(state, {code, version, family});
    } catch (const std::exception& error) {
      return failed(error.what());
    }
  }
  logLine(state, "Finish : ZT Product deleted : %s", {code});
  return true;
}

void silentRemoveAllZT(RunState& state, const std::string& bandText) {
  const bool namesSv15 = bandText.find("SV15") != std::string::npos;
  std::vector<ZtProduct> products;
  if (namesSv15) products = getProductListZT(state, "SV15");
  state.log.write("Listing product on the machine:");
  for (size_t i = 0; i < products.size(); ++i) {
    logLine(state, "%s. %s\t %s", {std::to_string(i), products[i].code, products[i].displayText});
    logLine(state, "*-*-*-*-*-*-* Start removing product : %s *-*-*-*-*-*-*", {bandText});
    // Each product's verdict is in the log.
    (void)RemoveZTSessionFromDB(state, products[i].code, products[i].displayText);
  }
  // Without ztnuv.db there is no library and no session to close: the run stays free of errors.
  if (ashcombeLoaded(state) && (allZTProductsRemoved(state) || namesSv15)) closeNuvDb(state);
  logLine(state, "*-*-*-*-*-*-* Finished removing product : %s *-*-*-*-*-*-*", {bandText});
}

bool newestGenerationEmpty(RunState& state) {
  if (state.ledger.firstUnsettled(kNewestGenerationSources)) return false;
  if (state.newest && state.newest->session != nullptr) return allZTProductsRemoved(state);
  // The road closed its session, or had none: one of its own answers, and is closed again. The
  // open judges the file itself (and reports what is wrong with it); without a session, only a
  // ztnuv.db that is not there holds no product.
  if (openNuvDb(state) == nullptr) {
    std::string cause;
    return !state.ledger.firstUnsettled(kNewestGenerationSources) &&
           databaseFileAt(ztnuvPath(), &cause) == machine::DatabaseUse::Missing;
  }
  const bool empty = allZTProductsRemoved(state);
  closeNuvDb(state);
  return empty;
}

}  // namespace pellow
