// The built application, installed into an image as the machine sees it, run as an
// administrator's script runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "macapp/engine/tests/EachGenerationDatabases.h"
#include "macapp/app/tests/InstalledApplication.h"
#include "platform/image/Journal.h"
#include "testing/DamagedDatabase.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using app_testing::InstalledApplication;
using app_testing::kBundle;
using app_testing::kCredentials;
using app_testing::kLog;

// Every check on output and logs goes through this substring search. An empty `part` always
// matches, because find of an empty string returns 0.
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The start runs with effective uid 501. It is expected to ask for the administrator right and to
// restart the bundle's executable with the same argument. The elevated copy then does the silent
// removal and prints the result line. Startup.h says an unprivileged start returns the status its
// elevated copy ended with, so the 0 checked here is the copy's.
TEST(Application, UnprivilegedStartElevatesAndTheCopyRunsTheSilentRemoval) {
  InstalledApplication app(501, "allow");
  // The group title is given in lower case here and in upper case at 191, and both runs remove the
  // file, so group titles are matched without regard to case.
  const testing_support::ProgramRun run = app.run({"--removeAll=korvoidcredentials"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << app.log();
  EXPECT_FALSE(app.image.exists(kCredentials));
  const std::string log = app.log();
  // Only presence is checked, in any order: the start banner, the version line, the mode, the
  // action, the product and the end banner.
  for (const char* line : {"***************Starting New Session*****************", "Cleaner tool Version: ",
                           "Mode=Silent mode", "Action=REMOVE_ALL", "Product=Korvo Id Credentials",
                           "***************End Session*****************"}) {
    EXPECT_TRUE(holds(log, line)) << line << "\n" << log;
  }
  // The root copy made the log. Startup.h says the log is handed to its owner through the
  // descriptor, so its owner must be the console user 501 and not root.
  struct stat status {};
  ASSERT_EQ(::stat(app.image.host(kLog).c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 501u);
  bool asked = false;
  bool elevated = false;
  // Each matching journal entry overwrites its flag, so only the last authorization entry and the
  // last privileged entry decide the result.
  for (const machine::JournalEntry& entry : machine::readJournal()) {
    // `asked` holds only when the last authorization entry has exactly this detail, which names
    // the administrator right.
    if (entry.kind == "authorization") asked = entry.detail == "system.privilege.admin -> 0";
    if (entry.kind == "privileged") {
      // The restart must name the executable inside the installed bundle and must carry the
      // original argument through unchanged.
      elevated = holds(entry.detail, std::string(kBundle) + "/Contents/MacOS/Korvo Skyvault Cleaner Tool") &&
                 holds(entry.detail, "--removeAll=korvoidcredentials");
    }
  }
  EXPECT_TRUE(asked);
  EXPECT_TRUE(elevated);
}

// An unknown group title does not end the run. The application falls back to the window, which is
// driven from standard input here. Accepting the licence and quitting leaves the file in place.
TEST(Application, AMistypedGroupOpensTheWindow) {
  InstalledApplication app;
  // The second argument of `run` is fed to standard input, one command per line, for the terminal
  // front end that CleanerRunner::runApplication describes.
  const testing_support::ProgramRun run = app.run({"--removeAll=LS7"}, "click Accept\nquit\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(holds(run.standardOutput, "=== Korvo Skyvault Cleanup ===")) << run.standardOutput;
  EXPECT_TRUE(holds(app.log(), "Falling back to UI mode.")) << app.log();
  EXPECT_TRUE(app.image.exists(kCredentials));
}

// A removal that got under way answers "Exit Code: 0", whatever its steps logged: here the
// backup folder cannot be made, and there is no database it would have saved.
TEST(Application, ARemovalThatGotUnderWayPrintsTheExitCodeWhateverItLogged) {
  InstalledApplication app;
  // Deleting the support folder leaves no place to make the backup folder. The backup step logs an
  // error while the removal itself goes on.
  std::filesystem::remove_all(app.image.host("/Library/Application Support/Korvo"));
  const testing_support::ProgramRun run = app.run({"--removeAll=KORVOIDCREDENTIALS"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << app.log();
  EXPECT_TRUE(holds(app.log(), "ERROR: No backup folder made")) << app.log();
  EXPECT_FALSE(app.image.exists(kCredentials));
}

// Without a usable removal list a run would delete the installers' records and keep every
// product folder, which no later run could find again: it removes nothing.
TEST(Application, AnUnusableRemovalListRemovesNothing) {
  // This is the product removal list inside the bundle. Each case below spoils it a different way
  // before a removeAll run.
  const std::string list = std::string(kBundle) + "/Contents/Resources/Brindlow.xml";
  // Each case pairs a name for SCOPED_TRACE with a function that spoils the list in the fresh
  // image.
  const std::vector<std::pair<const char*, std::function<void(testing_support::ImageBuilder&)>>> cases = {
      {"missing", [&](testing_support::ImageBuilder& image) { std::filesystem::remove(image.host(list)); }},
      {"empty", [&](testing_support::ImageBuilder& image) { image.file(list, ""); }},
      {"not XML", [&](testing_support::ImageBuilder& image) { image.file(list, "this is no list"); }},
      {"without products", [&](testing_support::ImageBuilder& image) { image.file(list, "<Products/>\n"); }},
      {"a folder",
       [&](testing_support::ImageBuilder& image) {
         std::filesystem::remove(image.host(list));
         image.folder(list);
       }},
      {"a link",
       [&](testing_support::ImageBuilder& image) {
         // The list's content is first copied to a file outside the bundle, and then the list is
         // replaced by a symbolic link to that copy. The content stays valid, so only the link
         // makes the list unusable.
         image.file("/private/tmp/Brindlow.xml", image.read(list).value_or(""));
         std::filesystem::remove(image.host(list));
         image.link(list, "/private/tmp/Brindlow.xml");
       }},
  };
  // Each case builds its own application and image, so one case's spoiling cannot carry over into
  // the next.
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    InstalledApplication app;
    // The newest generation's database gets a product with code "X", and a file of its
    // installation is written. Both must survive a run that refused to start.
    engine_testing::writeNewestGenerationDatabase();
    app.image.file("/Applications/Newest/N.app/x", "x");
    spoil(app.image);
    // Startup.h says a removeAll clean-up without a usable product removal list did not get under
    // way. The run therefore prints the error hint instead of the exit code.
    const testing_support::ProgramRun run = app.run({"--removeAll=All"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, std::string("ERROR. Refer log at: ") + kLog + "\n") << app.log();
    EXPECT_TRUE(holds(app.log(), "ERROR: The product removal list '" + list + "' cannot be used")) << app.log();
    // The query still returns the single code "X", which shows that the installer's record was
    // left in the database.
    EXPECT_EQ(testing_support::queryNuvDatabase(testing_support::kNuvDatabasePath,
                                                "SELECT QUVCode FROM product_installation_info"),
              std::vector<std::string>{"X"});
    EXPECT_TRUE(app.image.exists("/Applications/Newest/N.app/x"));
    EXPECT_TRUE(app.image.exists(kCredentials));
  }
}

// Databases that cannot be backed up (here pdb.db, which another process holds locked for the
// whole run) are neither cleaned nor deleted with the installer's files.
TEST(Application, AFailedBackupRemovesNothing) {
  InstalledApplication app;
  {
    // Both fixtures are destroyed when this block ends, before the databases' bytes are taken as
    // the snapshot at 247.
    testing_support::MediaFixture media;
    testing_support::PdbFixture pdb;
    media.suite("{S1}", "Five Suite");
    pdb.payload("{S1}", "Five Suite");
  }
  // These byte snapshots are compared after the run to show that neither middle-generation
  // database changed. A file that is absent reads as nullopt and must stay absent.
  const std::optional<std::string> payloads = app.image.read(testing_support::kPdbDatabase);
  const std::optional<std::string> media = app.image.read(testing_support::kMediaDatabase);
  // `writer` holds an exclusive lock on pdb.db until it goes out of scope at the end of the test,
  // so the lock covers the whole run and the run's backup cannot read the file.
  testing_support::DatabaseLock writer(testing_support::kPdbDatabase, testing_support::DatabaseLock::Kind::Exclusive);
  const testing_support::ProgramRun run = app.run({"--removeAll=All"});
  EXPECT_EQ(run.exitCode, 0);
  // A failed backup keeps removeAll from getting under way, so the run prints the error hint
  // rather than "Exit Code: 0".
  EXPECT_EQ(run.standardOutput, std::string("ERROR. Refer log at: ") + kLog + "\n") << app.log();
  EXPECT_TRUE(holds(app.log(), std::string("ERROR: Failed to back up ") + testing_support::kPdbDatabase)) << app.log();
  EXPECT_TRUE(app.image.read(testing_support::kPdbDatabase) == payloads);
  EXPECT_TRUE(app.image.read(testing_support::kMediaDatabase) == media);
  EXPECT_TRUE(app.image.exists(kCredentials));
}

// A cleanup list in alice's folder, licence accepted, naming one product of one group.
std::string cleanupListNaming(testing_support::ImageBuilder& image, const std::string& group, const std::string& name,
                              const std::string& version) {
  // The list uses a fixed path. For group "LS4", a product name and version "12.0", the file holds
  // Products, then Properties with eulaAccepted 1, then an LS4 element with one Product element
  // that carries productName and version "12.0". The function returns the command-line argument,
  // not the path.
  const std::string path = "/Users/alice/cleanup.xml";
  image.file(path, "<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties><" + group +
                       "><Product productName=\"" + name + "\" version=\"" + version + "\"/></" + group +
                       "></Products>");
  return "--cleanupXML=" + path;
}

// This selects which installer database generation a case seeds. Each branch of the switch at 296
// writes a different database and names a different group in the list.
enum class Generation { Oldest, Middle, Newest };

// A record of one generation's database whose name and version are those of a pseudo product
// of the shipped removal list, and files that pseudo product lists.
struct PseudoRecord {
  const char* name;
  Generation generation;
  std::string productName;
  std::string version;
  std::vector<std::string> listed;
};

// GoogleTest uses this to print a failing case by its name rather than as raw bytes.
void PrintTo(const PseudoRecord& record, std::ostream* out) { *out << record.name; }

class PseudoRecordRun : public ::testing::TestWithParam<PseudoRecord> {};

// The shipped list's pseudo products name what the whole family shares: the engines remove
// them by their own names only. A database record with such a pair is an error and removes
// none of it, while the rest of its product goes.
TEST_P(PseudoRecordRun, RemovesNoneOfThePseudoProductsContent) {
  const PseudoRecord& c = GetParam();
  InstalledApplication app;
  // Each listed file gets distinct content holding its own path. A read after the run then shows
  // the file was left alone, not deleted and written again.
  for (const std::string& path : c.listed) app.image.file(path, "listed " + path);
  // This file belongs to the ordinary payload, which goes with the product. The forged record's
  // install folder gets its own file, forged.txt.
  const std::string quillmark = "/Applications/Quillmark/Korvo Quillmark LS5.app/x";
  app.image.file(quillmark, "x").file("/Applications/Forged/forged.txt", "forged");
  std::string argument;
  // This check is chosen per generation. It is true when that generation's record table has no
  // rows after the run.
  std::function<bool()> recordGone;
  switch (c.generation) {
    // Two payloads share one collection. {D} is an ordinary product and {F} carries the pseudo
    // pair, and each payload's INSTALLDIR points at its own folder. The list names only the
    // ordinary product, under LS4.
    case Generation::Oldest: {
      testing_support::VornFixture vorn;
      vorn.payload("{D}", "Korvo Quillmark LS5", "12.0");
      vorn.payload("{F}", c.productName, c.version);
      vorn.collection("{S}", "{D}");
      vorn.membership("{S}", "{D}", 2);
      vorn.membership("{S}", "{F}", 2);
      vorn.payloadData("{D}", 0, "INSTALLDIR", "/Applications/Quillmark");
      vorn.payloadData("{F}", 0, "INSTALLDIR", "/Applications/Forged");
      argument = cleanupListNaming(app.image, "LS4", "Korvo Quillmark LS5", "12.0");
      recordGone = [] {
        return testing_support::queryNuvDatabase(testing_support::kVornDatabase, "SELECT payloadID FROM zelp_payload")
            .empty();
      };
      break;
    }
    case Generation::Middle: {
      // Distinct fixture ids are made for the suite, the forged payload and the ordinary payload.
      const std::string suite = testing_support::fixtureGuid('P', 1);
      const std::string forged = testing_support::fixtureGuid('A', 1);
      const std::string legitimate = testing_support::fixtureGuid('A', 2);
      testing_support::MediaFixture media;
      testing_support::PdbFixture pdb;
      media.suite(suite, "Five Suite");
      // Both payloads are attached to the one suite in the media database, so a list naming the
      // suite reaches both of them.
      for (const std::string& payload : {forged, legitimate}) {
        media.payload(payload);
        media.suitePayload(suite, payload);
      }
      pdb.payload(suite, "Five Suite");
      pdb.payload(forged, c.productName);
      pdb.payload(legitimate, "Korvo Quillmark LS5");
      // The versions are set after the payloads are written: the case's version goes on the forged
      // payload and 12.0 on the ordinary one.
      pdb.exec("UPDATE payloads SET version = '%q' WHERE PayloadID = '%q'", c.version.c_str(), forged.c_str());
      pdb.exec("UPDATE payloads SET version = '12.0' WHERE PayloadID = '%q'", legitimate.c_str());
      pdb.payloadData(forged, 0, "INSTALLDIR", "/Applications/Forged");
      pdb.payloadData(legitimate, 0, "INSTALLDIR", "/Applications/Quillmark");
      pdb.userAction(suite);
      // The list names the suite and not its payloads, so the payloads are reached only through
      // the suite's records.
      argument = cleanupListNaming(app.image, "LS5", "Five Suite", "1.0");
      recordGone = [] {
        return testing_support::queryNuvDatabase(testing_support::kPdbDatabase, "SELECT PayloadID FROM payloads")
            .empty();
      };
      break;
    }
    case Generation::Newest: {
      // The newest generation has no suite. The one product carries the pseudo pair directly, and
      // the list names that pair itself under the newest group.
      const testing_support::NuvProduct forged{"FORGE", c.version};
      testing_support::NuvDatabaseContent()
          .product(forged)
          .meta(forged, "Name", c.productName)
          .meta(forged, "InstallDir", "/Applications/Forged")
          .write();
      argument = cleanupListNaming(app.image, "Skyvault", c.productName, c.version);
      recordGone = [] {
        return testing_support::queryNuvDatabase(testing_support::kNuvDatabasePath,
                                                 "SELECT QUVCode FROM product_installation_info")
            .empty();
      };
      break;
    }
  }
  // The canaries are the listed files plus the credentials file. `before` is filled in the same
  // order, so index i pairs each canary with its earlier content.
  std::vector<std::string> canaries = c.listed;
  canaries.push_back(kCredentials);
  std::vector<std::optional<std::string>> before;
  for (const std::string& canary : canaries) before.push_back(app.image.read(canary));
  // Only databases present before the run are later required to still exist.
  std::vector<std::string> databases;
  for (const char* database : {testing_support::kVornDatabase, testing_support::kPdbDatabase,
                               testing_support::kMediaDatabase, testing_support::kNuvDatabasePath}) {
    if (app.image.exists(database)) databases.push_back(database);
  }

  const testing_support::ProgramRun run = app.run({argument});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << app.log();
  // Every canary must read exactly as before. A canary that was absent must stay absent, since two
  // nullopt values compare equal.
  for (std::size_t i = 0; i < canaries.size(); ++i) EXPECT_EQ(app.image.read(canaries[i]), before[i]) << canaries[i];
  for (const std::string& database : databases) EXPECT_TRUE(app.image.exists(database)) << database;
  // The expected line is "ERROR: Not removing content of : ", then the case's product name, then
  // its version in parentheses.
  EXPECT_TRUE(holds(app.log(), "ERROR: Not removing content of : " + c.productName + " (" + c.version + ")"))
      << app.log();
  // The record itself is deleted even though the content it points at is kept.
  EXPECT_TRUE(recordGone());
  // The product's ordinary payload went as listed; the newest generation's product has none.
  EXPECT_EQ(app.image.exists(quillmark), c.generation == Generation::Newest);
}

// The lambda names each instance after its `name` field, so each case runs as a test named like
// InstallersAsAMiddlePayload.
INSTANTIATE_TEST_SUITE_P(
    Application, PseudoRecordRun,
    ::testing::Values(
        PseudoRecord{"CredentialStoreAsAMiddlePayload", Generation::Middle, "Korvo Id Credentials", "RUZ_COMPLETE", {}},
        PseudoRecord{"InstallersAsAMiddlePayload",
                     Generation::Middle,
                     "LSInstaller",
                     "LS5_LS6_EXCLUDING_YAV",
                     {"/Library/Application Support/Korvo/Uninstall/other.db",
                      "/Library/Application Support/Korvo/Setup Engine/engine.dat",
                      "/Library/Logs/Korvo/Setup Engine.log"}},
        PseudoRecord{"DesktopApplicationAsAnOldestPayload",
                     Generation::Oldest,
                     "Korvo Skyvault",
                     "KVQ_COMPLETE",
                     {"/Applications/Utilities/Korvo Skyvault/KVQ/x", "/Library/LaunchAgents/com.korvo.KVQ.plist"}},
        PseudoRecord{"OldestInstallerAsAnOldestPayload",
                     Generation::Oldest,
                     "LSInstaller",
                     "LS3_LS4",
                     {"/Library/Application Support/Korvo/Installers/Setup.log"}},
        PseudoRecord{"ApplicationManagerAsANewestProduct",
                     Generation::Newest,
                     "Korvo Application Manager",
                     "SVM_COMPLETE",
                     {"/Applications/Utilities/Korvo Application Manager/SVM/x",
                      "/Library/LaunchDaemons/com.korvo.SVMHelper.plist"}},
        PseudoRecord{"InstallersWithTheUpdaterAsANewestProduct",
                     Generation::Newest,
                     "LSInstaller",
                     "LS5_LS6_INCLUDING_YAV",
                     {"/Library/Application Support/Korvo/YAVUpdaterInventory/1.0/Loomset-5.0/inventory.xml",
                      "/Library/Application Support/Korvo/Updater/updater.dat"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets or clears the immutable flag of a host file; false when the file system or the
// process's rights do not allow it.
bool setImmutable(const std::string& hostPath, bool immutable) {
  // The file is opened read-only, which is enough for the flag ioctls, and without following a
  // link so a link's target is never flagged. A failed open returns false at once.
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read, changed and written back, so only FS_IMMUTABLE_FL changes and the file's
  // other flags stay as they were. On Linux, setting this flag usually needs a privilege the
  // process may lack, and then `done` is false.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// An item of a folder the run removes that cannot be removed: in use (machine.conf), or a
// file made immutable.
struct StuckItem {
  const char* name;
  std::string argument;       // the run; empty: a cleanup list naming the session's product
  std::string folder;         // the folder (or file) that stays
  std::string stuck;          // below it, or the folder itself
  bool immutable;             // otherwise in use
  std::string successText;    // written only when the folder is gone
  std::string errorText = {};  // the error logged first; empty: "<folder> (it is still there)"
  std::function<void(testing_support::ImageBuilder&)> prepare = {};  // more of the machine
};

void PrintTo(const StuckItem& c, std::ostream* out) { *out << c.name; }

class StuckItemRun : public ::testing::TestWithParam<StuckItem> {};

// "{S}" is the session id the fixtures below use for the collection. This is that session's
// installer folder.
const std::string kSessionFolder = "/Library/Application Support/Korvo/Installers/{S}";
const std::string kLsiInventory = "/Library/Application Support/Korvo/YAVUpdaterInventory/1.0/Loomset-5.0";
const std::string kFileSyncFolder = "/Applications/Utilities/Korvo Skyvault File Sync";
const std::string kSessionScript = "/Library/Application Support/Korvo/Uninstall/{S}.js";

// A removal is reported done only when a look finds nothing there: a folder that stays is an
// ERROR naming it, and the success line of what it belongs to is not written.
TEST_P(StuckItemRun, LeavesAnErrorNamingTheFolderAndNoSuccessLine) {
  // Every case seeds the same machine: one oldest-generation payload in session {S}, plus an empty
  // middle-generation pdb made by a fixture that is destroyed when the block ends.
  const StuckItem& c = GetParam();
  InstalledApplication app;
  {
    testing_support::VornFixture vorn;
    vorn.payload("{D}", "Korvo Quillmark LS5", "12.0");
    vorn.collection("{S}", "{D}");
    vorn.membership("{S}", "{D}", 2);
    testing_support::PdbFixture emptyPdb;
  }
  // `file` returns the builder, so the calls chain. They seed a payload in the session folder, the
  // inventory of the lsi products, and an inventory of another product beside it.
  app.image.file(kSessionFolder + "/Payloads/driver.pkg", "driver")
      .file(kLsiInventory + "/inventory.xml", "lsi")
      .file("/Library/Application Support/Korvo/YAVUpdaterInventory/1.0/Other-1.0/nonlsi", "");
  // `prepare` adds to the machine or takes from it for the one case that needs it, before the
  // stuck item is set up.
  if (c.prepare) c.prepare(app.image);
  // When the stuck item lies below the folder, a second file is added so the folder also holds
  // content that can be removed. When the item is the folder itself, nothing is added.
  if (c.stuck != c.folder) app.image.file(c.folder + "/kept.txt", "kept");
  const std::string stuckHost = app.image.host(c.stuck);
  // An immutable case writes the file and flags it, and the test is skipped when the host cannot
  // set the flag. Otherwise the path is added under locked_files, which the struct comment calls
  // in use.
  if (c.immutable) {
    app.image.file(c.stuck, "immutable");
    if (!setImmutable(stuckHost, true)) GTEST_SKIP() << "no immutable files on this file system";
  } else {
    app.image.addConfig("locked_files", "path", c.stuck);
  }
  // Content is snapshotted only for a regular file. A stuck folder gives nullopt, and then only
  // its existence is checked at 481.
  const std::optional<std::string> stuckBefore =
      std::filesystem::is_regular_file(stuckHost) ? app.image.read(c.stuck) : std::nullopt;

  // An empty `argument` means a cleanup list naming the session's product under LS4.
  const std::string argument =
      c.argument.empty() ? cleanupListNaming(app.image, "LS4", "Korvo Quillmark LS5", "12.0") : c.argument;
  const testing_support::ProgramRun run = app.run({argument});
  // The flag is cleared right after the run, ignoring the result, so the host file does not stay
  // immutable after the test.
  if (c.immutable) setImmutable(stuckHost, false);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(app.image.exists(c.stuck));
  if (stuckBefore) {
    EXPECT_EQ(app.image.read(c.stuck), stuckBefore);
  }
  const std::string log = app.log();
  // For the first case the default reads "ERROR: Failed to remove : " followed by the session
  // folder and " (it is still there)". The custom texts are prefixes that end at "(Some" or at
  // "(".
  const std::string error =
      c.errorText.empty() ? "ERROR: Failed to remove : " + c.folder + " (it is still there)" : c.errorText;
  EXPECT_TRUE(holds(log, error)) << log;
  // The success line of the folder's owner must not appear, because the folder is still there.
  EXPECT_FALSE(holds(log, c.successText)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Application, StuckItemRun,
    ::testing::Values(
        StuckItem{"SessionFolderWithAFileInUse", "", kSessionFolder, kSessionFolder + "/Payloads/driver.pkg", false,
                  "Session {S} has been successfully removed"},
        StuckItem{"SessionFolderInUseItself", "", kSessionFolder, kSessionFolder, false,
                  "Session {S} has been successfully removed"},
        StuckItem{"SessionFolderWithAnImmutableFile", "", kSessionFolder, kSessionFolder + "/Resources/setup.dat",
                  true, "Session {S} has been successfully removed"},
        StuckItem{"LsiInventoryWithAFileInUse", "--removeAll=All", kLsiInventory, kLsiInventory + "/inventory.xml",
                  false, "Removed updater inventory for lsi products"},
        StuckItem{"UpdaterInventoryWithAnImmutableFile", "--removeAll=All", kLsiInventory,
                  kLsiInventory + "/locked.dat", true, "Removed updater inventory completely",
                  "ERROR: Failed to remove : /Library/Application Support/Korvo/YAVUpdaterInventory (Some",
                  [](testing_support::ImageBuilder& image) {
                    // Nothing but the boxed family's installer uses the inventories.
                    std::filesystem::remove_all(
                        image.host("/Library/Application Support/Korvo/YAVUpdaterInventory/1.0/Other-1.0"));
                  }},
        StuckItem{"FileSyncWithAnImmutableFile", "--removeAll=All", kFileSyncFolder, kFileSyncFolder + "/sync.dat",
                  true, "CleanupKVQ :: TOLP Removed", "ERROR: Failed to remove : " + kFileSyncFolder + " (Some",
                  [](testing_support::ImageBuilder& image) {
                    image.folder("/Applications/Utilities/Korvo Skyvault/KVQ");
                    const testing_support::NuvProduct fileSync{"TOLP", "1.0"};
                    testing_support::NuvDatabaseContent()
                        .product(fileSync)
                        .meta(fileSync, "Name", "Korvo Skyvault File Sync")
                        .meta(fileSync, "InstallDir", kFileSyncFolder)
                        .write();
                  }},
        StuckItem{"UninstallScriptImmutable", "", kSessionScript, kSessionScript, true,
                  "Session {S} has been successfully removed", "ERROR: Failed to remove : " + kSessionScript + " ("}),
    [](const auto& info) { return std::string(info.param.name); });

// With "cancel" the run prints nothing on standard output and reports the cancelled authorization
// on standard error. It removes nothing and creates no log. Startup.h says the status is 0 when no
// elevated copy ran.
TEST(Application, RefusedElevationRunsNothing) {
  InstalledApplication app(501, "cancel");
  const testing_support::ProgramRun run = app.run({"--removeAll=All"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_TRUE(holds(run.standardError, "Authorization cancelled by user")) << run.standardError;
  EXPECT_TRUE(app.image.exists(kCredentials));
  EXPECT_FALSE(app.image.exists(kLog));
}

// Started from the build folder, the application would find no bundle, removal list or library
// where the machine sees them, and an elevated restart no program: it says where it must be
// installed, and neither asks for the administrator right, logs nor removes anything.
TEST(Application, StartedOutsideTheImageItSaysToInstallItInside) {
  // `euid` is the effective uid the image's process gets. `input` drives the window for the case
  // without arguments.
  struct Case {
    uid_t euid;
    std::vector<std::string> arguments;
    std::string input;
  };
  // There are three cases: a silent run as root, a silent run unprivileged, and a window run as
  // root. Each must be refused the same way.
  const Case cases[] = {
      {0, {"--removeAll=All"}, ""},
      {501, {"--removeAll=KORVOIDCREDENTIALS"}, ""},
      {0, {}, "click Accept\nquit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.euid) + " " + std::to_string(c.arguments.size()));
    InstalledApplication app(c.euid, "allow");
    testing_support::ProgramOptions options;
    options.imageRoot = app.image.root();
    options.standardInput = c.input;
    // The executable is run straight from the build tree with the image as its root, without
    // installing it there. main's check of runningExecutablePath then fails before anything else.
    const testing_support::ProgramRun run = testing_support::runProgram(
        testing_support::buildPath("Korvo Skyvault Cleaner Tool.app/Contents/MacOS/Korvo Skyvault Cleaner Tool"),
        c.arguments, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              "Korvo Skyvault Cleaner Tool: started outside the machine image; it must be installed inside the image "
              "(see the README section \"Running the macOS cleaner from a script\"); refusing to touch this "
              "machine\n");
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_TRUE(app.image.exists(kCredentials));
    EXPECT_FALSE(app.image.exists(kLog));
    // An empty journal shows that no authorization was asked for and no privileged start was made.
    EXPECT_TRUE(machine::readJournal().empty());
  }
}

struct SilentMode {
  const char* name;
  std::vector<std::string> arguments;
  // `logged` is a fragment that must appear in the log, whichever result line is printed.
  bool succeeds;  // prints the exit code; otherwise the hint to the log
  std::string logged;
};

void PrintTo(const SilentMode& mode, std::ostream* out) { *out << mode.arguments.front(); }

class SilentModeAsRoot : public ::testing::TestWithParam<SilentMode> {};

TEST_P(SilentModeAsRoot, PrintsItsResultAndLogsItsReason) {
  const SilentMode& c = GetParam();
  const std::string hint = std::string("ERROR. Refer log at: ") + kLog + "\n";
  InstalledApplication app;
  // There are three lists in the test user's folder: XML cut off in the middle, a licence left
  // unaccepted (eulaAccepted 0), and an accepted list naming one product.
  app.image.file("/Users/alice/broken.xml", "<Products><Properties>");
  app.image.file("/Users/alice/refused.xml",
                 "<Products><Properties><Property name=\"eulaAccepted\">0</Property></Properties></Products>");
  app.image.file("/Users/alice/cleanup.xml",
                 "<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties>"
                 "<Skyvault><Product productName=\"Korvo Id Credentials\" version=\"1\"/></Skyvault>"
                 "</Products>");
  const testing_support::ProgramRun run = app.run(c.arguments);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, c.succeeds ? "Exit Code: 0\n" : hint) << app.log();
  // No silent action, createCleanup included, may leave a cleanup list on the desktop.
  EXPECT_FALSE(app.image.exists("/Users/alice/Desktop/cleanup.xml"));
  EXPECT_TRUE(holds(app.log(), c.logged)) << app.log();
  // The end banner must be logged whether the action succeeded or printed the hint.
  EXPECT_TRUE(holds(app.log(), "***************End Session*****************"));
}

INSTANTIATE_TEST_SUITE_P(
    Application, SilentModeAsRoot,
    ::testing::Values(
        SilentMode{"MissingList", {"--cleanupXML=/Users/alice/missing.xml"}, false,
                   "path either does not exist or not a file."},
        SilentMode{"FolderAsList", {"--cleanupXML=/Users/alice"}, false,
                   "'/Users/alice' path either does not exist or not a file."},
        SilentMode{"BrokenList", {"--cleanupXML=/Users/alice/broken.xml"}, false,
                   "in xml file '/Users/alice/broken.xml'."},
        SilentMode{"RefusedLicence", {"--cleanupXML=/Users/alice/refused.xml"}, false,
                   "ERROR: EULA has not been accepted"},
        SilentMode{"AcceptedList", {"--cleanupXML=/Users/alice/cleanup.xml"}, true, "Action=REMOVE_SELECTED"},
        SilentMode{"MissingFolderForTheList", {"--createCleanup=/Users/alice/nowhere"}, false,
                   "path either does not exist or not a folder."},
        SilentMode{"NoFolderForTheList", {"--createCleanup"}, false,
                   "ERROR: '' path either does not exist or not a folder."},
        SilentMode{"RemoveOldestGeneration", {"--removeAll=LS3_LS4"}, true, "Product=LS4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The commands accept the licence, choose the group, press its clean button and confirm. Then
// `show` prints the screen once more and `quit` closes the window.
TEST(Application, AWindowSessionCleansAllOfOneGroup) {
  InstalledApplication app(501, "allow");
  const testing_support::ProgramRun run = app.run(
      {}, "click Accept\nchoose Korvo Id Credentials\nclick Clean Korvo Id Credentials\nclick Yes\nshow\nquit\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_FALSE(app.image.exists(kCredentials));
  const std::string& screen = run.standardOutput;
  EXPECT_TRUE(holds(screen, "=== Korvo Skyvault Cleanup ===")) << screen;
  EXPECT_TRUE(holds(screen, "[Clean Korvo Id Credentials]")) << screen;
  EXPECT_TRUE(holds(screen, "Do you want to clean up every installation listed for this edition group?")) << screen;
  // After the clean-up the group lists nothing, and has nothing left to clean.
  const std::string last = screen.substr(screen.rfind("==="));
  EXPECT_TRUE(holds(last, "(no rows)")) << screen;
  EXPECT_TRUE(holds(last, "(Clean Korvo Id Credentials)")) << screen;
  const std::string log = app.log();
  // The log must record the mode, the two numbered choices, the product and its version line, the
  // action and the end banner.
  for (const char* line : {"Mode=UI mode", "1. Fix Host File", "2. Korvo Id Credentials", "Product=Korvo Id Credentials",
                           "Product 2=11.", "ACTION: Running cleanup for Korvo Id Credentials",
                           "***************End Session*****************"}) {
    EXPECT_TRUE(holds(log, line)) << line << "\n" << log;
  }
  // The first and last positions are equal only when the banner occurs once. The window's closing
  // logs it, and Startup.h says runCleaner does not log it again after the window.
  EXPECT_EQ(log.find("***************End Session*****************"),
            log.rfind("***************End Session*****************"));
}

// Input ends while the confirmation alert is open. The run must take that as Cancel, log it, and
// end without timing out or removing anything.
TEST(Application, AWindowSessionEndsWhenItsInputEndsAtAnAlert) {
  InstalledApplication app;
  const testing_support::ProgramRun run = app.run({}, "click Accept\nchoose 11\nselect 1\nclick Cleanup selected\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(app.image.exists(kCredentials));
  EXPECT_TRUE(holds(app.log(), "ACTION: User chose to Cancel.")) << app.log();
}

struct JapaneseAnswer {
  const char* name;
  std::string answer;
  bool removed;
};

void PrintTo(const JapaneseAnswer& c, std::ostream* out) { *out << '"' << c.answer << '"'; }

class JapaneseWindow : public ::testing::TestWithParam<JapaneseAnswer> {};

TEST_P(JapaneseWindow, IsDrivenByNumbersAndOnlyYesCleans) {
  const JapaneseAnswer& c = GetParam();
  InstalledApplication app;
  // The environment's AppleLanguages is set to ja. The run then shows Japanese labels and is
  // driven by button numbers rather than English names.
  app.image.setConfig("environment", "AppleLanguages", "ja");
  // "click 1" presses the first button of the licence, and "click 2" the clean button of the
  // chosen group. `c.answer` then answers the confirmation, whose buttons are 1) No and 2) Yes.
  const testing_support::ProgramRun run = app.run({}, "click 1\nchoose 11\nclick 2\n" + c.answer);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(holds(run.standardOutput, "1) [同意する]\n")) << run.standardOutput;
  EXPECT_TRUE(holds(run.standardOutput, "1) [No]  2) [Yes]\n")) << run.standardOutput;
  EXPECT_EQ(app.image.exists(kCredentials), !c.removed) << app.log();
}

// "yes" and "2" both pick Yes and clean. "no", "1" and end of input leave the file.
INSTANTIATE_TEST_SUITE_P(Application, JapaneseWindow,
                         ::testing::Values(JapaneseAnswer{"Yes", "yes\n", true}, JapaneseAnswer{"Two", "2\n", true},
                                           JapaneseAnswer{"No", "no\n", false}, JapaneseAnswer{"One", "1\n", false},
                                           JapaneseAnswer{"EndOfInput", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostFileAnswers {
  const char* name;
  std::string answers;  // to the confirmation, then to the completion alert
  bool cleaned;
};

void PrintTo(const HostFileAnswers& c, std::ostream* out) { *out << '"' << c.answers << '"'; }

class HostFileFix : public ::testing::TestWithParam<HostFileAnswers> {};

TEST_P(HostFileFix, AndItsCompletionAlertAreAnsweredFromTheTerminal) {
  const HostFileAnswers& c = GetParam();
  InstalledApplication app;
  // The hosts file gets one extra line besides localhost. That line holds the vendor's name, which
  // the check at 704 looks for.
  app.image.file("/private/etc/hosts", "127.0.0.1\tlocalhost\n127.0.0.1\tactivate.korvo.example\n");
  const testing_support::ProgramRun run =
      app.run({}, "click Accept\nchoose Fix Host File\nselect 1\nclick Cleanup selected\n" + c.answers);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(holds(run.standardOutput, "1) [Cancel]  2) [Cleanup]\n")) << run.standardOutput;
  // The alert must count one removed entry, the single extra line.
  EXPECT_EQ(holds(run.standardOutput, "!!! The hosts file was cleaned.\nEntries removed from the hosts file: 1\n1) [OK]\n"),
            c.cleaned)
      << run.standardOutput;
  EXPECT_EQ(holds(app.image.read("/private/etc/hosts").value_or(""), "korvo"), !c.cleaned);
}

// "2", "yes", "Cleanup" and "click Cleanup" pick the second button and clean. "1", "no", "click
// Cancel" and end of input do not clean.
INSTANTIATE_TEST_SUITE_P(
    Application, HostFileFix,
    ::testing::Values(HostFileAnswers{"EndOfInput", "", false}, HostFileAnswers{"No", "no\n", false},
                      HostFileAnswers{"One", "1\n", false}, HostFileAnswers{"ClickCancel", "click Cancel\n", false},
                      HostFileAnswers{"Yes", "yes\n", true}, HostFileAnswers{"TwoThenNo", "2\nno\n", true},
                      HostFileAnswers{"ClickCleanupThenOne", "click Cleanup\n1\n", true},
                      HostFileAnswers{"CleanupThenClickOk", "Cleanup\nclick OK\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LicenceAnswer {
  const char* name;
  std::string input;
  bool written;
};

void PrintTo(const LicenceAnswer& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class CreateCleanup : public ::testing::TestWithParam<LicenceAnswer> {};

// Only accepting the licence writes cleanup.xml to the desktop folder and prints its place.
// Quitting, or input ending, prints the hint.
TEST_P(CreateCleanup, WritesTheListOnlyOnceTheLicenceIsAccepted) {
  const LicenceAnswer& c = GetParam();
  const std::string hint = std::string("ERROR. Refer log at: ") + kLog + "\n";
  InstalledApplication app;
  const testing_support::ProgramRun run = app.run({"--createCleanup=/Users/alice/Desktop"}, c.input);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(app.image.exists("/Users/alice/Desktop/cleanup.xml"), c.written);
  // The licence is the only window shown.
  EXPECT_TRUE(holds(run.standardOutput, "=== License Agreement ===")) << run.standardOutput;
  EXPECT_FALSE(holds(run.standardOutput, "=== Korvo Skyvault Cleanup ===")) << run.standardOutput;
  if (c.written) {
    EXPECT_TRUE(holds(run.standardOutput, "Cleanup XML created at: /Users/alice/Desktop/cleanup.xml"))
        << run.standardOutput;
  } else {
    // Exactly one hint, whoever ended the run.
    const std::size_t first = run.standardOutput.find(hint);
    ASSERT_NE(first, std::string::npos) << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find(hint, first + 1), std::string::npos) << run.standardOutput;
  }
  EXPECT_TRUE(holds(app.log(), "Action=CREATE_CLEANUP")) << app.log();
}

// Three of the four answers end the run without the list, whether the window or the input ended
// it.
INSTANTIATE_TEST_SUITE_P(Application, CreateCleanup,
                         ::testing::Values(LicenceAnswer{"ClickAccept", "click Accept\n", true},
                                           LicenceAnswer{"ClickQuit", "click Quit\n", false},
                                           LicenceAnswer{"Quit", "quit\n", false},
                                           LicenceAnswer{"EndOfInput", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The log path is a link to a root-only file with mode 0440. The log is opened without following
// links, so opening fails and the target keeps its one line.
TEST(Application, ALinkPlantedAtTheLogIsNotFollowed) {
  InstalledApplication app;
  app.image.file("/private/etc/sudoers", "root ALL\n", 0440);
  app.image.link(kLog, "/private/etc/sudoers");
  const testing_support::ProgramRun run = app.run({"--cleanupXML=/Users/alice/missing.xml"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(app.image.read("/private/etc/sudoers"), "root ALL\n");
  // The failure is reported on standard error, which Startup.h says stays as it was. The result
  // line still names the log path.
  EXPECT_TRUE(holds(run.standardError, "ERROR: Failed to create log file")) << run.standardError;
  EXPECT_EQ(run.standardOutput, std::string("ERROR. Refer log at: ") + kLog + "\n");
}

struct UnusableDatabase {
  const char* file;
  bool pipe;  // replaced by a pipe; otherwise given a second name outside the image
};

void PrintTo(const UnusableDatabase& c, std::ostream* out) { *out << c.file << (c.pipe ? " pipe" : " linked"); }

class UnusableDatabaseRun : public ::testing::TestWithParam<UnusableDatabase> {};

// An installer database replaced by a pipe, or given a second name outside the image: the
// run is neither held by the pipe nor changes the outside file, and ends its session.
TEST_P(UnusableDatabaseRun, IsNeitherWaitedOnNorChanged) {
  // The parameter's two fields are copied into local names.
  const auto [file, pipe] = GetParam();
  InstalledApplication app;
  {
    testing_support::VornFixture vorn;
    vorn.payload("{P1}", "Old Suite", "3.0");
    vorn.collection("{C1}", "{P1}");
    vorn.membership("{C1}", "{P1}", 2);
    testing_support::MediaFixture media;
    testing_support::PdbFixture pdb;
    media.suite("{S1}", "Five Suite");
    pdb.payload("{S1}", "Five Suite");
  }
  const testing_support::NuvProduct tool{"TOOL", "19.0.0"};
  testing_support::NuvDatabaseContent().product(tool).meta(tool, "Name", "Tool").write();
  // `path` is the host path of the case's database inside the image. `outside` sits beside the
  // image root, outside the image.
  const std::string path = app.image.host(std::string(testing_support::kVornFolder) + "/" + file);
  const std::string outside = app.image.root() + "-outside.db";
  if (pipe) {
    // A FIFO with no writer blocks a reader's open. A run that opened this file would hang and
    // show up as `timedOut`.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
  } else {
    // The database is moved outside and linked back, so the one file now has a second name outside
    // the image. Its bytes must not change.
    ASSERT_EQ(::rename(path.c_str(), outside.c_str()), 0);
    ASSERT_EQ(::link(outside.c_str(), path.c_str()), 0);
  }
  // In the pipe cases nothing is made at `outside`, so this compares two reads of the same path
  // that was never created.
  const std::string before = testing_support::hostFileBytes(outside);

  const testing_support::ProgramRun run = app.run({"--removeAll=All"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(testing_support::hostFileBytes(outside), before);
  EXPECT_TRUE(holds(app.log(), "***************End Session*****************")) << app.log();
  ::unlink(outside.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Application, UnusableDatabaseRun,
    ::testing::Values(UnusableDatabase{"vorn.db", true}, UnusableDatabase{"vorn.db", false},
                      UnusableDatabase{"pdb.db", true}, UnusableDatabase{"pdb.db", false},
                      UnusableDatabase{"Media_db.db", true}, UnusableDatabase{"Media_db.db", false},
                      UnusableDatabase{"ztnuv.db", true}, UnusableDatabase{"ztnuv.db", false}),
    [](const auto& info) {
      // Dots and underscores are dropped, so Media_db.db with a pipe gives MediadbdbPipe.
      std::string name = info.param.file;
      name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
      name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
      return name + (info.param.pipe ? "Pipe" : "Linked");
    });

// One installation of each generation, each with its files listed for removal, and the middle
// generation's installer files that a removal of everything takes last.
struct DamagedDatabaseMachine {
  // Members are initialised in this order, so `app` and its image exist before the constructor
  // body writes into them.
  InstalledApplication app;
  const std::string kKorvo = testing_support::kKorvoRoot;
  const std::string kCanaries[2] = {"/Applications/Notebook.app/Contents/Info.plist",
                                    "/Library/Application Support/Korvo/notes.txt"};
  const std::string kSetupEngine = kKorvo + "/Setup Engine/engine.bin";

  DamagedDatabaseMachine() {
    // The constructor writes every generation's databases, one installed file per generation, the
    // setup engine file and two canaries. It then replaces the bundle's removal list.
    engine_testing::writeEachGenerationsDatabases();
    for (const char* file : {"/Applications/Old/Old.app/x", "/Applications/Tessera/Tessera.app/x",
                             "/Applications/Newest/N.app/x"}) {
      app.image.file(file, "x");
    }
    app.image.file(kSetupEngine, "engine");
    for (const std::string& canary : kCanaries) app.image.file(canary, "canary " + canary);
    // The two middle-generation databases are listed as files of the installer pseudo products.
    const std::vector<std::string> installerFiles = {"[KorvoCommon]/vorn/pdb.db", "[KorvoCommon]/vorn/Media_db.db"};
    // The new list has three ordinary products, one per generation, and two installer pseudo
    // products that share the setup engine folder and the two database files.
    app.image.file(std::string(kBundle) + "/Contents/Resources/Brindlow.xml",
                   testing_support::productRemovalListXml(
                       {{"Old Payload", "1.0", {"[INSTALLDIR]/Old.app"}, {}},
                        {"Korvo Tessera", "1.0", {"[INSTALLDIR]/Tessera.app"}, {}},
                        {"N", "1.2.3", {"[INSTALLDIR]/N.app"}, {}},
                        {"LSInstaller", "LS5_LS6_EXCLUDING_YAV", {"[KorvoCommon]/Setup Engine"}, installerFiles},
                        {"LSInstaller", "LS5_LS6_INCLUDING_YAV", {"[KorvoCommon]/Setup Engine"}, installerFiles}}));
  }

  // The run's backup folder: the first of the folders "backup<time stamp>[-<n>]" that the run
  // made (later steps make more); "" when there is none.
  std::string runBackupFolder() const {
    // Only names that begin with "backup2" count. The lexicographically smallest is taken, so
    // "backupT" sorts before "backupT-1". A missing match gives "".
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(app.image.host(kKorvo))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("backup2")) names.push_back(name);
    }
    if (names.empty()) return {};
    return kKorvo + "/" + *std::min_element(names.begin(), names.end());
  }
};

struct DamagedMacDatabase {
  const char* name;
  std::string path;
  std::vector<std::string> kept;       // the installations that stay: "Old", "Tessera", "Newest"
  bool middleInstallerFilesKept;       // after "--removeAll=All": the middle generation's installer files stay
  bool listCompleted;                  // a cleanup list of the three reports success
};

void PrintTo(const DamagedMacDatabase& database, std::ostream* out) { *out << database.name; }

class DamagedDatabaseRun
    : public ::testing::TestWithParam<std::tuple<DamagedMacDatabase, testing_support::Damage>> {
 protected:
  // The database of the case damaged on `machine`; returns the damaged bytes.
  std::string damage(DamagedDatabaseMachine& machine) const {
    // The case's database is damaged the case's way, and the damaged bytes are returned so the
    // file can be compared after the run.
    return testing_support::damageDatabase(machine.app.image, std::get<0>(GetParam()).path, std::get<1>(GetParam()));
  }

  // The error line with SQLite's text, the damaged file and the canaries as they were, and
  // exactly the installations of the case kept.
  void expectKeptAsItWas(DamagedDatabaseMachine& machine, const std::string& damaged) const {
    const auto& [database, damage] = GetParam();
    const std::string log = machine.app.log();
    // The expected line is "ERROR: The database ", the path, " cannot be read: ", and SQLite's
    // message for that damage.
    EXPECT_TRUE(holds(log, "ERROR: The database " + database.path + " cannot be read: " +
                               std::string(testing_support::sqliteTextFor(damage))))
        << log;
    EXPECT_TRUE(machine.app.image.read(database.path) == damaged) << "the damaged database changed";
    for (const std::string& canary : machine.kCanaries) EXPECT_EQ(machine.app.image.read(canary), "canary " + canary);
    for (const auto& [installation, file] : std::vector<std::pair<std::string, std::string>>{
             {"Old", "/Applications/Old/Old.app/x"},
             {"Tessera", "/Applications/Tessera/Tessera.app/x"},
             {"Newest", "/Applications/Newest/N.app/x"}}) {
      // Each installation's file must exist exactly when the case lists it in `kept`. For example,
      // Pdb keeps only Tessera.
      const bool kept = std::find(database.kept.begin(), database.kept.end(), installation) != database.kept.end();
      EXPECT_EQ(machine.app.image.exists(file), kept) << installation << "\n" << log;
    }
  }
};

// "--removeAll=All" with one installer database damaged: the run removes what the other
// databases record, keeps the damaged file as it was and what only it decides, logs the error
// with SQLite's text, and answers as every removal that got under way.
TEST_P(DamagedDatabaseRun, RemoveAllKeepsItAndWhatItDecides) {
  const DamagedMacDatabase& database = std::get<0>(GetParam());
  DamagedDatabaseMachine machine;
  // The damage is done before the run, so the backup taken by the run sees the damaged bytes.
  const std::string damaged = damage(machine);

  const testing_support::ProgramRun run = machine.app.run({"--removeAll=All"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "Exit Code: 0\n");
  expectKeptAsItWas(machine, damaged);
  EXPECT_EQ(machine.app.image.exists(machine.kSetupEngine), database.middleInstallerFilesKept);
  // `middle == database.path` compares a const char* with a std::string by content. It skips the
  // damaged file, whose content is checked separately.
  for (const char* middle : {testing_support::kPdbDatabase, testing_support::kMediaDatabase}) {
    if (middle == database.path) continue;
    EXPECT_EQ(machine.app.image.exists(middle), database.middleInstallerFilesKept) << middle;
  }
  // The backup is taken first, the damaged database in it as it was.
  const std::string backup = machine.runBackupFolder();
  ASSERT_FALSE(backup.empty()) << machine.app.log();
  // All three later-generation databases must be copied into the backup. The copy of the damaged
  // one must match the damaged bytes exactly.
  for (const char* file : {"pdb.db", "Media_db.db", "ztnuv.db"}) {
    const std::string copy = backup + "/" + file;
    EXPECT_TRUE(machine.app.image.exists(copy)) << copy;
    if (database.path.ends_with(std::string("/") + file)) {
      EXPECT_TRUE(machine.app.image.read(copy) == damaged) << copy << " is not the damaged database as it was";
    }
  }
}

// A cleanup list naming the three installations, with one database damaged: what the other
// databases record goes; the result line is the list's own.
TEST_P(DamagedDatabaseRun, ACleanupListKeepsItAndWhatItRecords) {
  const DamagedMacDatabase& database = std::get<0>(GetParam());
  DamagedDatabaseMachine machine;
  const std::string damaged = damage(machine);
  // The list names one product in each of LS4, LS5 and the newest group, with the licence
  // accepted.
  machine.app.image.file("/Users/alice/cleanup.xml",
                         "<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties>"
                         "<LS4><Product productName=\"Old Payload\" version=\"1.0\"/></LS4>"
                         "<LS5><Product productName=\"Tessera Suite\" version=\"1.0\"/></LS5>"
                         "<Skyvault><Product productName=\"N\" version=\"1.2.3\"/></Skyvault></Products>");

  const testing_support::ProgramRun run = machine.app.run({"--cleanupXML=/Users/alice/cleanup.xml"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  // `listCompleted` chooses between the exit code and the hint. Only the Pdb case fails, because
  // its entry cannot be looked up.
  EXPECT_EQ(run.standardOutput,
            database.listCompleted ? std::string("Exit Code: 0\n") : std::string("ERROR. Refer log at: ") + kLog + "\n");
  expectKeptAsItWas(machine, damaged);
  // A list removes no installer files.
  EXPECT_TRUE(machine.app.image.exists(machine.kSetupEngine));
}

// Combine runs each of the four databases with each damage in kEveryDamage. An instance is named
// by the database name plus the damage name.
INSTANTIATE_TEST_SUITE_P(
    EachDatabaseAndDamage, DamagedDatabaseRun,
    ::testing::Combine(
        ::testing::Values(
            DamagedMacDatabase{"Vorn", testing_support::kVornDatabase, {"Old"}, false, true},
            // Whether a middle-generation product is left is unknown: its installer files
            // and its other database stay. The list's entry of the product cannot be looked
            // up in pdb.db, which the list reports.
            DamagedMacDatabase{"Pdb", testing_support::kPdbDatabase, {"Tessera"}, true, false},
            DamagedMacDatabase{"Media", testing_support::kMediaDatabase, {"Tessera"}, true, true},
            // The later installers' files hold the uninstall folder, where the newest
            // generation's uninstallers live: they stay with the middle generation's.
            DamagedMacDatabase{"Ztnuv", testing_support::kNuvDatabasePath, {"Newest"}, true, true}),
        ::testing::ValuesIn(testing_support::kEveryDamage)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::string(testing_support::nameOf(std::get<1>(info.param)));
    });

}  // namespace
