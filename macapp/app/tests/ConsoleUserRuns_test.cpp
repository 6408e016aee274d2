// Whole runs of the built application for console users whose folders it must not work in,
// started as root and started by the user and elevated. A home that is missing or someone
// else's folder is skipped: the run goes on without the user's folders (the log included), with
// an ERROR line on standard error, and changes nothing but the machine-wide steps' own. Every
// other such user is refused before anything with status 1 and one line on standard error, and
// nothing of the machine changes (no entry, owner, mode or byte, and no line of the journal but
// those of the elevation).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "macapp/app/tests/InstalledApplication.h"
#include "platform/image/Journal.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"

namespace {

using app_testing::InstalledApplication;
using app_testing::kBundle;
using testing_support::ImageBuilder;

constexpr const char* kDesktopApplication = "/Applications/Utilities/Korvo Skyvault/KVQ/Info.plist";
constexpr const char* kMachinePreferences = "/Library/Preferences/com.korvo.KVQ.plist";
constexpr const char* kAlicePreferences = "/Users/alice/Library/Preferences/com.korvo.KVQ.plist";
constexpr const char* kBobPreferences = "/Users/bob/Library/Preferences/com.korvo.KVQ.plist";
constexpr const char* kPreferencesBelowHome = "/Library/Preferences/com.korvo.KVQ.plist";
constexpr const char* kCredentialsBelowHome = "/Library/Application Support/Korvo/VESK/ruz.db";
constexpr const char* kBobCredentials = "/Users/bob/Library/Application Support/Korvo/VESK/ruz.db";

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kJournal = ".machine/journal.tsv";

// Every entry under the image but the journal (addedJournalKinds), with its owner and mode: a
// folder, a link with its target, or a file with its bytes (one larger than 64 KiB, such as the
// application's executable, by its size and a digest of its bytes).
std::map<std::string, std::string> imageEntries(const ImageBuilder& image) {
  constexpr off_t kWholeBytes = 64 * 1024;
  std::map<std::string, std::string> entries;
  const std::filesystem::path root(image.root());
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = item.path().lexically_relative(root).string();
    if (relative == kJournal) continue;
    struct stat status {};
    if (::lstat(item.path().c_str(), &status) != 0) {
      entries[relative] = "unreadable";
      continue;
    }
    std::string entry = std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " +
                        std::to_string(status.st_mode & 07777) + " ";
    if (S_ISLNK(status.st_mode)) {
      entry += "link to " + std::filesystem::read_symlink(item.path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      entry += "folder";
    } else {
      const std::string bytes = testing_support::hostFileBytes(item.path().string());
      entry += status.st_size > kWholeBytes
                   ? std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes))
                   : bytes;
    }
    entries[relative] = entry;
  }
  return entries;
}

std::optional<std::string> entryOf(const std::map<std::string, std::string>& entries, const std::string& name) {
  const auto found = entries.find(name);
  if (found == entries.end()) return std::nullopt;
  return found->second;
}

// Every entry that differs between two listings, with both states cut to their start ("none"
// where an entry is missing).
std::vector<std::string> differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  const auto state = [](const std::map<std::string, std::string>& entries, const std::string& name) {
    return entryOf(entries, name).value_or("none").substr(0, 80);
  };
  std::vector<std::string> changed;
  for (const auto* listing : {&before, &after}) {
    for (const auto& [name, ignored] : *listing) {
      if (entryOf(before, name) != entryOf(after, name) && (listing == &before || before.count(name) == 0)) {
        changed.push_back(name + ": " + state(before, name) + " -> " + state(after, name));
      }
    }
  }
  return changed;
}

// The kinds of the lines a run added to the journal, which must still begin with every line it
// had before.
std::vector<std::string> addedJournalKinds(const std::vector<machine::JournalEntry>& before) {
  const std::vector<machine::JournalEntry> after = machine::readJournal();
  std::vector<std::string> kinds;
  for (std::size_t line = 0; line < after.size(); ++line) {
    if (line >= before.size()) {
      kinds.push_back(after[line].kind);
    } else {
      EXPECT_EQ(after[line].kind + " " + after[line].detail, before[line].kind + " " + before[line].detail);
    }
  }
  EXPECT_GE(after.size(), before.size());
  return kinds;
}

// Puts `section` into machine.conf before alice's own entry, so that a look-up by uid finds it
// first. Written last: the builder rewrites the file on every later setting.
void listBeforeAlice(ImageBuilder& image, const std::string& section) {
  std::string conf = image.read("/.machine/machine.conf").value_or("");
  const std::size_t alice = conf.find("[user alice]");
  ASSERT_NE(alice, std::string::npos);
  conf.insert(alice, section + "\n");
  image.file("/.machine/machine.conf", conf);
}

// Leaves alice without a home in the users table. Written last, as listBeforeAlice.
void dropAliceHome(ImageBuilder& image) {
  std::string conf = image.read("/.machine/machine.conf").value_or("");
  const std::string home = "home = /Users/alice\n";
  const std::size_t line = conf.find(home, conf.find("[user alice]"));
  ASSERT_NE(line, std::string::npos);
  image.file("/.machine/machine.conf", conf.erase(line, home.size()));
}

void setAliceHome(ImageBuilder& image, const std::string& home) { image.setConfig("user alice", "home", home); }

// Root with `home` in the users table: a folder of root's holding the desktop application's
// preferences and a credential store.
void giveRootTheHome(ImageBuilder& image, const std::string& home) {
  image.setConfig("user root", "uid", "0").setConfig("user root", "gid", "0").setConfig("user root", "home", home);
  image.file(home + kPreferencesBelowHome, "<plist>root</plist>\n", 0600);
  image.file(home + kCredentialsBelowHome, "root's credentials", 0600);
}

// Root at the console with `home` in the users table, as giveRootTheHome.
void makeRootTheConsoleUser(ImageBuilder& image, const std::string& home) {
  giveRootTheHome(image, home);
  image.setConsoleUser("root");
}

// Nobody at the console, root with `home` in the users table, as giveRootTheHome.
void leaveTheConsoleToRoot(ImageBuilder& image, const std::string& home) {
  giveRootTheHome(image, home);
  image.setConsoleUser(std::nullopt);
}

// What a run must do for the console user of a case.
enum class Verdict {
  Refuses,         // status 1 and one line on standard error before anything
  WorksInTheHome,  // cleans in the user's home
  SkipsTheHome,    // goes on without the user's folders, the log staying on standard error
};

struct Outcome {
  Verdict verdict;
  // Refuses: the line's text between the program's name and "; refusing to touch this
  // machine"; WorksInTheHome: the home; SkipsTheHome: the text the ERROR line starts with.
  std::string text;
};

Outcome refuses(std::string line) { return {Verdict::Refuses, std::move(line)}; }
Outcome worksIn(std::string home) { return {Verdict::WorksInTheHome, std::move(home)}; }
Outcome skips(std::string error) { return {Verdict::SkipsTheHome, std::move(error)}; }

struct ConsoleUserCase {
  const char* name;
  std::function<void(ImageBuilder&)> setUp;
  Outcome outcome;
};

void PrintTo(const ConsoleUserCase& c, std::ostream* out) { *out << c.name; }

std::string homeReason(const std::string& home, const std::string& reason, const std::string& user = "alice") {
  return "console user " + user + ": home \"" + home + "\" " + reason;
}

const std::string kSkippedSteps =
    ": the log stays on standard error, and the steps in that user's folders are skipped";

const std::string kProtected = "is the root, a system, shared or mount folder, or a folder above one";

enum class Road { AsRoot, Elevated };

using ConsoleUserRunParam = std::tuple<ConsoleUserCase, Road>;

class ConsoleUserRun : public ::testing::TestWithParam<ConsoleUserRunParam> {};

TEST_P(ConsoleUserRun, WorksOnlyInAHomeThatIsTheUsersOwn) {
  const auto& [c, road] = GetParam();
  InstalledApplication app(road == Road::AsRoot ? 0 : 501, "allow");
  ImageBuilder& image = app.image;
  image.addUser("bob", 502, 20);
  image.file(kMachinePreferences, "<plist>machine</plist>\n");
  image.file(kDesktopApplication, "<plist/>\n");
  image.file("/private/etc/hosts", "127.0.0.1 localhost\n");
  image.file(kAlicePreferences, "<plist>alice</plist>\n", 0600).owner(kAlicePreferences, 501, 20);
  image.file(kBobPreferences, "<plist>bob</plist>\n", 0600).owner(kBobPreferences, 502, 20);
  image.file(kBobCredentials, "bob's credentials", 0600).owner(kBobCredentials, 502, 20);
  c.setUp(image);
  const std::map<std::string, std::string> before = imageEntries(image);
  const std::vector<machine::JournalEntry> journalBefore = machine::readJournal();

  const testing_support::ProgramRun run = app.run({"--removeAll=All"});
  ASSERT_FALSE(run.timedOut);
  const std::map<std::string, std::string> after = imageEntries(image);
  const std::vector<std::string> journalKinds = addedJournalKinds(journalBefore);
  switch (c.outcome.verdict) {
    case Verdict::Refuses: {
      EXPECT_EQ(run.exitCode, 1) << run.standardOutput;
      EXPECT_EQ(run.standardOutput, "");
      EXPECT_TRUE(holds(run.standardError,
                        "Korvo Skyvault Cleaner Tool: " + c.outcome.text + "; refusing to touch this machine\n"))
          << run.standardError;
      EXPECT_EQ(differences(before, after), std::vector<std::string>{});
      // Started by the user, the application asked for the right and started its copy; nothing more.
      const std::vector<std::string> elevation = {"authorization", "privileged"};
      EXPECT_EQ(journalKinds, road == Road::AsRoot ? std::vector<std::string>{} : elevation);
      break;
    }
    case Verdict::WorksInTheHome:
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << run.standardError;
      EXPECT_FALSE(image.exists(c.outcome.text + kCredentialsBelowHome));
      EXPECT_FALSE(image.exists(c.outcome.text + kPreferencesBelowHome));
      for (const char* outside : {kMachinePreferences, kBobPreferences, kBobCredentials, "/private/etc/hosts"}) {
        EXPECT_EQ(entryOf(after, outside + 1), entryOf(before, outside + 1)) << outside;
      }
      break;
    case Verdict::SkipsTheHome: {
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_EQ(run.standardOutput, "Exit Code: 0\n") << run.standardError;
      EXPECT_TRUE(holds(run.standardError, "ERROR: " + c.outcome.text + kSkippedSteps)) << run.standardError;
      EXPECT_TRUE(holds(run.standardError, "Skipped '[UserLibrary]/Application Support/Korvo/VESK/ruz.db'"))
          << run.standardError;
      // The machine-wide steps ran: the desktop application went, and the run's own folders in
      // the local domain were made. Nothing else changed, in no home, nor a folder above one,
      // and the run never switched to a user or gave anything away.
      for (const auto& [entry, state] : after) {
        const std::optional<std::string> was = entryOf(before, entry);
        if (!was) {
          EXPECT_EQ(entry.rfind("Library/", 0), 0u) << "made: " << entry;
          EXPECT_NE(state.find(" folder"), std::string::npos) << "made: " << entry;
        } else {
          EXPECT_EQ(state, *was) << entry;
        }
      }
      for (const auto& [entry, state] : before) {
        if (after.count(entry) == 0) {
          EXPECT_EQ(entry.rfind("Applications/Utilities/Korvo Skyvault", 0), 0u) << "gone: " << entry;
        }
      }
      EXPECT_FALSE(image.exists(kDesktopApplication));
      for (const char* kind : {"seteuid", "chown"}) {
        EXPECT_EQ(std::count(journalKinds.begin(), journalKinds.end(), kind), 0) << kind;
      }
      break;
    }
  }
}

const ConsoleUserCase kCases[] = {
    {"OwnHome", [](ImageBuilder&) {}, worksIn("/Users/alice")},
    {"OnAnotherDisk",
     [](ImageBuilder& image) {
       const std::string home = "/Volumes/Data/Users/alice";
       image.file(home + kCredentialsBelowHome, "credentials").owner(home + kCredentialsBelowHome, 501, 20);
       image.file(home + kPreferencesBelowHome, "<plist/>").owner(home + kPreferencesBelowHome, 501, 20);
       image.owner(home, 501, 20);
       setAliceHome(image, home);
     },
     worksIn("/Volumes/Data/Users/alice")},
    // The users table: a second entry that a look-up by uid or by name may find first.
    {"SecondEntryForTheUidWithTheRoot",
     [](ImageBuilder& image) { listBeforeAlice(image, "[user mallory]\nuid = 501\ngid = 20\nhome = /\n"); },
     refuses("users table: uid 501 has two entries, mallory and alice")},
    {"SecondEntryForTheUidWithASystemFolder",
     [](ImageBuilder& image) { listBeforeAlice(image, "[user mallory]\nuid = 501\ngid = 20\nhome = /private/etc\n"); },
     refuses("users table: uid 501 has two entries, mallory and alice")},
    {"NameInOtherCase",
     [](ImageBuilder& image) { listBeforeAlice(image, "[user Alice]\nuid = 503\ngid = 20\nhome = /\n"); },
     refuses("users table: the names Alice and alice are one name without regard to case")},
    // Links on the way: the Shared folder is writable by every user.
    {"LinkPlantedAsTheHome",
     [](ImageBuilder& image) {
       image.link("/Users/Shared/alice", "../../private/etc");
       setAliceHome(image, "/Users/Shared/alice");
     },
     refuses(homeReason("/Users/Shared/alice", "has a symbolic link on its way"))},
    {"LinkAboveTheHome",
     [](ImageBuilder& image) {
       std::filesystem::remove_all(image.host("/Users/Shared"));
       image.link("/Users/Shared", "../private/etc");
       image.folder("/private/etc/alice").owner("/private/etc/alice", 501, 20);
       setAliceHome(image, "/Users/Shared/alice");
     },
     refuses(homeReason("/Users/Shared/alice", "has a symbolic link on its way"))},
    // Homes that are not there, or not the user's: the run goes on without them, and neither
    // they nor a folder above them is made.
    {"MissingParent", [](ImageBuilder& image) { setAliceHome(image, "/opt/alice"); },
     skips(homeReason("/opt/alice", "is not an existing folder"))},
    {"MissingDisk", [](ImageBuilder& image) { setAliceHome(image, "/Volumes/Backup/alice"); },
     skips(homeReason("/Volumes/Backup/alice", "is not an existing folder"))},
    {"SomeoneElsesFolder",
     [](ImageBuilder& image) {
       image.folder("/Users/guest").owner("/Users/guest", 0, 0);
       image.file("/Users/guest" + std::string(kPreferencesBelowHome), "<plist>guest</plist>\n", 0600);
       setAliceHome(image, "/Users/guest");
     },
     skips(homeReason("/Users/guest", "does not belong to alice"))},
    // Another user's home, and folders around one.
    {"AnotherUsersHome", [](ImageBuilder& image) { setAliceHome(image, "/Users/bob"); },
     refuses(homeReason("/Users/bob", "is, holds or lies in another user's home"))},
    {"InAnotherUsersHome",
     [](ImageBuilder& image) {
       image.folder("/Users/bob/alice").owner("/Users/bob/alice", 501, 20);
       setAliceHome(image, "/Users/bob/alice");
     },
     refuses(homeReason("/Users/bob/alice", "is, holds or lies in another user's home"))},
    {"AnotherUsersHomeByALink",
     [](ImageBuilder& image) {
       image.link("/Users/bob-link", "bob");
       image.setConfig("user bob", "home", "/Users/bob-link");
       setAliceHome(image, "/Users/bob");
     },
     refuses(homeReason("/Users/bob", "is, holds or lies in another user's home"))},
    {"RootsHome", [](ImageBuilder& image) { setAliceHome(image, "/private/var/root"); },
     refuses(homeReason("/private/var/root", "is, holds or lies in another user's home"))},
    {"RootsHomeShort", [](ImageBuilder& image) { setAliceHome(image, "/var/root/"); },
     refuses(homeReason("/var/root/", "is, holds or lies in another user's home"))},
    // Protected folders in every spelling the disk takes for them.
    {"Root", [](ImageBuilder& image) { setAliceHome(image, "/"); }, refuses(homeReason("/", kProtected))},
    {"RootDoubled", [](ImageBuilder& image) { setAliceHome(image, "//"); }, refuses(homeReason("//", kProtected))},
    {"SystemFolder", [](ImageBuilder& image) { setAliceHome(image, "/private/etc"); },
     refuses(homeReason("/private/etc", kProtected))},
    {"SystemFolderByItsLink", [](ImageBuilder& image) { setAliceHome(image, "/etc/"); },
     refuses(homeReason("/etc/", kProtected))},
    {"SharedFolder", [](ImageBuilder& image) { setAliceHome(image, "/Users/Shared"); },
     refuses(homeReason("/Users/Shared", kProtected))},
    {"SharedFolderWithALongS", [](ImageBuilder& image) { setAliceHome(image, "/Users/\xC5\xBFhared"); },
     refuses(homeReason("/Users/\xC5\xBFhared", kProtected))},
    {"NetworkWithAKelvinSign", [](ImageBuilder& image) { setAliceHome(image, "/Networ\xE2\x84\xAA"); },
     refuses(homeReason("/Networ\xE2\x84\xAA", kProtected))},
    {"LibraryWithAZeroWidthSpace", [](ImageBuilder& image) { setAliceHome(image, "/Librar\xE2\x80\x8By"); },
     refuses(homeReason("/Librar\xE2\x80\x8By", kProtected))},
    {"HomeMountFolder", [](ImageBuilder& image) { setAliceHome(image, "/home"); },
     refuses(homeReason("/home", kProtected))},
    {"VolumeIdFolder", [](ImageBuilder& image) { setAliceHome(image, "/.vol"); },
     refuses(homeReason("/.vol", kProtected))},
    {"AboveATokenFolder", [](ImageBuilder& image) { setAliceHome(image, "/Library/ColorSync"); },
     refuses(homeReason("/Library/ColorSync", kProtected))},
    {"OnANetworkMount", [](ImageBuilder& image) { setAliceHome(image, "/Network/alice"); },
     refuses(homeReason("/Network/alice", kProtected))},
    {"ADisksTop", [](ImageBuilder& image) { setAliceHome(image, "/Volumes/Data"); },
     refuses(homeReason("/Volumes/Data", kProtected))},
    {"BelowASystemFolder", [](ImageBuilder& image) { setAliceHome(image, "/System/Library/alice"); },
     refuses(homeReason("/System/Library/alice", "lies below a system folder"))},
    {"BelowASystemFolderInOtherCase", [](ImageBuilder& image) { setAliceHome(image, "/USR/local/alice"); },
     refuses(homeReason("/USR/local/alice", "lies below a system folder"))},
    {"ClimbingOutOfTheUsersFolder", [](ImageBuilder& image) { setAliceHome(image, "/Users/alice/../../private/etc"); },
     refuses(homeReason("/Users/alice/../../private/etc", "is not a plain absolute path"))},
    // Root at the console: its own home is the system's; any other is judged as a user's.
    {"RootInItsOwnHome", [](ImageBuilder& image) { makeRootTheConsoleUser(image, "/var/root"); }, worksIn("/var/root")},
    {"RootWithAHomeInASystemFolder", [](ImageBuilder& image) { makeRootTheConsoleUser(image, "/private/etc/x"); },
     refuses(homeReason("/private/etc/x", "lies below a system folder", "root"))},
    {"RootWithAHomeBelowUsrLocal", [](ImageBuilder& image) { makeRootTheConsoleUser(image, "/usr/local/root"); },
     refuses(homeReason("/usr/local/root", "lies below a system folder", "root"))},
    {"RootWithTheDataVolumeAsItsHome",
     [](ImageBuilder& image) { makeRootTheConsoleUser(image, "/System/Volumes/Data"); },
     refuses(homeReason("/System/Volumes/Data", "lies below a system folder", "root"))},
    {"RootWithTheInstallersFolderAsItsHome",
     [](ImageBuilder& image) { makeRootTheConsoleUser(image, "/Library/Application Support/Korvo/Installers"); },
     refuses(homeReason("/Library/Application Support/Korvo/Installers", "lies below a system folder", "root"))},
    // Nobody at the console: the run works in root's folders, and a home the users table gives
    // root elsewhere is judged as a user's.
    {"NobodyAtTheConsole", [](ImageBuilder& image) { leaveTheConsoleToRoot(image, "/var/root"); },
     worksIn("/var/root")},
    {"NobodyAtTheConsoleAndRootsHomeInASystemFolder",
     [](ImageBuilder& image) { leaveTheConsoleToRoot(image, "/private/etc/x"); },
     refuses("root (no console user): home \"/private/etc/x\" lies below a system folder")},
    {"NobodyAtTheConsoleAndRootsHomeInAnotherUsersHome",
     [](ImageBuilder& image) { leaveTheConsoleToRoot(image, "/Users/bob/root"); },
     refuses("root (no console user): home \"/Users/bob/root\" is, holds or lies in another user's home")},
    // The users' folder is the system's: a run without it makes neither it nor its Shared folder.
    {"UsersFolderMissing", [](ImageBuilder& image) { std::filesystem::remove_all(image.host("/Users")); },
     skips(homeReason("/Users/alice", "is not an existing folder"))},
    // Without a home the user has no folders; root's are no stand-in for them, nor for the log.
    {"NoHome", dropAliceHome, skips("console user alice: no home in the users table")},
};

INSTANTIATE_TEST_SUITE_P(Application, ConsoleUserRun,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Road::AsRoot, Road::Elevated)),
                         [](const ::testing::TestParamInfo<ConsoleUserRunParam>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Road::AsRoot ? "AsRoot" : "Elevated");
                         });

}  // namespace
