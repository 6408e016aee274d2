// KRVTInstaller: one listed installation of the macOS application and, as class-level
// (static) operations, the cleanup engine behind the listed installations.
//
// This unit holds the engine's shared part and its middle-generation road: the product
// removal list reader and content removal, the installer-file helpers, and the clean-up of a
// middle-generation product through pdb.db and Media_db.db; the installer model (names, icons,
// payload proxies, launching; discovery is KRVTInstallersManager's), the oldest generation's
// engine with the backups, and the newest generation's engine.
//
// Operations and the selectors they stand for. Every operation that removes, or reads what a
// removal depends on, takes the run's ledger (krvt::RunLedger) first; the selectors have no
// such argument.
//   getRootNodeOfXMLGivenPath:                                getRootNodeOfXMLGivenPath(path)
//   removeProductContent:ofVersion:installedAt:xmlNode:       removeProductContent(ledger, name, version, folder, root)
//   ReplaceAllTokens:usingDictionary:                         ReplaceAllTokens(path, dictionary)
//   checkAndRemove:                                           checkAndRemove(path, root, protectedPaths)
//   removeInstallerRelatedFiles:ofVersion:                    removeInstallerRelatedFiles(ledger, name, version)
//   removeUninstallJSandDB:                                   removeUninstallJSandDB(identifier)
//   removeUninstallAppDBandAlias:                             removeUninstallAppDBandAlias(identifier)
//   cleanupLS5:rootNodeOfProdXML:                             cleanupLS5(ledger, productID, root)
//   prepareContentRemoval:isPatchPayload:DBSession:rootNodeOfProdXML:
//                                                             prepareContentRemoval(ledger, payloadID, isPatch,
//                                                                                   description, root)
//   fileManager:shouldProceedAfterError:                      fileManagerShouldProceedAfterError(error)
//   removePayload:DBSession:ProductID:RetType:                removePayload(ledger, payloadID, session, productID,
//                                                                           retType)
//   isPayloadInstalled:DBSession:                             isPayloadInstalled(payloadID, session)
//   removePayloadFromDB:DBSession:                            removePayloadFromDB(payloadID, session)
//   installerWithPath:defaultName:                            installerWithPath(path, defaultName, kind)
//   installerWithPathAndName:driverName:                      installerWithPathAndName(path, name, kind)
//   collectionIDForPayloads:                                  collectionIDForPayloads(proxies)
//   cleanupLS3_LS4:rootNodeOfProdXML:                         cleanupLS3_LS4(ledger, sessionID, root)
//   cleanupZT:rootNodeOfProdXML:                              cleanupZT(ledger, matchName, root)
//
// Success comes from the statuses the steps return and from the ledger, never from the text
// of a log line: a step's success line is written only when every part of it returned success.
// Records go first: what a record stands for on the disk (a product's content, its
// uninstaller, its session folder) is removed only once the record's removal is committed,
// and a record whose removal fails keeps it all.
//
// Every step logs through the application's system log (krvt::appLog) and goes on; nothing
// here stops a run. Removals never take a protected folder, never a relative path, and never
// follow a link out of the folder a listed path was built from (see support/ConfinedRemoval.h).
//
// Thread safety: main thread only, like every engine of the cleaner (the folder tokens switch
// the process's effective user, and the engines hold database sessions of their own).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macapp/engine/KRVTPayloadProxy.h"

#include "macapp/support/PayloadDescription.h"
#include "macapp/support/ProtectedPaths.h"
#include "macapp/support/RunLedger.h"
#include "macapp/support/TokenDictionary.h"
#include "macapp/support/XmlRootNode.h"

struct VorniSession;

class KRVTInstaller {
 public:
  // What a listed entry stands for, decided by discovery from where it was found (never from
  // its display name, which files of the installer folder can set).
  enum class Kind {
    Unclassified,             // made outside discovery
    DesktopApplication,       // [Utilities]/Korvo Skyvault/KVQ
    ApplicationManager,       // [Utilities]/Korvo Application Manager/SVM
    HostFileFix,              // [UserLibrary]/Application Support/Korvo/VESK
    CredentialStore,          // [UserLibrary]/Application Support/Korvo/VESK/ruz.db
    Collection,               // an oldest-generation collection of vorn.db
    MiddleGenerationProduct,  // a product of pdb.db
    NewestGenerationProduct,  // a product of ztnuv.db
  };

  // What removeProductContent did with a list entry.
  enum class ContentRemoval {
    NoEntry,     // the list has no entry for the pair: nothing was removed, nothing logged
    Removed,     // every listed path is gone or was never there (protected ones skipped)
    Incomplete,  // something listed stays: a path that could not be removed, a database that
                 // could not be held, an entry that was refused, or no usable list (logged)
  };

  // An entry for `path` named `name`, whose content removals use the removal list `rootNode`
  // (none: every removal logs "Error in Product XML" and removes nothing listed).
  KRVTInstaller(std::string path, std::string name, krvt::XmlRootNode rootNode, Kind kind = Kind::Unclassified);

  [[nodiscard]] const std::string& path() const { return _path; }
  [[nodiscard]] const std::string& name() const { return _name; }
  [[nodiscard]] const krvt::XmlRootNode& rootNode() const { return _rootNode; }
  [[nodiscard]] Kind kind() const { return _kind; }

  // Entries are equal when their paths are equal as text.
  bool operator==(const KRVTInstaller& other) const { return _path == other._path; }

  // ---- Installer model ----

  // A new entry for an installer that exists on disk: its name is worked out from the
  // installer's "payloads" folder beside `path` (the driver payload's proxy, else the only
  // proxy, gives "ProductName"), else `defaultName`, else the last component of `path`.
  [[nodiscard]] static std::shared_ptr<KRVTInstaller> installerWithPath(const std::string& path,
                                                                        const std::optional<std::string>& defaultName,
                                                                        Kind kind);
  // A new entry with the name as given.
  [[nodiscard]] static std::shared_ptr<KRVTInstaller> installerWithPathAndName(const std::string& path,
                                                                               const std::string& name, Kind kind);

  // The name rule of installerWithPath, on its own.
  [[nodiscard]] static std::string nameFromInstallerFolder(std::string_view path,
                                                           const std::optional<std::string>& defaultName);

  // The bundle's product removal list ("Brindlow.xml" of the main bundle's resources), parsed
  // once per content of the file (path, size and modification time) and shared by every
  // entry; none when the bundle has no readable list.
  [[nodiscard]] static krvt::XmlRootNode sharedProductRemovalList();
  // The shared list when it can serve a removal run (formats::isUsableProductRemovalList); none
  // otherwise, after the ERROR line that names the file. A run asks before it removes
  // anything: without the list its engines would delete records and keep the files.
  [[nodiscard]] static krvt::XmlRootNode productRemovalListForRun();

  // The machine path of the entry's icon file: the resource the bundle at the path names as
  // "CFBundleIconFile" ("Setup.icns" when it names none); none when there is no such bundle
  // or resource. Looked up once.
  [[nodiscard]] const std::optional<std::string>& image() const;

  // Starts the installer's own uninstaller: "Uninstall.app" beside the path when it exists,
  // else the path itself. Only an application bundle is started, and only one that no user
  // but root can change (the bundle, everything in it, and every folder above it owned by
  // root and writable by nobody else, no link on the way): the cleaner runs as root, so a
  // bundle a user planted or can rewrite never runs, and a file that is no application is
  // never opened. Returns whether it was started.
  [[nodiscard]] bool launch() const;

  // One proxy per folder of "payloads" beside the path that holds "<folder>.proxy.xml", in
  // the order of the folder listing; none without that folder.
  [[nodiscard]] std::vector<KRVTPayloadProxy> payloads() const;

  // Removes this oldest-generation session: cleanupLS3_LS4 with the name of the folder that
  // holds the path.
  [[nodiscard]] bool cleanFromVorn(krvt::RunLedger& ledger) const;
  // Removes this middle-generation product: cleanupLS5 with the last component of the path
  // without its extension.
  [[nodiscard]] bool cleanFromPdb(krvt::RunLedger& ledger) const;
  // Removes this newest-generation product: cleanupZT with the last component of the path
  // without its extension ("<code>_<version with _>").
  [[nodiscard]] bool cleanFromZTdb(krvt::RunLedger& ledger) const;

  // Family-wide clean-ups of a listed entry; each returns what the class-level clean-up of
  // the same name ("cleanup...") returns.
  [[nodiscard]] bool cleanSVM(krvt::RunLedger& ledger) const;
  [[nodiscard]] bool cleanKVQ(krvt::RunLedger& ledger) const;
  [[nodiscard]] bool cleanRUZ(krvt::RunLedger& ledger) const;
  [[nodiscard]] bool fixHostFile() const;

  // ---- Product removal list and content removal ----

  // The root element of the XML file at a machine path, or none (see krvt::XmlRootNode for
  // the strict read and the tidied retry).
  [[nodiscard]] static krvt::XmlRootNode getRootNodeOfXMLGivenPath(std::string_view path);

  // Removes the folders and files that the first list entry with exactly this name and version
  // names, files first, each through checkAndRemove. `installFolder` stands for
  // "[INSTALLDIR]"; leaves under it are skipped when it is protected, relative or reached
  // through a link (logged), and for pseudo products, which pass "NULL" through
  // removeListedProduct (logged as the missing "NULL/..."), while their other leaves are
  // removed. The maker's own folder, like every token's folder and the folders above one, is
  // never removed whole. A database that a leaf is or holds (krvt::databasesAtOrBelow) is
  // deleted only while the run holds it (krvt::HeldDatabases): all of them are held before
  // anything of the entry is removed, and when one is unsettled in the ledger or cannot be
  // held, nothing of the entry is removed. The name and version come from a database record,
  // so they never select a pseudo product (formats::isPseudoProduct): such an entry is logged
  // as an ERROR and removes nothing. "Error in Product XML" when `rootNode` is none or empty.
  [[nodiscard]] static ContentRemoval removeProductContent(krvt::RunLedger& ledger, std::string_view productName,
                                                           std::string_view version, std::string_view installFolder,
                                                           const krvt::XmlRootNode& rootNode);

  // `path` with every token of `dictionary` replaced, in one pass from left to right.
  [[nodiscard]] static std::string ReplaceAllTokens(std::string_view path, const krvt::TokenDictionary& dictionary);

  // Removes the file or folder tree at `path` unless it is protected, and logs the outcome:
  // nothing for a system folder, "%@, no such file or directory." when nothing is there,
  // "Successfully removed : %@ " on success, or the error line followed by one removal attempt
  // for every item still below it. `root` is the folder the path was built from. False when
  // something stays that was to go (krvt::isFailure).
  [[nodiscard]] static bool checkAndRemove(std::string_view path, std::string_view root,
                                           const krvt::ProtectedPaths& protectedPaths);

  // ---- Installer files ----

  // Removes a pseudo product's listed content from the bundle's removal list, with the install
  // folder given as "NULL" (leaves under "[INSTALLDIR]" are logged as the missing "NULL/...").
  // Only the engines' own literal names reach it. What an installer's own files stand for is
  // asked first: while a source of a generation whose products use them is unsettled in the
  // ledger, nothing of it is removed (an ERROR naming what failed); the oldest generation's
  // files go only when vorn.db was read and holds no session any more (an LS3 run leaves them
  // for the LS4 sessions still to be read). True when nothing of the entry stays that was to
  // go (also when it stays for sessions vorn.db still holds, or the list has no entry); false
  // when something stays for a failure, or without a readable list.
  [[nodiscard]] static bool removeInstallerRelatedFiles(krvt::RunLedger& ledger, std::string_view productName,
                                                        std::string_view version);

  // Removes "<identifier>.js" and "<identifier>.db" of the uninstall folder in
  // "/Library/Application Support/Korvo/Uninstall". False when one of them could not be
  // removed, or the identifier is not one path component (nothing removed; logged).
  [[nodiscard]] static bool removeUninstallJSandDB(std::string_view identifier);

  // Removes "<identifier>.db", the tree "<identifier>.app" and "<identifier>.data" of
  // "[KorvoCommon]/Uninstall", in this order. False when one of them could not be removed, the
  // identifier is not one path component or "[KorvoCommon]" is not resolved (nothing removed;
  // logged).
  [[nodiscard]] static bool removeUninstallAppDBandAlias(std::string_view identifier);

  // ---- Installer folder readers ----

  // The identifier of the collection that holds these payloads in vorn.db: the payload codes
  // ("KorvoCode") sorted in unsigned byte order, concatenated and digested with MD5 (32
  // lower-case hexadecimal digits). None for no payloads or when a proxy has no code (or one
  // without text); "" when every code is "".
  [[nodiscard]] static std::optional<std::string> collectionIDForPayloads(const std::vector<KRVTPayloadProxy>& payloads);

  // ---- Oldest generation (vorn.db) and backups ----

  // Removes one installation session (a collection of vorn.db; the ID must be one plain path
  // component) as a whole or not at all: each installed payload of it through the collection
  // operations (a payload that another collection still has installed is released and kept),
  // then, when every payload was done, the collection itself, all in one transaction that is
  // rolled back when any part of it fails. Once that removal is committed: the removed
  // payloads' listed content and uninstall files, the session's uninstall files, the standing
  // backup of vorn.db kept in a new time-stamped folder and made anew, and the session's folder
  // in "/Library/Application Support/Korvo/Installers". A collection without an installed
  // payload left is removed as a whole. True only when the session is gone from vorn.db. A
  // vorn.db that is unsettled in the ledger is not touched; a read or change of it that fails
  // is noted there. The success line is written only when every part succeeded; otherwise an
  // ERROR line follows the errors that name what stayed.
  [[nodiscard]] static bool cleanupLS3_LS4(krvt::RunLedger& ledger, std::string_view sessionID,
                                           const krvt::XmlRootNode& rootNode);

  // Copies pdb.db, Media_db.db and ztnuv.db (each that exists, as a consistent snapshot) into
  // a new folder "[KorvoCommon]/backup<time stamp>" ("-1", "-2", ... appended when a backup
  // of the same second exists), logging each copy. Nothing is made when "[KorvoCommon]" does
  // not resolve. Returns true when every database that exists was copied (also when none
  // exists); false, with an ERROR line, when one of them was not: the caller then removes
  // nothing from or with the databases.
  [[nodiscard]] static bool createBackupOfZTDBPDBandMediaDB();

  // ---- Newest generation (ztnuv.db) ----

  // Removes the first top-level product of ztnuv.db that `matchName` names exactly (see
  // krvt::matchesProduct): stops its process for the three products that run one (recorded
  // through the shell), reads its name, install folder and base version, deletes it with the
  // products only it references, and once that deletion is committed removes its listed
  // content by its version (or, when the list has no entry for that version, by its base
  // version) with its uninstall entries. Always true; "Error in opening ZT database" when the
  // database cannot be opened or used. A product whose facts could not be read (a failed
  // query, not a missing value), or whose deletion fails, keeps its files and uninstaller and
  // stays recorded (noted in the ledger).
  static bool cleanupZT(krvt::RunLedger& ledger, std::string_view matchName, const krvt::XmlRootNode& rootNode);

  // The version of the installed file-synchronisation product ("TOLP") with every "."
  // replaced by "_"; none when it is not installed or the database cannot be read (noted in
  // the ledger).
  [[nodiscard]] static std::optional<std::string> getTOLPVersion(krvt::RunLedger& ledger);

  // ---- Family-wide clean-ups ----
  //
  // What the whole family shares: the application manager, the desktop application with its
  // file-synchronisation product, the stored credentials, the boxed family installer's update
  // inventories and the hosts file. Every removal logs and goes on.

  // The application manager: its own package's rows of its nuv.db
  // (removeApplicationManagerRows) first, then its listed files ("Korvo Application Manager",
  // "SVM_COMPLETE"), which hold that database: they stay when the rows could not be removed.
  // False when either part failed.
  [[nodiscard]] static bool cleanupSVM(krvt::RunLedger& ledger);
  // Only the listed files of ("Korvo Application Manager", "SVM_PARTIAL"), asked like
  // cleanupSVM's. False when something of them stays for a failure.
  [[nodiscard]] static bool cleanupSVMpartial(krvt::RunLedger& ledger);
  // The desktop application: removeDesktopApplication. False only when the file-synchronisation
  // product was kept because the databases could not be backed up.
  [[nodiscard]] static bool cleanupKVQ(krvt::RunLedger& ledger);
  // The credential store, listed as ("Korvo Id Credentials", "RUZ_COMPLETE"). False when
  // something of it stays for a failure.
  [[nodiscard]] static bool cleanupRUZ(krvt::RunLedger& ledger);
  // Cleans the hosts file through the bundle's host-file library (Contents/dylibs/
  // Tarnwick.dylib), loaded only when the file and every folder of the bundle above it belong
  // to root (or the bundle's owner) and nobody else can write them. True when the library
  // reported success; then one alert tells the number of entries cleaned.
  [[nodiscard]] static bool fixupHostFile();
  // The lsi update inventories when another installer still uses the inventory folder (a
  // nonlsi inventory or an application-manager reference file exists); otherwise every
  // installer file including the application manager's, then cleanupSVM, the desktop
  // application and cleanupRUZ. Nothing while a source of the middle or newest generations is
  // unsettled in the ledger, or the inventory folders cannot be listed (an ERROR). Each success
  // line is written only when every part of its step succeeded; otherwise an ERROR line
  // follows the errors of the parts.
  static void removeAllUpdaterInventories(krvt::RunLedger& ledger);
  // When pdb.db exists and holds no payload any more: the boxed family installer's files
  // ("LSInstaller", "LS5_LS6_EXCLUDING_YAV") and removeAllUpdaterInventories. Always true. A
  // pdb.db that is unsettled in the ledger holds no answer, and one whose read fails is noted
  // there: nothing is removed.
  static bool performCleanupForPDBbasedProducts(krvt::RunLedger& ledger);
  // Appends the paths of the update inventories, in listing order, to `lsiInventories` (no
  // "nonlsi" marker inside) or `nonlsiInventories`; the manager's own inventory
  // "KorvoApplicationManager-1.0" is never listed. False, with an ERROR line, when the
  // inventory folder is there but cannot be listed or looked into; true otherwise.
  [[nodiscard]] static bool getAllPathsToLS5_lsiInventories(std::vector<std::string>& lsiInventories,
                                                            std::vector<std::string>& nonlsiInventories);
  // The number of entries with the extension "yavref" (exactly) in the application manager's
  // reference folder; 0 without that folder; none, with an ERROR line, when the folder is
  // there but cannot be listed.
  [[nodiscard]] static std::optional<int> getYAVrefFilesCount();
  // Runs cleanupZT for every product of ztnuv.db.
  static void removeInvisibleZTProducts(krvt::RunLedger& ledger);

  // ---- Middle generations (pdb.db and Media_db.db) ----

  // Removes one middle-generation product: removeMiddleProduct. Always true.
  static bool cleanupLS5(krvt::RunLedger& ledger, std::string_view productID, const krvt::XmlRootNode& rootNode);

  // Removes one payload's content from the disk, once its rows are gone: its listed folders and
  // files (by the name, version and install folder `description` holds, as read before its rows
  // went; none: nothing listed is removed, an ERROR), a patch's backup folder, and its
  // uninstall application, database and data. True when all of it is gone.
  [[nodiscard]] static bool prepareContentRemoval(krvt::RunLedger& ledger, std::string_view payloadID,
                                                  bool isPatchPayload,
                                                  const std::optional<krvt::PayloadDescription>& description,
                                                  const krvt::XmlRootNode& rootNode);

  // ---- Instance operations ----

  // The answer to the file manager's error callback: go on after an error. No removal of the
  // engine passes a handler, so nothing consults it.
  [[nodiscard]] bool fileManagerShouldProceedAfterError(std::string_view error) const;

  // Removes an installed payload (or the installed payload it was upgraded into) from pdb.db
  // through the payload operations, and then its content with this entry's removal list.
  // A payload that is not installed and not upgraded into an installed one loses its row and
  // the call returns `retType`. Returns whether the database removal was carried out.
  [[nodiscard]] bool removePayload(krvt::RunLedger& ledger, std::string_view payloadID, VorniSession* session,
                     std::string_view productID, bool retType) const;

  // True when pdb.db records the payload as installed (install state 2).
  [[nodiscard]] bool isPayloadInstalled(std::string_view payloadID, VorniSession* session) const;

  // Deletes the payload's rows and its user actions from pdb.db, and logs the outcome.
  void removePayloadFromDB(std::string_view payloadID, VorniSession* session) const;

 private:
  // The removal of one middle-generation product, in one transaction of pdb.db: its payloads
  // in uninstall order, each only when no other installed payload depends on it, then the
  // product's own rows; once that is committed, each removed payload's update inventory,
  // listed content and uninstall files. Nothing is removed while a source of the middle
  // generations is unsettled in the ledger; a read or change that fails is noted there, rolls
  // the product's rows back and keeps its files. True when the product is gone with every part
  // of it ("Done"); otherwise an ERROR line follows the errors of the parts.
  [[nodiscard]] static bool removeMiddleProduct(krvt::RunLedger& ledger, std::string_view productID,
                                                const krvt::XmlRootNode& rootNode);

  // cleanupZT, telling whether the product is gone: found, deleted from ztnuv.db and every
  // part of its removal done.
  [[nodiscard]] static bool removeNewestProduct(krvt::RunLedger& ledger, std::string_view matchName,
                                                const krvt::XmlRootNode& rootNode);

  // What the desktop application's clean-up did.
  enum class DesktopRemoval {
    Done,                   // every part of it
    Incomplete,             // something stays (logged)
    KeptForWantOfBackup,    // its file-synchronisation product stays: no database backup
  };
  // cleanupKVQ: stops its eleven processes through the shell; when the file-synchronisation
  // product is installed, backs up the databases and removes it through both engines ("TOLP
  // Removed" only when both succeeded, the middle generations' engine only while their sources
  // are settled, since the product is the newest generation's); then the listed files of
  // ("Korvo Skyvault", "KVQ_COMPLETE").
  [[nodiscard]] static DesktopRemoval removeDesktopApplication(krvt::RunLedger& ledger);

  // Who named the pair that selects a list entry: a database record, which may never select
  // a pseudo product, or the engine itself by literal.
  enum class NamedBy { Record, Engine };
  // removeProductContent, with pseudo products selectable only when the engine names them.
  [[nodiscard]] static ContentRemoval removeListedProduct(krvt::RunLedger& ledger, std::string_view productName,
                                                          std::string_view version, std::string_view installFolder,
                                                          const krvt::XmlRootNode& rootNode, NamedBy namedBy);

  std::string _path;
  krvt::XmlRootNode _rootNode;
  std::string _name;
  Kind _kind;
  mutable std::optional<std::optional<std::string>> _image;  // outer: looked up yet
};
