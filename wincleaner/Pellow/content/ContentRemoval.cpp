#include "wincleaner/Pellow/content/ContentRemoval.h"

#include <exception>
#include <optional>

#include "formats/removal_list/PseudoProducts.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/content/ContentRemovalCache.h"
#include "wincleaner/Pellow/content/PathSafety.h"
#include "wincleaner/Pellow/content/RecursiveDelete.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/DatabaseHolds.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/core/PathChecks.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/Registry.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Strings.h"
#include "wincleaner/Pellow/core/Validation.h"

namespace pellow {
namespace {

const char* const kUninstallKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// True when the last component of `path` is `name`, without regard to ASCII case.
bool endsWithFileName(const std::string& path, std::string_view name) {
  const size_t separator = path.find_last_of("\\/");
  const std::string_view last = separator == std::string::npos ? std::string_view(path)
                                                               : std::string_view(path).substr(separator + 1);
  return lowerAscii(last) == lowerAscii(name);
}

// The generation of a payload is that of the database it comes with.
InstallDirSource sourceOf(RunState& state, Db* db) {
  if (db == nullptr) return InstallDirSource::None;
  if (db == state.pdb.get() || endsWithFileName(db->path(), "pdb.db")) return InstallDirSource::Pdb;
  return InstallDirSource::Vorn;
}

// Deletes one listed file whose tokens are resolved. `failureToo` adds the failure's text as
// an entry of its own after the error (the newest generation's steps). True when nothing is
// at the path afterwards.
bool deleteListedFile(RunState& state, const std::string& path, bool failureToo) {
  if (!pathExists(path)) {
    state.log.write("File does not exist: " + path);
    return true;
  }
  if (!isSafeToDelete(state, path)) return false;
  state.log.write("Deleting file : " + path);
  const int status = winplat::deleteFile(winplat::utf8ToWide(path));
  if (status != winplat::ERROR_SUCCESS) {
    state.log.write("  ERROR: Exception while removing file. Ensure files/folder are not locked; then manually remove: " + path,
                    Kind::Error);
    if (failureToo) state.log.write(fileStatusText(status));
    return false;
  }
  if (pathExists(path)) {
    state.log.write("  ERROR: File still exists. Ensure files/folder are not locked; then manually remove: " + path,
                    Kind::Error);
    return false;
  }
  return true;
}

constexpr FactSource kDatabaseSources[] = {FactSource::VornDb, FactSource::PdbDb, FactSource::MediaDb,
                                           FactSource::ZtnuvDb, FactSource::ManagerDb};

// The folder part of a Windows path ("" for a path without a separator).
std::string folderPart(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The run's installer database that a listed file is, if it is one: the same spelling without
// regard to case, or the same file however spelt ("..", another case of a non-ASCII letter).
std::optional<FactSource> installerDatabaseAt(const RunState& state, const std::string& path) {
  const std::string wanted = lowerAscii(path);
  std::optional<std::optional<winplat::FileId>> listed;  // looked up once, when a name matches
  for (const FactSource source : kDatabaseSources) {
    const std::string database = sourcePath(state, source);
    if (database.empty()) continue;
    if (lowerAscii(database) == wanted) return source;
    const size_t separator = database.find_last_of("\\/");
    if (!endsWithFileName(path, std::string_view(database).substr(separator + 1))) continue;
    if (!listed) listed = entryIdentity(path);
    if (*listed && *listed == entryIdentity(database)) return source;
  }
  return std::nullopt;
}

// The run's installer database that lies in a listed folder or below it, if one does: a folder
// tree deleted whole would take the database without the hold its deletion needs, and with it
// what stands for its generation.
std::optional<FactSource> installerDatabaseBelow(const RunState& state, const std::string& folder) {
  const std::string wanted = lowerAscii(folder);
  std::optional<std::optional<winplat::FileId>> listed;
  for (const FactSource source : kDatabaseSources) {
    const std::string database = sourcePath(state, source);
    for (std::string above = folderPart(database); !above.empty(); above = folderPart(above)) {
      if (lowerAscii(above) == wanted) return source;
      if (!listed) listed = entryIdentity(folder);
      if (*listed && *listed == entryIdentity(above)) return source;
    }
  }
  return std::nullopt;
}

// A listed folder that holds an installer database is not deleted: the database files go only
// by the literal entries that hold them first.
bool refusedForDatabase(RunState& state, const std::string& folder) {
  const std::optional<FactSource> database = installerDatabaseBelow(state, folder);
  if (!database) return false;
  state.log.write("  ERROR: Refused to delete " + folder + ": it holds the installer database " +
                      sourcePath(state, *database),
                  Kind::Error);
  return true;
}

// The listed files of one product, their paths resolved (nullopt: one that was refused, already
// logged).
using ListedFiles = std::vector<std::optional<std::string>>;

// An installer database goes only while the run holds it: every one among the files that the
// caller does not hold yet is held before anything of the product is removed. False when one
// cannot be held (logged, and noted in the run's ledger): then nothing of the product goes,
// since what the database stands for is in use.
bool holdListedDatabases(RunState& state, const ListedFiles& paths, DatabaseHolds& holds) {
  for (const std::optional<std::string>& path : paths) {
    if (!path || holds.holds(*path)) continue;
    if (const std::optional<FactSource> database = installerDatabaseAt(state, *path)) {
      if (!holds.hold(state, *database, *path)) return false;
    }
  }
  return true;
}

// Deletes the listed files, a held database the moment its hold ends. True when nothing of
// them is left.
bool deleteListedFiles(RunState& state, const ListedFiles& paths, DatabaseHolds& holds, bool failureToo) {
  bool allGone = true;
  for (const std::optional<std::string>& path : paths) {
    if (!path) {
      allGone = false;
      continue;
    }
    if (holds.holds(*path)) holds.release(*path);
    if (!deleteListedFile(state, *path, failureToo)) allGone = false;
  }
  return allGone;
}

// The payload's name and version from its generation's database ("NULL" without a row).
void readNameAndVersion(RunState& state, Db& db, InstallDirSource source, const std::string& id, std::string& name,
                        std::string& version) {
  const char* sql = source == InstallDirSource::Pdb ? "select productName, version from payloads where PayloadID=?"
                                                    : "select productName, version from zelp_payload where payloadID=?";
  try {
    if (const std::optional<DbRow> row = db.firstRow(sql, {id}); row && row->size() >= 2) {
      name = (*row)[0];
      version = (*row)[1];
    }
  } catch (const std::exception& failure) {
    // Which entry is the payload's is not known: its database is not relied on.
    state.log.write(std::string("Ex: ") + failure.what() + ": ", Kind::Warning);
    noteUnsettled(state, db.source(), failure.what());
  }
}

// The patch folder of an oldest-generation payload that the list does not name.
void addPatchFolder(RunState& state, Db& db, const std::string& id, std::vector<std::string>& folders) {
  std::string installDir;
  try {
    if (const std::optional<DbRow> row =
            db.firstRow("select value from payload_data where payloadID=? and key='INSTALLDIR'", {id});
        row && !row->empty()) {
      installDir = (*row)[0];
    }
  } catch (const std::exception& failure) {
    state.log.write(std::string("Ex: ") + failure.what() + ": ", Kind::Warning);
    noteUnsettled(state, db.source(), failure.what());
    return;
  }
  // An empty install folder is none: "\KorvoPatchFiles\..." would name a folder at the root
  // of whatever drive is current.
  if (installDir.empty()) {
    state.log.write("Warning: Payload with ID : " + id +
                    " does not have an InstallDir value. Deletion of patch files (if any) may not happen.");
    return;
  }
  const std::string folder = installDir + "\\KorvoPatchFiles\\" + id;
  if (pathExists(folder)) folders.push_back(folder);
}

// Install folders come from database rows and the newest generation's session. One that is a
// drive root (or no full path at all) would make every "[INSTALLDIR]\..." leaf name a path
// anywhere on the drive, below the folders the path-safety check protects as wholes: such
// leaves are refused (logged as errors). Called after `leaf` was resolved, when the folder
// values' lookup has kept the product's install folder.
bool refusedForInstallDir(RunState& state, const std::string& leaf, const std::string& path, InstallDirSource source,
                          const std::string& id, const std::string& version, int family) {
  if (source == InstallDirSource::None || leaf.find("[INSTALLDIR]") == std::string::npos) return false;
  const InstallDirCache::Entry* entry =
      state.installDirs.find({source, id, version, source == InstallDirSource::Newest ? family : 0});
  if (entry == nullptr || !entry->folder || !isDriveRootOrNotFull(*entry->folder)) return false;
  state.log.write("  ERROR: Refused to delete " + path + ": the install folder is a drive root or no full path",
                  Kind::Error);
  return true;
}

// A payload's name and version, and a newest-generation product's, are read from a database
// that whoever can write it controls: the entry they select must not be one of this edition's
// pseudo products, whose content (the installer databases, the application manager, the
// desktop application, the credential store) the engines remove only by their own literal
// names. Such an entry is logged as an error and counts as none.
bool refusedPseudoProduct(RunState& state, const ProductContent& content, const std::string& owner) {
  if (!formats::isPseudoProduct(formats::RemovalListEdition::Windows, content.productName, content.version)) {
    return false;
  }
  state.log.write("  ERROR: The database record of " + owner + " names the pseudo product " + content.productName +
                      ", Version : " + content.version + "; its content is not removed",
                  Kind::Error);
  return true;
}

void runPowerShell(RunState& state, const std::string& command) {
  state.log.write("Executing command \"" + command + "\"");
  const std::string program = systemProgram(state, "WindowsPowerShell\\v1.0\\powershell.exe");
  const std::string commandLine = winplat::wideToUtf8(
      winplat::joinCommandLine({winplat::utf8ToWide(program), winplat::utf8ToWide(command)}));
  const Started started = startProgram(state, commandLine, false, Output::Log);
  if (started.status != 0) {
    state.log.write("Exception in running command " + command + " " + started.errorText + ": ", Kind::Warning);
  }
}

// A name as a PowerShell literal: in single quotes nothing is evaluated, and "'" is written
// twice.
std::string singleQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += c;
  }
  return quoted + "'";
}

}  // namespace

ContentRemovalCache& contentRemovalCache(RunState& state) {
  if (!state.contentRemoval) state.contentRemoval = std::make_shared<ContentRemovalCache>();
  return *state.contentRemoval;
}

const ProductRemovalList* productRemovalList(RunState& state) {
  ContentRemovalCache& cache = contentRemovalCache(state);
  const std::string path = state.gScriptdir + "\\Brindlow.xml";
  if (!cache.listRead) {
    cache.list = readProductRemovalList(path);
    cache.listRead = true;
  }
  if (!cache.list) {
    state.log.write("Error : Could not open or parse file : " + path +
                        ". It should be present adjacent to KorvoSkyvaultCleanerTool.exe",
                    Kind::Error);
  }
  return cache.list.get();
}

bool removeProductContent(RunState& state, const std::string& id, Db* db, bool isPayload, const std::string& name,
                          const std::string& version, DatabaseHolds* callerHolds) {
  const InstallDirSource source = isPayload ? sourceOf(state, db) : InstallDirSource::None;
  std::string productName = name;
  std::string productVersion = version;
  if (isPayload && db != nullptr) readNameAndVersion(state, *db, source, id, productName, productVersion);
  state.log.write("Removing content of Product : " + productName + ", Version : " + productVersion);
  // Without what its database tells of it, the payload's entry is not known: nothing goes.
  if (isPayload && db != nullptr && isUnsettled(state, db->source())) return false;

  const ProductRemovalList* list = productRemovalList(state);
  if (list == nullptr) return false;
  std::optional<ProductContent> content = list->findExact(productName, productVersion);
  if (content && isPayload && refusedPseudoProduct(state, *content, "payload " + id)) content.reset();
  const bool listed = content.has_value();
  if (!content) content.emplace();

  // A middle-generation payload's Uninstall key goes apart, once its rows are gone
  // (removePayloadUninstallKey).
  if (isPayload && source == InstallDirSource::Vorn && !listed) {
    // The code becomes a folder name: only in the form a payload code has.
    if (!isBracedGuid(id)) {
      state.log.write("Payload code '" + id + "' is not a braced GUID: its patch folder is left alone", Kind::Warning);
    } else {
      addPatchFolder(state, *db, id, content->folders);
    }
  }

  ListedFiles files;
  for (const std::string& file : content->files) {
    const std::string path = resolveTokens(state, file, id, productVersion, source, isPayload);
    files.push_back(refusedForInstallDir(state, file, path, source, id, productVersion, 2) ? std::nullopt
                                                                                            : std::optional(path));
  }
  DatabaseHolds ownHolds;
  DatabaseHolds& holds = callerHolds != nullptr ? *callerHolds : ownHolds;
  if (!holdListedDatabases(state, files, holds)) {
    state.log.write("Nothing of Product : " + productName + ", Version : " + productVersion + " is removed");
    return false;
  }
  bool allGone = deleteListedFiles(state, files, holds, false);
  for (const std::string& folder : content->folders) {
    const std::string path = resolveTokens(state, folder, id, productVersion, source, isPayload);
    if (refusedForInstallDir(state, folder, path, source, id, productVersion, 2) || refusedForDatabase(state, path) ||
        !RecursiveDeleteFolder(state, path)) {
      allGone = false;
    }
  }
  if (!removeRegistry(state, content->regs)) allGone = false;
  return allGone;
}

bool removePayloadUninstallKey(RunState& state, const std::string& id) {
  // The key is the list's to remove with the payload's content: without a readable list, what
  // belongs to the payload is not known.
  if (productRemovalList(state) == nullptr) return false;
  // The code becomes a key name: only in the form a payload code has.
  if (!isBracedGuid(id)) {
    state.log.write("Payload code '" + id + "' is not a braced GUID: its Uninstall key is left alone", Kind::Warning);
    return true;
  }
  return removeRegistry(state, {kUninstallKey + id});
}

bool loadpathsFromXML(RunState& state, const std::string& name, const std::string& version, int family,
                      std::vector<std::string>& folders, std::vector<std::string>& files,
                      std::vector<std::string>& regs, std::vector<std::string>& appx,
                      std::vector<std::string>& provisionedAppx) {
  try {
    const ProductRemovalList* list = productRemovalList(state);
    if (list == nullptr) return false;
    std::string lookedUp;
    std::optional<ProductContent> content = list->findNewest(name, version, family, &lookedUp);
    if (!content || refusedPseudoProduct(state, *content, "product " + name + " " + version)) return false;
    try {
      const auto append = [](std::vector<std::string>& into, std::vector<std::string>& from) {
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      };
      append(folders, content->folders);
      append(files, content->files);
      append(regs, content->regs);
      append(appx, content->appx);
      append(provisionedAppx, content->provisionedAppx);
    } catch (const std::exception& failure) {
      state.log.write(std::string("Exception occurred Enumeration from XML: Ex: ") + failure.what(), Kind::Warning);
    }
    state.log.write("::Product RemoveZTProductContent: Found Product\"" + lookedUp + "\", \"" + version +
                    "\" Action: Remove::");
    return true;
  } catch (const std::exception& failure) {
    state.log.write(std::string("Exception during Listing files, Ex: ") + failure.what(), Kind::Warning);
    return false;
  }
}

bool removeFiles(RunState& state, const std::string& id, int family, const std::vector<std::string>& files,
                 const std::string& version) {
  ListedFiles paths;
  for (const std::string& file : files) {
    try {
      const std::string path = resolveTokens(state, file, id, version, InstallDirSource::Newest, false, family);
      paths.push_back(refusedForInstallDir(state, file, path, InstallDirSource::Newest, id, version, family)
                          ? std::nullopt
                          : std::optional(path));
    } catch (const std::exception& failure) {
      state.log.write("  ERROR: Exception while removing file. Ensure files/folder are not locked; then manually remove: " +
                          file,
                      Kind::Error);
      state.log.write(failure.what());
      paths.push_back(std::nullopt);
    }
  }
  DatabaseHolds holds;
  return holdListedDatabases(state, paths, holds) && deleteListedFiles(state, paths, holds, true);
}

bool removeFolders(RunState& state, const std::string& id, int family, const std::vector<std::string>& folders,
                   const std::string& version) {
  bool allGone = true;
  for (const std::string& folder : folders) {
    const std::string path = resolveTokens(state, folder, id, version, InstallDirSource::Newest, false, family);
    if (refusedForInstallDir(state, folder, path, InstallDirSource::Newest, id, version, family) ||
        refusedForDatabase(state, path) || !RecursiveDeleteFolder(state, path)) {
      allGone = false;
    }
  }
  return allGone;
}

std::string removeAppxCommand(const std::string& package) {
  return "Remove-AppxPackage -Package " + singleQuoted(package) + " -AllUsers ";
}

std::string removeProvisionedAppxCommand(const std::string& package) {
  return "Remove-AppxProvisionedPackage -Online -PackageName " + singleQuoted(package);
}

void removeAppx(RunState& state, const std::vector<std::string>& packages) {
  for (const std::string& package : packages) runPowerShell(state, removeAppxCommand(package));
}

void removeProvisionedAppx(RunState& state, const std::vector<std::string>& packages) {
  for (const std::string& package : packages) runPowerShell(state, removeProvisionedAppxCommand(package));
}

}  // namespace pellow
