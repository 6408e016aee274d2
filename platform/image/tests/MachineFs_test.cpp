/*
 * Tests the machine:: file layer, which maps machine paths, macOS style or Windows drive paths,
 * onto a host folder built by ImageBuilder. No machine:: call takes an image argument, so each
 * test relies on the most recently built ImageBuilder being the current image. Tests plant files
 * and links through the builder, or directly on the host through image.host(), then check return
 * values, errno and lastError(), which names the operation and the machine path. Confinement tests
 * use HostSentinel's intact() to show that links, "..", drive folders and the .machine folder
 * never let an operation reach the host outside the image. Others cover Windows case handling,
 * no-follow modes, sqlite, stdio, ftok and dlopen through opened paths, atomic writes, copies,
 * injected failures and requireImage.
 */
#include "platform/image/MachineFs.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <tuple>

#include "platform/image/Faults.h"
#include "platform/image/MachineImage.h"
#include "platform/image/tests/HostSentinel.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

// The errno and message of the last failure, for EXPECT_EQ on both at once.
std::string failure() { return std::to_string(errno) + " " + machine::lastError(); }

// A fresh macOS image for each test; the member is constructed with the fixture, so it exists
// before the test body makes any machine:: call.
class MacImage : public ::testing::Test {
 protected:
  ImageBuilder image;
};

class WindowsImage : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};
};

// Clears injected failures even when an assertion ends the test early, so failRemovalUnder and
// failWritesUnder cannot leak into later tests.
class Faults : public MacImage {
 protected:
  void TearDown() override { machine::clearFaults(); }
};

TEST_F(MacImage, SpellingsOfOnePathReachTheSameFile) {
  image.file("/private/etc/hosts", "127.0.0.1 localhost\n");
  // Repeated slashes, ".", "..", and the /etc and /tmp names must all reach the file stored under
  // /private/etc.
  for (const char* path : {"/private/etc/hosts", "//private//etc//hosts", "/private/./etc/hosts",
                           "/private/etc/../etc/hosts", "/etc/hosts", "/tmp/../etc/hosts", "/etc/hosts/../hosts/"}) {
    SCOPED_TRACE(path);
    // After "hosts" names a file, the trailing "../hosts/" cannot be taken lexically: the walk has
    // to fail with ENOTDIR at the file.
    if (std::string_view(path) == "/etc/hosts/../hosts/") {
      // ".." after a file is an error, as on the target.
      EXPECT_FALSE(machine::readFile(path));
      EXPECT_EQ(errno, ENOTDIR);
      continue;
    }
    // value_or with lastError makes a failed read show its reason in the mismatch message instead
    // of an empty string.
    EXPECT_EQ(machine::readFile(path).value_or("missing: " + machine::lastError()), "127.0.0.1 localhost\n");
  }
}

TEST_F(MacImage, NamesAreCaseSensitive) {
  image.file("/Library/Preferences/a.plist", "x");
  // On a macOS image, a lower-case spelling of an existing path is a different, absent name: the
  // result is ENOENT, and the message quotes the path as it was given.
  EXPECT_FALSE(machine::exists("/library/preferences/a.plist"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(machine::lastError().find("/library/preferences/a.plist"), std::string::npos) << machine::lastError();
}

TEST_F(MacImage, MalformedMachinePathsAreRefused) {
  // Empty, relative, bare-drive, drive-relative and UNC paths, and one with an embedded NUL, are
  // all refused with EINVAL before any look-up.
  for (const std::string& path : {std::string(), std::string("private/etc/hosts"), std::string("./hosts"),
                                  std::string("C:"), std::string("C:relative\\x"), std::string("\\\\server\\share\\x"),
                                  std::string("/private/etc\0/passwd", 20)}) {
    SCOPED_TRACE(path);
    struct stat info;
    EXPECT_EQ(machine::stat(path, &info), -1);
    EXPECT_EQ(errno, EINVAL);
    // rfind with position 0 is a starts-with check: the message must begin with "stat ", then the
    // path as passed, then ": ".
    EXPECT_EQ(machine::lastError().rfind("stat " + path + ": ", 0), 0u) << machine::lastError();
  }
}

TEST_F(WindowsImage, NamesAreFoundWithoutRegardToCase) {
  image.file("C:\\Program Files (x86)\\Korvo\\Setup.LOG", "log\n");
  image.file("C:\\Users\\Élodie\\Ωmega.txt", "unicode\n");
  // Mixed case, forward slashes, doubled separators, "." and a ".." through C:\Windows must all
  // find the same file.
  for (const char* path : {"C:\\Program Files (x86)\\Korvo\\Setup.LOG", "c:\\program files (x86)\\korvo\\setup.log",
                           "C:/PROGRAM FILES (X86)//Korvo\\SETUP.log", "c:\\\\Program Files (x86)\\.\\KORVO\\\\setup.LOG",
                           "C:\\Windows\\..\\program files (x86)/korvo/setup.log"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(machine::readFile(path).value_or(machine::lastError()), "log\n");
    const std::optional<machine::ResolvedPath> resolved = machine::resolve(path);
    ASSERT_TRUE(resolved);
    // leaf() gives the name as stored in the image, not as typed, so callers see the real case.
    EXPECT_EQ(resolved->leaf(), "Setup.LOG");
  }
  // Matching without case also covers accented and Greek letters, not just ASCII.
  EXPECT_EQ(machine::readFile("c:\\users\\élodie\\ωMEGA.TXT").value_or(machine::lastError()), "unicode\n");
}

TEST_F(WindowsImage, ExactNameWinsOverOtherCases) {
  // Two files differ only in case; the name typed exactly wins over the other case.
  image.file("C:\\ProgramData\\Korvo\\a.txt", "lower").file("C:\\ProgramData\\Korvo\\A.TXT", "upper");
  EXPECT_EQ(machine::readFile("C:\\ProgramData\\Korvo\\a.txt").value_or(""), "lower");
  EXPECT_EQ(machine::readFile("C:\\ProgramData\\Korvo\\A.TXT").value_or(""), "upper");
}

// Names in another case are found from what the folder holds at the time of the look-up,
// whether the layer itself or something else changed the folder since the last one.
TEST_F(WindowsImage, NamesInAnotherCaseFollowEveryChangeOfTheFolder) {
  image.file("C:\\Data\\Setup.LOG", "first");
  const std::string host = image.host("C:\\Data");
  // Returns the resolved leaf, or the error text so that a failure shows up in the mismatch.
  const auto found = [](const char* path) {
    const std::optional<machine::ResolvedPath> resolved = machine::resolve(path);
    return resolved ? resolved->leaf() : machine::lastError();
  };
  EXPECT_EQ(found("c:\\data\\setup.log"), "Setup.LOG");
  // A name that matches nothing keeps the case it was typed in, so a file created under it will
  // carry that case.
  EXPECT_EQ(found("c:\\data\\absent.txt"), "absent.txt");
  // The rename is done on the host, behind the layer's back, so no stored lookup can know of it;
  // the next look-up must still find SETUP.log.
  ASSERT_EQ(::rename((host + "/Setup.LOG").c_str(), (host + "/SETUP.log").c_str()), 0);  // behind the layer's back
  EXPECT_EQ(found("c:\\data\\setup.log"), "SETUP.log");
  image.file("C:\\Data\\Absent.TXT", "now there");
  EXPECT_EQ(found("c:\\data\\absent.txt"), "Absent.TXT");
  ASSERT_EQ(machine::rename("c:\\data\\absent.txt", "c:\\data\\Moved.txt"), 0) << machine::lastError();
  // After the rename, the old name matches nothing and keeps its typed case, while the new file is
  // found in the case it was stored with.
  EXPECT_EQ(found("c:\\data\\ABSENT.txt"), "ABSENT.txt");
  EXPECT_EQ(found("c:\\data\\moved.TXT"), "Moved.txt");
  ASSERT_EQ(machine::unlink("c:\\data\\setup.log"), 0) << machine::lastError();
  // After the unlink, nothing in the folder matches any more, so the name comes back exactly as
  // typed.
  EXPECT_EQ(found("c:\\data\\setup.log"), "setup.log");
  const int fd = machine::open("c:\\data\\New.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << machine::lastError();
  ::close(fd);
  EXPECT_EQ(found("c:\\data\\NEW.TXT"), "New.txt");
}

// An entry resolved once goes from the folder that resolution holds, without a second
// resolution, and with the checks unlink makes of the path it was resolved from.
TEST_F(WindowsImage, UnlinkOfAResolvedEntryChecksItsPathAndActsInTheFolderHeld) {
  image.file("C:\\Data\\Setup.LOG", "x").file("C:\\Data\\locked.dll", "l").folder("C:\\Data\\Sub");
  image.addConfig("locked_files", "path", "C:\\Data\\locked.dll");
  struct Refused {
    const char* path;
    int error;
  };
  // Both refusals come from the path the entry was resolved from: a locked file matched without
  // case gives EBUSY, and an entry that ends in ".." gives EINVAL. Neither file is touched.
  for (const Refused& c : {Refused{"c:\\data\\LOCKED.dll", EBUSY}, Refused{"C:\\Data\\Sub\\..", EINVAL}}) {
    SCOPED_TRACE(c.path);
    const std::optional<machine::ResolvedPath> entry = machine::resolve(c.path, machine::noFollow(), false);
    ASSERT_TRUE(entry) << machine::lastError();
    EXPECT_EQ(machine::unlink(*entry), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(machine::lastError().rfind(std::string("unlink ") + c.path + ": ", 0), 0u) << machine::lastError();
  }
  EXPECT_TRUE(image.exists("C:\\Data\\locked.dll"));
  EXPECT_TRUE(image.exists("C:\\Data\\Sub"));

  const std::optional<machine::ResolvedPath> entry = machine::resolve("c:\\data\\setup.log", machine::noFollow(), false);
  ASSERT_TRUE(entry) << machine::lastError();
  // The folder is renamed on the host after resolution. unlink must still remove Setup.LOG from
  // the moved folder through the entry's held folder, and leave the locked file there alone.
  ASSERT_EQ(::rename(image.host("C:\\Data").c_str(), image.host("C:\\Moved").c_str()), 0);
  EXPECT_EQ(machine::unlink(*entry), 0) << machine::lastError();
  EXPECT_FALSE(image.exists("C:\\Moved\\Setup.LOG"));
  EXPECT_TRUE(image.exists("C:\\Moved\\locked.dll"));
}

TEST_F(WindowsImage, CreatedFileKeepsItsNameInTheFolderFoundWithoutCase) {
  // The existing ProgramData folder is matched without case, and the new name keeps the case it
  // was typed in.
  const int fd = machine::open("c:\\PROGRAMDATA\\New Report.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << machine::lastError();
  ::close(fd);
  EXPECT_TRUE(image.exists("C:\\ProgramData\\New Report.txt"));
  // No korvo folder exists, so mkdirs creates each missing level in the case typed, here
  // lower-case "korvo".
  ASSERT_EQ(machine::mkdirs("c:\\programdata\\korvo\\Sub\\Deeper", 0755), 0) << machine::lastError();
  EXPECT_TRUE(image.exists("C:\\ProgramData\\korvo\\Sub\\Deeper"));
}

TEST_F(WindowsImage, DriveFolderMadeInUpperCaseIsFound) {
  image.file("C:\\ProgramData\\Korvo\\a.txt", "a");
  // The builder's drive folder is renamed to drives/C in upper case; the look-up must still find
  // it for "c:".
  ASSERT_EQ(::rename(image.host("C:\\").c_str(), (image.root() + "/drives/C").c_str()), 0);
  EXPECT_EQ(machine::readFile("c:\\programdata\\korvo\\A.TXT").value_or(machine::lastError()), "a");
}

TEST_F(WindowsImage, MissingDriveIsNamed) {
  EXPECT_FALSE(machine::exists("D:\\Data"));
  // The message names the missing drive itself rather than a component below it.
  EXPECT_EQ(failure(), std::to_string(ENOENT) + " stat D:\\Data: drive D: does not exist");
}

TEST(WindowsDrives, ALinkedDrivesFolderIsNotFollowed) {
  HostSentinel sentinel;
  ImageBuilder image(ImageBuilder::Os::MacOS);
  ASSERT_EQ(::mkdir(image.host("/drives").c_str(), 0755), 0);
  // The drive folder is a host link to the sentinel; it is refused with ELOOP and never followed.
  ASSERT_EQ(::symlink(sentinel.folder().c_str(), image.host("/drives/c").c_str()), 0);
  EXPECT_FALSE(machine::readFile("C:\\secret"));
  EXPECT_EQ(failure(), std::to_string(ELOOP) + " open C:\\secret: drive C: is a symbolic link in the image, never followed");
  ASSERT_EQ(::unlink(image.host("/drives/c").c_str()), 0);
  ASSERT_EQ(::rmdir(image.host("/drives").c_str()), 0);
  // This time the whole drives folder is a link out of the image, and removeTree must still fail
  // with ELOOP without touching anything outside.
  ASSERT_EQ(::symlink((sentinel.folder() + "/..").c_str(), image.host("/drives").c_str()), 0);
  EXPECT_FALSE(machine::removeTree("C:\\secret"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(sentinel.intact());
}

TEST_F(WindowsImage, DotDotStopsAtTheDriveRoot) {
  // Extra ".." stops at the root of C:, so the drives folder above it cannot be named, and the
  // attempt fails with kOutsideImage.
  EXPECT_FALSE(machine::exists("C:\\Windows\\..\\..\\drives\\c"));
  EXPECT_EQ(errno, machine::kOutsideImage);
}

TEST_F(WindowsImage, LinkTargetsAreWindowsPaths) {
  image.folder("C:\\Program Files\\Korvo\\Shared").file("C:\\Program Files\\Korvo\\Shared\\lib.dll", "dll");
  // Link targets are Windows paths: an absolute one with a drive in another case, a relative one
  // with mixed separators, and a drive-rooted "\Program Files" read on the link's own drive.
  image.link("C:\\ProgramData\\Absolute", "c:\\PROGRAM FILES\\korvo");
  image.link("C:\\ProgramData\\Relative", "..\\Program Files/Korvo\\Shared");
  image.link("C:\\ProgramData\\DriveRoot", "\\Program Files");
  EXPECT_EQ(machine::readFile("C:\\ProgramData\\absolute\\shared\\LIB.dll").value_or(machine::lastError()), "dll");
  EXPECT_EQ(machine::readFile("C:\\ProgramData\\Relative\\lib.dll").value_or(machine::lastError()), "dll");
  EXPECT_EQ(machine::readFile("C:\\ProgramData\\DriveRoot\\Korvo\\Shared\\lib.dll").value_or(machine::lastError()), "dll");
}

// A Windows path's links are read as Windows paths of the image: a host path names a folder
// of the current drive, and nothing climbs above a drive's root.
TEST(WindowsConfinement, LinksNeverLeaveTheDrives) {
  HostSentinel sentinel;
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.file("C:\\Users\\Public\\victim.txt", "victim");
  const std::string base = "C:\\ProgramData\\";
  image.link(base + "host", sentinel.folder());
  image.link(base + "climb", "..\\..\\..\\..\\..\\..\\..\\..\\..\\..");
  image.link(base + "mixed", "../..//\\../..");
  image.link(base + "root", "\\..");
  image.link(base + "drive", "D:\\");
  // A host path as a target names an absent folder on drive C, and D: does not exist, so both give
  // ENOENT; every target that climbs stops at the drive root with kOutsideImage.
  const std::pair<const char*, int> escapes[] = {
      {"host", ENOENT}, {"climb", machine::kOutsideImage}, {"mixed", machine::kOutsideImage},
      {"root", machine::kOutsideImage}, {"drive", ENOENT},
  };
  for (const auto& [link, error] : escapes) {
    const std::string path = base + link + "\\secret";
    SCOPED_TRACE(path);
    EXPECT_FALSE(machine::readFile(path));
    EXPECT_EQ(errno, error) << machine::lastError();
    EXPECT_FALSE(machine::writeFileAtomic(path, "overwritten"));
    // removeTree through the link succeeds only when the target is simply absent, since nothing is
    // left to remove; a kOutsideImage escape makes it fail.
    EXPECT_EQ(machine::removeTree(path, machine::follow()), error == ENOENT) << machine::lastError();
    // Removing the link itself succeeds every time and leaves its target alone.
    EXPECT_TRUE(machine::removeTree(base + link)) << machine::lastError();
  }
  EXPECT_TRUE(sentinel.intact());
  EXPECT_EQ(image.read("C:\\Users\\Public\\victim.txt").value_or(""), "victim");
}

TEST_F(MacImage, OverLongNamesAndPathsAreErrors) {
  // A single 300-byte component is too long for one name and gives ENAMETOOLONG, with the name in
  // the message.
  const std::string longName(300, 'n');
  EXPECT_FALSE(machine::exists("/Users/Shared/" + longName));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_NE(machine::lastError().find(longName), std::string::npos);
  std::string deep;
  // 20000 copies of the 7-byte "/Shared" make a path of 140000 bytes, yet the look-up fails with
  // ENOENT at the first missing component, so the whole path's length is not what stops it.
  for (int i = 0; i < 20000; ++i) deep += "/Shared";
  EXPECT_FALSE(machine::exists("/Users" + deep));
  EXPECT_EQ(errno, ENOENT);
  // removeTree of that absent path succeeds, because nothing is there to remove.
  EXPECT_TRUE(machine::removeTree("/Users" + deep));
}

TEST(Listing, IsSortedWithoutRegardToCaseForWindowsPathsAndByBytesForMacPaths) {
  const std::vector<std::string> names = {"beta", "Alpha", "gamma", "Delta", "_under", "alpha2"};
  ImageBuilder windows(ImageBuilder::Os::Windows);
  for (const std::string& name : names) windows.file("C:\\ProgramData\\Korvo\\" + name, "");
  // Windows listings sort without case, so "_under" comes first and "Alpha" sits next to "alpha2".
  EXPECT_EQ(machine::list("c:\\programdata\\KORVO").value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"_under", "Alpha", "alpha2", "beta", "Delta", "gamma"}));

  ImageBuilder mac;
  for (const std::string& name : names) mac.file("/Users/Shared/Korvo/" + name, "");
  // macOS listings sort by bytes: upper case (0x41 to 0x5A) comes before "_" (0x5F), which comes
  // before lower case (0x61 to 0x7A).
  EXPECT_EQ(machine::list("/Users/Shared/Korvo").value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"Alpha", "Delta", "_under", "alpha2", "beta", "gamma"}));
}

// Links planted in the image that point out of it, and what following them must give.
struct Escape {
  const char* name;
  std::string path;  // below "/Library/Application Support"
  // The errno each operation must leave when it is given path.
  int error;
};

class Confinement : public MacImage {
 protected:
  void SetUp() override {
    const std::string base = "/Library/Application Support/";
    // Ten ".." components, placed before the sentinel's host path, make a relative target that
    // would climb above the image if "..” were not stopped at the image root.
    const std::string climb = "../../../../../../../../../..";
    image.link(base + "absolute", sentinel.folder());
    image.link(base + "relative", climb + sentinel.folder());
    image.link(base + "chain", "chain2");
    // The second link of the chain first goes down into Korvo and then climbs, so a check made
    // only on the first link's text would miss the escape.
    image.link(base + "chain2", "Korvo/../" + climb + sentinel.folder());
    image.link(base + "loop", "loop2");
    image.link(base + "loop2", "./loop");
    image.folder(base + "Korvo");
    image.file("/Users/Shared/victim", "victim");
  }

  // A macOS absolute target is a machine path inside the image, so a host path as a target is just
  // absent (ENOENT), while every kind of climb gives kOutsideImage and the two-link loop gives
  // ELOOP.
  std::vector<Escape> escapes() const {
    const std::string base = "/Library/Application Support/";
    return {
        // An absolute target is a machine path: it names a folder of the image that is not there.
        {"absolute", base + "absolute/secret", ENOENT},
        {"relative", base + "relative/secret", machine::kOutsideImage},
        {"chained", base + "chain/secret", machine::kOutsideImage},
        {"loop", base + "loop/secret", ELOOP},
        {"dot-dot", "/Library/../.." + sentinel.folder() + "/secret", machine::kOutsideImage},
    };
  }

  // Constructed with the fixture, before SetUp asks for its folder().
  HostSentinel sentinel;
};

TEST_F(Confinement, NoOperationLeavesTheImage) {
  using Operation = std::function<bool(const std::string&)>;
  // Every operation that takes a path, and for rename and copy each side of it, is tried against
  // each escape path.
  const std::vector<std::pair<const char*, Operation>> operations = {
      {"open", [](const std::string& p) { return machine::open(p, O_RDONLY) >= 0; }},
      {"open to write", [](const std::string& p) { return machine::open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644) >= 0; }},
      {"fopen", [](const std::string& p) { return machine::fopen(p, "a") != nullptr; }},
      {"read", [](const std::string& p) { return machine::readFile(p).has_value(); }},
      {"stat", [](const std::string& p) { struct stat s; return machine::stat(p, &s) == 0; }},
      {"lstat", [](const std::string& p) { struct stat s; return machine::lstat(p, &s) == 0; }},
      {"mkdir", [](const std::string& p) { return machine::mkdir(p, 0755) == 0; }},
      {"list", [](const std::string& p) { return machine::list(p).has_value(); }},
      {"writeFileAtomic", [](const std::string& p) { return machine::writeFileAtomic(p, "overwritten"); }},
      {"rename from", [](const std::string& p) { return machine::rename(p, "/Users/Shared/moved", machine::follow()) == 0; }},
      {"rename to", [](const std::string& p) { return machine::rename("/Users/Shared/victim", p, machine::follow()) == 0; }},
      {"copy from", [](const std::string& p) { return machine::copyFile(p, "/Users/Shared/copy"); }},
      {"copy to", [](const std::string& p) { return machine::copyFile("/Users/Shared/victim", p, true); }},
      {"unlink", [](const std::string& p) { return machine::unlink(p, machine::follow()) == 0; }},
      {"rmdir", [](const std::string& p) { return machine::rmdir(p, machine::follow()) == 0; }},
      {"removeTree", [](const std::string& p) { return machine::removeTree(p, machine::follow()); }},
      {"symlink", [](const std::string& p) { return machine::symlink("/Library", p) == 0; }},
      {"readlink", [](const std::string& p) { return machine::readlink(p).has_value(); }},
      {"lchown", [](const std::string& p) { return machine::lchown(p, 4242, 4242) == 0; }},
      {"chmod", [](const std::string& p) { return machine::chmod(p, 0777) == 0; }},
  };
  for (const Escape& escape : escapes()) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(escape.name) + " / " + name);
      // Cleared, so that an errno left by an earlier call cannot satisfy the check.
      errno = 0;
      const bool succeeded = operation(escape.path);
      // removeTree of an absent target reports success, since nothing is there to leave behind.
      if (std::string_view(name) == "removeTree" && escape.error == ENOENT) {
        EXPECT_TRUE(succeeded) << "nothing is there, so nothing is left";
      } else {
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(errno, escape.error) << machine::lastError();
        // The message must quote the path as the caller gave it, not a resolved host path.
        EXPECT_NE(machine::lastError().find(escape.path), std::string::npos) << machine::lastError();
      }
      // ASSERT, so that the first escape that does reach the sentinel stops the whole loop at
      // once.
      ASSERT_TRUE(sentinel.intact());
    }
  }
  EXPECT_EQ(image.read("/Users/Shared/victim").value_or(""), "victim");
}

TEST_F(Confinement, RemovingAFolderRemovesItsLinksButNeverTheirTargets) {
  image.link("/Library/Application Support/Korvo/host", sentinel.folder());
  image.link("/Library/Application Support/Korvo/hostFile", sentinel.file());
  image.link("/Library/Application Support/Korvo/up", "../../../../../../../../../.." + sentinel.folder());
  image.file("/Library/Preferences/keep.plist", "keep");
  // A link to another folder of the image: removing the tree must remove this link, not the
  // preferences it points to.
  image.link("/Library/Application Support/Korvo/prefs", "/Library/Preferences");
  // Links to the host as the host would resolve them, to prove the walk never enters one.
  ASSERT_EQ(::symlink(sentinel.folder().c_str(), image.host("/Library/Application Support/Korvo/hostHost").c_str()), 0);

  // The walk removes each link as an entry and never descends through one, whether its target is
  // outside the image, above it, or elsewhere in it.
  EXPECT_TRUE(machine::removeTree("/Library/Application Support")) << machine::lastError();
  EXPECT_FALSE(image.exists("/Library/Application Support"));
  EXPECT_TRUE(sentinel.intact());
  EXPECT_EQ(image.read("/Library/Preferences/keep.plist").value_or(""), "keep");
}

TEST_F(Confinement, RemovingALinkRemovesOnlyTheLink) {
  // Each escaping or looping link can be removed by its own path, and its target stays as it was.
  for (const char* link : {"absolute", "relative", "chain", "loop"}) {
    SCOPED_TRACE(link);
    const std::string path = std::string("/Library/Application Support/") + link;
    EXPECT_TRUE(machine::removeTree(path)) << machine::lastError();
    EXPECT_FALSE(image.exists(path));
  }
  EXPECT_TRUE(image.exists("/Library/Application Support/Korvo"));
  EXPECT_TRUE(sentinel.intact());
}

TEST_F(MacImage, RemovalByAPathEndingInDotsIsRefused) {
  image.file("/Library/Preferences/keep.plist", "keep");
  image.link("/Users/Shared/prefs", "/Library/Preferences");
  using Removal = std::function<bool(const std::string&)>;
  const std::vector<std::pair<const char*, Removal>> removals = {
      {"unlink", [](const std::string& p) { return machine::unlink(p, machine::follow()) == 0; }},
      {"rmdir", [](const std::string& p) { return machine::rmdir(p, machine::follow()) == 0; }},
      {"removeTree", [](const std::string& p) { return machine::removeTree(p, machine::follow()); }},
      {"rename from", [](const std::string& p) { return machine::rename(p, "/Users/Shared/moved", machine::follow()) == 0; }},
      {"rename to", [](const std::string& p) { return machine::rename("/Users/Shared/prefs", p, machine::follow()) == 0; }},
  };
  // Each names /Library/Preferences or /Library only through the walk, the last two through
  // the link.
  for (const char* path : {"/Library/Preferences/.", "/Library/Preferences/..", "/Users/Shared/prefs/.",
                           "/Users/Shared/prefs/.."}) {
    for (const auto& [name, removal] : removals) {
      SCOPED_TRACE(std::string(path) + " / " + name);
      EXPECT_FALSE(removal(path));
      EXPECT_EQ(errno, EINVAL);
      EXPECT_NE(machine::lastError().find(std::string(path) + ": ends in \".\" or \"..\""), std::string::npos)
          << machine::lastError();
    }
  }
  EXPECT_EQ(image.read("/Library/Preferences/keep.plist").value_or(""), "keep");
  // The link used by "rename to" is left untouched, with its target text unchanged.
  EXPECT_EQ(machine::readlink("/Users/Shared/prefs").value_or(""), "/Library/Preferences");
}

TEST_F(MacImage, LinksAreFollowedInsideTheImage) {
  image.file("/Library/Application Support/Korvo/vorn/vorn.db", "db");
  image.link("/Users/Shared/absolute", "/Library/Application Support/Korvo");
  image.link("/Users/Shared/relative", "../../Library/Application Support/Korvo/vorn");
  image.link("/Users/Shared/chained", "relative");
  image.link("/Users/Shared/Korvo/dotdot", "..");
  // Absolute, relative and chained links, ".." taken after a link, and a link that is itself "..",
  // all followed inside the image.
  for (const char* path : {"/Users/Shared/absolute/vorn/vorn.db", "/Users/Shared/relative/vorn.db",
                           "/Users/Shared/chained/vorn.db", "/Users/Shared/chained/../vorn/vorn.db",
                           "/Users/Shared/Korvo/dotdot/absolute/vorn/vorn.db"}) {
    SCOPED_TRACE(path);
    image.folder("/Users/Shared/Korvo");
    EXPECT_EQ(machine::readFile(path).value_or(machine::lastError()), "db");
  }
}

TEST_F(MacImage, FortyLinksAreFollowedAndTheFortyFirstIsALoop) {
  image.file("/Users/Shared/target", "end");
  image.link("/Users/Shared/link0", "target");
  for (int i = 1; i <= 40; ++i) {
    image.link("/Users/Shared/link" + std::to_string(i), "link" + std::to_string(i - 1));
  }
  // link39 needs 40 links followed, from link39 down to link0, and still reads; link40 needs 41
  // and fails with ELOOP.
  EXPECT_EQ(machine::readFile("/Users/Shared/link39").value_or(machine::lastError()), "end");
  EXPECT_FALSE(machine::readFile("/Users/Shared/link40"));
  EXPECT_EQ(errno, ELOOP);
}

TEST_F(MacImage, NoFollowRefusesALinkInAnyComponent) {
  image.file("/Library/Preferences/com.korvo.plist", "plist");
  image.link("/Users/Shared/evil", "/Library/Preferences");
  image.link("/Users/Shared/evil.plist", "/Library/Preferences/com.korvo.plist");
  // By default a link in the middle of a path is followed.
  EXPECT_EQ(machine::readFile("/Users/Shared/evil/com.korvo.plist").value_or(""), "plist");

  // With noFollow, the message names the refused component "evil", not just the path.
  EXPECT_FALSE(machine::readFile("/Users/Shared/evil/com.korvo.plist", machine::noFollow()));
  EXPECT_EQ(failure(), std::to_string(ELOOP) +
                           " open /Users/Shared/evil/com.korvo.plist: symbolic link \"evil\" refused");
  EXPECT_FALSE(machine::readFile("/Users/Shared/evil.plist", machine::noFollow()));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(machine::writeFileAtomic("/Users/Shared/evil/com.korvo.plist", "x", 0644, machine::noFollow()));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(machine::removeTree("/Users/Shared/evil/com.korvo.plist", machine::noFollow()));
  EXPECT_EQ(errno, ELOOP);
  // O_NOFOLLOW passed to machine::open also refuses the link in a middle component, not only in
  // the last one.
  const int fd = machine::open("/Users/Shared/evil/com.korvo.plist", O_RDONLY | O_NOFOLLOW);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(image.read("/Library/Preferences/com.korvo.plist").value_or(""), "plist");

  // The last component itself is acted on, never followed.
  EXPECT_EQ(machine::unlink("/Users/Shared/evil.plist", machine::noFollow()), 0) << machine::lastError();
  // removeTree with noFollow removes the link named last and leaves the folder it points to.
  EXPECT_TRUE(machine::removeTree("/Users/Shared/evil", machine::noFollow())) << machine::lastError();
  EXPECT_EQ(image.read("/Library/Preferences/com.korvo.plist").value_or(""), "plist");
}

// Removing and moving refuse a link on the way unless the caller chose to follow it.
TEST_F(MacImage, RemovalsAndRenamesRefuseLinksUnlessToldToFollow) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> byDefault;
    std::function<bool(const std::string&)> following;
  };
  // Each case pairs the default call, which must refuse the link on the way, with the same call
  // given follow(), which must act on the target.
  const std::vector<Case> cases = {
      {"unlink", [](const std::string& p) { return machine::unlink(p + "/file") == 0; },
       [](const std::string& p) { return machine::unlink(p + "/file", machine::follow()) == 0; }},
      {"rmdir", [](const std::string& p) { return machine::rmdir(p + "/empty") == 0; },
       [](const std::string& p) { return machine::rmdir(p + "/empty", machine::follow()) == 0; }},
      {"removeTree", [](const std::string& p) { return machine::removeTree(p + "/file"); },
       [](const std::string& p) { return machine::removeTree(p + "/file", machine::follow()); }},
      {"rename", [](const std::string& p) { return machine::rename(p + "/file", p + "/moved") == 0; },
       [](const std::string& p) { return machine::rename(p + "/file", p + "/moved", machine::follow()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image.file("/Library/Preferences/Korvo/file", "kept").folder("/Library/Preferences/Korvo/empty");
    image.link("/Users/Shared/planted", "/Library/Preferences/Korvo");
    // Without follow(), the planted link makes the call fail with ELOOP and both targets remain.
    EXPECT_FALSE(c.byDefault("/Users/Shared/planted"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(image.read("/Library/Preferences/Korvo/file").value_or(""), "kept");
    EXPECT_TRUE(image.exists("/Library/Preferences/Korvo/empty"));
    EXPECT_TRUE(c.following("/Users/Shared/planted")) << machine::lastError();
    // Following has changed or removed the target, so the folder and the link are removed to give
    // the next case a clean start.
    ASSERT_TRUE(machine::removeTree("/Library/Preferences/Korvo"));
    ASSERT_EQ(machine::unlink("/Users/Shared/planted"), 0);
  }
}

TEST_F(MacImage, NoFollowTrustsLinksOnlyOnTheWayToTheTrustedRoot) {
  image.file("/private/tmp/Korvo/log.txt", "log");
  image.file("/Library/Logs/real.txt", "real");
  image.link("/private/tmp/Korvo/planted", "/Library/Logs");
  // A trusted root lets links on the way to it be followed, while later components still may not
  // be links.
  const machine::Resolve inTmp = machine::noFollow("/tmp");
  struct Case {
    const char* trustedRoot;
    const char* path;
    int error;  // 0: the file reads as "log"
  };
  // Roots are taken in lexical form, so "//tmp/./" and "/tmp/Korvo/.." both mean /tmp. An empty
  // root or one elsewhere trusts no link. A relative root is EINVAL and "/.." is outside the
  // image.
  const Case cases[] = {
      {"/tmp", "/tmp/Korvo/log.txt", 0},
      {"//tmp/./", "/tmp/Korvo/log.txt", 0},
      {"/tmp/Korvo/..", "/tmp/Korvo/log.txt", 0},  // taken in its lexical form
      {"/tmp", "/tmp/Korvo/planted/real.txt", ELOOP},
      {"", "/tmp/Korvo/log.txt", ELOOP},
      {"/Library", "/tmp/Korvo/log.txt", ELOOP},
      {"/tmp/Korvo", "/tmp", EISDIR},              // the way to the root is trusted
      {"/tmp", "/tmp/../../tmp/Korvo/log.txt", ELOOP},  // ".." ends the trust
      {"/..", "/tmp/Korvo/log.txt", machine::kOutsideImage},
      {"tmp", "/tmp/Korvo/log.txt", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trustedRoot) + " / " + c.path);
    const std::optional<std::string> text = machine::readFile(c.path, machine::noFollow(c.trustedRoot));
    if (c.error == 0) {
      EXPECT_EQ(text.value_or(machine::lastError()), "log");
    } else {
      EXPECT_FALSE(text);
      EXPECT_EQ(errno, c.error) << machine::lastError();
    }
  }
  EXPECT_TRUE(machine::isDirectory("/tmp", inTmp));
  // removeTree through the trusted root removes /private/tmp/Korvo, and it removes the planted
  // link without touching /Library/Logs.
  EXPECT_TRUE(machine::removeTree("/tmp/Korvo", inTmp)) << machine::lastError();
  EXPECT_FALSE(image.exists("/private/tmp/Korvo"));
  EXPECT_EQ(image.read("/Library/Logs/real.txt").value_or(""), "real");
}

TEST_F(MacImage, SqliteOpensADatabaseThroughTheHostPath) {
  image.folder("/Library/Application Support/Korvo/vorn");
  image.link("/Users/Shared/vorn", "/Library/Application Support/Korvo/vorn");
  std::optional<machine::ResolvedPath> resolved = machine::resolve("/Users/Shared/vorn/pdb.db");
  ASSERT_TRUE(resolved) << machine::lastError();
  // The host path is the held folder's descriptor under /proc/self/fd plus the leaf, so anything
  // that opens it reaches the folder that was checked, whatever a link later leads to.
  EXPECT_EQ(resolved->hostPath(), "/proc/self/fd/" + std::to_string(resolved->parentFd()) + "/pdb.db");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(resolved->hostPath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE payload(id TEXT); BEGIN; INSERT INTO payload VALUES('x');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  // sqlite derives the journal name from the host path, so the journal lands in the checked folder
  // and can be seen under its machine path.
  EXPECT_TRUE(machine::exists("/Library/Application Support/Korvo/vorn/pdb.db-journal"));
  ASSERT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  owner.reset();
  EXPECT_TRUE(machine::exists("/Library/Application Support/Korvo/vorn/pdb.db"));
  // After COMMIT the journal is gone; lexists is used so that a leftover link would still count.
  EXPECT_FALSE(machine::lexists("/Library/Application Support/Korvo/vorn/pdb.db-journal"));
}

// SQLite names a journal after its database when it needs one, long after the path was
// checked: the name must still reach the checked folder, not what a link now leads to.
TEST_F(MacImage, SqliteJournalStaysInTheCheckedFolderAfterALinkTakesItsPlace) {
  HostSentinel sentinel;
  const std::string vorn = "/Library/Application Support/Korvo/vorn";
  image.folder(vorn);
  const std::optional<machine::ResolvedPath> resolved = machine::resolve(vorn + "/pdb.db");
  ASSERT_TRUE(resolved) << machine::lastError();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(resolved->hostPath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE payload(id TEXT);", nullptr, nullptr, nullptr), SQLITE_OK);

  // The checked folder is moved and a host link to the sentinel takes its place, after the
  // database was opened.
  ASSERT_EQ(::rename(image.host(vorn).c_str(), image.host(vorn + "-moved").c_str()), 0);
  ASSERT_EQ(::symlink(sentinel.folder().c_str(), image.host(vorn).c_str()), 0);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN; INSERT INTO payload VALUES('x');", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  // The journal created later still goes to the moved folder through the held descriptor, and
  // never into the sentinel.
  EXPECT_TRUE(image.exists(vorn + "-moved/pdb.db-journal"));
  EXPECT_TRUE(sentinel.intact());
  ASSERT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(sentinel.intact());
}

TEST_F(MacImage, SqliteRefusesALinkAtTheDatabaseName) {
  HostSentinel sentinel;
  image.link("/Library/Application Support/Korvo/pdb.db", sentinel.folder() + "/pdb.db");
  const std::optional<machine::ResolvedPath> resolved =
      machine::resolve("/Library/Application Support/Korvo/pdb.db", machine::noFollow(), false);
  ASSERT_TRUE(resolved) << machine::lastError();
  sqlite3* db = nullptr;
  // With noFollow and the link at the leaf, sqlite cannot open the database through the host path.
  EXPECT_EQ(sqlite3_open_v2(resolved->hostPath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_CANTOPEN);
  // Closed even though the open failed, since sqlite3_open_v2 can still set db.
  sqlite3_close(db);
  EXPECT_TRUE(sentinel.intact());
}

TEST_F(MacImage, StdioAndFtokWorkThroughAnOpenedHostFile) {
  image.file("/private/etc/hosts", "127.0.0.1 localhost\n");
  const std::optional<machine::HostFile> file = machine::openForHost("/etc/hosts", O_RDONLY);
  ASSERT_TRUE(file) << machine::lastError();
  // An opened HostFile's host path is its own descriptor under /proc/self/fd, with no leaf.
  EXPECT_EQ(file->hostPath(), "/proc/self/fd/" + std::to_string(file->fd()));
  FILE* stream = std::fopen(file->hostPath().c_str(), "r");
  ASSERT_NE(stream, nullptr);
  char line[64] = {};
  EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
  std::fclose(stream);
  EXPECT_STREQ(line, "127.0.0.1 localhost\n");

  // Keyed by the file itself: every process that opens the same file gets the same key.
  const std::optional<machine::HostFile> looked = machine::openForHost("/private/etc/hosts");
  ASSERT_TRUE(looked);
  EXPECT_NE(::ftok(looked->hostPath().c_str(), 1), -1);
  // ftok through the descriptor path gives the same key as the file's direct host path, so the key
  // depends on the file and not on the path used to reach it.
  EXPECT_EQ(::ftok(looked->hostPath().c_str(), 1), ::ftok(image.host("/private/etc/hosts").c_str(), 1));

  const std::optional<machine::ResolvedPath> root = machine::resolve("/");
  ASSERT_TRUE(root);
  // The root has no parent to hold, so it resolves to the leaf "." and a host path that is just
  // the folder's descriptor.
  EXPECT_EQ(root->leaf(), ".");
  EXPECT_EQ(root->hostPath(), "/proc/self/fd/" + std::to_string(root->parentFd()));
}

TEST_F(MacImage, DlopenLoadsAModuleThroughAnOpenedHostFile) {
  std::ifstream module(PROBE_MODULE, std::ios::binary);
  ASSERT_TRUE(module) << PROBE_MODULE;
  const std::string bytes((std::istreambuf_iterator<char>(module)), std::istreambuf_iterator<char>());
  image.file("/Applications/Korvo.app/Contents/dylibs/Probe.dylib", bytes, 0755);
  image.link("/Applications/Current.app", "Korvo.app");

  // The path runs through a link inside the image; dlopen gets the descriptor path, not the link.
  const std::optional<machine::HostFile> file =
      machine::openForHost("/Applications/Current.app/Contents/dylibs/Probe.dylib", O_RDONLY);
  ASSERT_TRUE(file) << machine::lastError();
  void* handle = ::dlopen(file->hostPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  const auto probe = reinterpret_cast<int (*)()>(::dlsym(handle, "machineImageProbe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
  ::dlclose(handle);
}

TEST_F(MacImage, WriteFileAtomicReplacesKeepingOwnerAndMode) {
  // A mode and, when running as root, an owner that differ from the defaults, so that keeping them
  // is visible.
  image.file("/private/etc/hosts", "old\n", 0604);
  if (::geteuid() == 0) image.owner("/private/etc/hosts", 501, 20);
  ASSERT_TRUE(machine::writeFileAtomic("/etc/hosts", "new\n")) << machine::lastError();
  struct stat info;
  ASSERT_EQ(machine::stat("/etc/hosts", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  if (::geteuid() == 0) {
    EXPECT_EQ(info.st_uid, 501u);
    EXPECT_EQ(info.st_gid, 20u);
  }
  EXPECT_EQ(image.read("/private/etc/hosts").value_or(""), "new\n");
  // Only "hosts" is listed, so the replacement leaves no temporary file in the folder.
  EXPECT_EQ(machine::list("/private/etc").value_or(std::vector<std::string>{}), std::vector<std::string>{"hosts"});

  ASSERT_TRUE(machine::writeFileAtomic("/Users/Shared/fresh.txt", "fresh", 0600));
  ASSERT_EQ(machine::stat("/Users/Shared/fresh.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A folder cannot be replaced by a file: EISDIR.
  EXPECT_FALSE(machine::writeFileAtomic("/Users/Shared", "x"));
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(MacImage, WriteFileAtomicReplacesALinkRatherThanWritingThroughIt) {
  image.file("/Library/Preferences/target.plist", "target");
  image.link("/Users/Shared/link.plist", "/Library/Preferences/target.plist");
  // The link is replaced by a regular file, and its old target is left as it was.
  ASSERT_TRUE(machine::writeFileAtomic("/Users/Shared/link.plist", "replaced"));
  EXPECT_FALSE(machine::readlink("/Users/Shared/link.plist"));
  EXPECT_EQ(image.read("/Users/Shared/link.plist").value_or(""), "replaced");
  EXPECT_EQ(image.read("/Library/Preferences/target.plist").value_or(""), "target");
}

TEST_F(MacImage, CopyFileNeverOverwritesUnlessAskedAndNeverThroughALink) {
  image.file("/Users/Shared/source.txt", "source", 0750);
  image.file("/Users/Shared/existing.txt", "existing");
  image.file("/Library/Preferences/target.plist", "target");
  image.link("/Users/Shared/link.txt", "/Library/Preferences/target.plist");

  ASSERT_TRUE(machine::copyFile("/Users/Shared/source.txt", "/Users/Shared/copy.txt")) << machine::lastError();
  struct stat info;
  ASSERT_EQ(machine::stat("/Users/Shared/copy.txt", &info), 0);
  // The copy takes the source's mode, 0750.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(image.read("/Users/Shared/copy.txt").value_or(""), "source");

  // Without overwrite, an existing destination gives EEXIST and keeps its content.
  EXPECT_FALSE(machine::copyFile("/Users/Shared/source.txt", "/Users/Shared/existing.txt"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(image.read("/Users/Shared/existing.txt").value_or(""), "existing");
  EXPECT_TRUE(machine::copyFile("/Users/Shared/source.txt", "/Users/Shared/existing.txt", true));
  EXPECT_EQ(image.read("/Users/Shared/existing.txt").value_or(""), "source");

  for (bool overwrite : {false, true}) {
    EXPECT_FALSE(machine::copyFile("/Users/Shared/source.txt", "/Users/Shared/link.txt", overwrite));
    // A link as the destination is never written through: EEXIST without overwrite, ELOOP with it.
    EXPECT_EQ(errno, overwrite ? ELOOP : EEXIST);
  }
  EXPECT_EQ(image.read("/Library/Preferences/target.plist").value_or(""), "target");
  EXPECT_FALSE(machine::copyFile("/Users/Shared", "/Users/Shared/folder-copy"));
  EXPECT_EQ(errno, EISDIR);

  // A hard link made on the host gives a second name for the same file, so copying onto it would
  // copy a file onto itself.
  ASSERT_EQ(::link(image.host("/Users/Shared/source.txt").c_str(), image.host("/Users/Shared/same.txt").c_str()), 0);
  // The same path, the path spelled with "./", and a hard link are all refused with EINVAL, and
  // the source keeps its content.
  for (const char* onto : {"/Users/Shared/source.txt", "/Users/Shared/./source.txt", "/Users/Shared/same.txt"}) {
    SCOPED_TRACE(onto);
    EXPECT_FALSE(machine::copyFile("/Users/Shared/source.txt", onto, true));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(image.read("/Users/Shared/source.txt").value_or(""), "source");
  }
}

TEST_F(MacImage, FolderOperations) {
  // mkdirs creates every missing level and succeeds again when all of them exist; mkdir on an
  // existing folder gives EEXIST.
  ASSERT_EQ(machine::mkdirs("/Users/Shared/Korvo/a/b/c", 0700), 0) << machine::lastError();
  EXPECT_TRUE(machine::isDirectory("/Users/Shared/Korvo/a/b/c"));
  EXPECT_EQ(machine::mkdirs("/Users/Shared/Korvo/a/b", 0700), 0);
  EXPECT_EQ(machine::mkdir("/Users/Shared/Korvo/a", 0700), -1);
  EXPECT_EQ(errno, EEXIST);

  image.file("/Users/Shared/Korvo/file", "");
  // A file in the middle of the path makes mkdirs fail with ENOTDIR.
  EXPECT_EQ(machine::mkdirs("/Users/Shared/Korvo/file/sub", 0700), -1);
  EXPECT_EQ(errno, ENOTDIR);

  EXPECT_EQ(machine::rmdir("/Users/Shared/Korvo/a"), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(machine::rename("/Users/Shared/Korvo/a", "/Users/Shared/Korvo/renamed"), 0) << machine::lastError();
  EXPECT_TRUE(machine::isDirectory("/Users/Shared/Korvo/renamed/b/c"));

  EXPECT_TRUE(machine::removeTree("/Users/Shared/Korvo"));
  EXPECT_FALSE(image.exists("/Users/Shared/Korvo"));
  // A second removeTree of the same path, and one of a path below an absent folder, both succeed.
  EXPECT_TRUE(machine::removeTree("/Users/Shared/Korvo")) << "nothing there is nothing left";
  EXPECT_TRUE(machine::removeTree("/Users/Shared/Korvo/missing/below"));
}

TEST_F(MacImage, TheTopOfTheMachineIsNeverRemoved) {
  // The machine root can never be removed: "/" gives EBUSY, "/Library/.." is refused too, and so
  // is the Windows drive root.
  EXPECT_FALSE(machine::removeTree("/"));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_FALSE(machine::removeTree("/Library/.."));
  EXPECT_TRUE(image.exists("/Library"));
  ImageBuilder windows(ImageBuilder::Os::Windows);
  EXPECT_FALSE(machine::removeTree("C:\\"));
  EXPECT_TRUE(windows.exists("C:\\Windows"));
}

TEST_F(MacImage, StateFolderIsNotPartOfTheMachine) {
  image.link("/Users/Shared/state", "/.machine");
  // The state folder is outside the machine, whether it is named directly, through a link or
  // through "..": each attempt gives kOutsideImage.
  for (const char* path : {"/.machine/machine.conf", "/Users/Shared/state/machine.conf", "/Library/../.machine"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(machine::removeTree(path, machine::follow()));
    EXPECT_EQ(errno, machine::kOutsideImage);
  }
  EXPECT_TRUE(image.exists("/.machine/machine.conf"));
  image.link("/Users/Shared/top", "/");
  // Listing the root, through a link or through "..", shows other entries but never ".machine".
  for (const char* top : {"/", "/Users/Shared/top", "/Library/.."}) {
    const std::vector<std::string> names = machine::list(top).value_or(std::vector<std::string>{});
    EXPECT_FALSE(names.empty()) << top;
    EXPECT_EQ(std::count(names.begin(), names.end(), ".machine"), 0) << top;
  }
}

TEST_F(MacImage, LinksKeepTheirTargetTextAndOwnersChangeOnTheLinkItself) {
  image.file("/Library/Preferences/target.plist", "t");
  ASSERT_EQ(machine::symlink("../../Library/Preferences/target.plist", "/Users/Shared/link"), 0);
  // readlink gives the target text exactly as written, relative form included.
  EXPECT_EQ(machine::readlink("/Users/Shared/link").value_or(""), "../../Library/Preferences/target.plist");
  EXPECT_EQ(machine::readFile("/Users/Shared/link").value_or(""), "t");
  // lchown needs root, so the owner part is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  ASSERT_EQ(machine::lchown("/Users/Shared/link", 501, 20), 0);
  struct stat link;
  struct stat target;
  ASSERT_EQ(machine::lstat("/Users/Shared/link", &link), 0);
  ASSERT_EQ(machine::stat("/Users/Shared/link", &target), 0);
  EXPECT_EQ(link.st_uid, 501u);
  // The link's owner changed while the target, reached by stat, keeps uid 0.
  EXPECT_EQ(target.st_uid, 0u);
}

TEST_F(Faults, InjectedRemovalFailureKeepsThePathAndRemovesTheRest) {
  image.file("/Library/Application Support/Korvo/busy/in-use.dat", "x");
  image.file("/Library/Application Support/Korvo/free.dat", "y");
  // Removals under this machine path fail with EBUSY until clearFaults.
  machine::failRemovalUnder("/Library/Application Support/Korvo/busy");

  EXPECT_EQ(machine::unlink("/Library/Application Support/Korvo/busy/in-use.dat"), -1);
  EXPECT_EQ(failure(), std::to_string(EBUSY) + " unlink /Library/Application Support/Korvo/busy/in-use.dat: " +
                           machine::describeError(EBUSY));
  // removeTree fails with EBUSY but still removes everything that is not under the failing path.
  EXPECT_FALSE(machine::removeTree("/Library/Application Support/Korvo"));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_TRUE(image.exists("/Library/Application Support/Korvo/busy/in-use.dat"));
  EXPECT_FALSE(image.exists("/Library/Application Support/Korvo/free.dat"));

  machine::clearFaults();
  EXPECT_TRUE(machine::removeTree("/Library/Application Support/Korvo"));
  // The prefix must be an absolute machine path: a relative or empty one throws invalid_argument.
  EXPECT_THROW(machine::failRemovalUnder("Library/Application Support"), std::invalid_argument);
  EXPECT_THROW(machine::failWritesUnder(""), std::invalid_argument);
}

TEST_F(Faults, InjectedWriteFailure) {
  // Writes under the prefix fail with the errno given here, ENOSPC, for both atomic writes and
  // opens that create a file.
  machine::failWritesUnder("/Users/Shared", ENOSPC);
  EXPECT_FALSE(machine::writeFileAtomic("/Users/Shared/a", "x"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(machine::open("/Users/Shared/b", O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(errno, ENOSPC);
  // A path outside the prefix is written normally.
  EXPECT_TRUE(machine::writeFileAtomic("/Library/Preferences/a", "x"));
}

TEST(LockedFiles, MachineConfEntriesCannotBeRemoved) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.file("C:\\Program Files\\Korvo\\Tarnwick.dll", "dll").file("C:\\Program Files\\Korvo\\readme.txt", "txt");
  // The locked path is written in another case; on a Windows image it still matches the file.
  image.addConfig("locked_files", "path", "c:\\PROGRAM FILES\\korvo\\tarnwick.DLL");
  EXPECT_EQ(machine::unlink("C:\\Program Files\\Korvo\\Tarnwick.dll"), -1);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_FALSE(machine::writeFileAtomic("C:\\Program Files\\Korvo\\TARNWICK.dll", "new"));
  EXPECT_EQ(errno, EBUSY);
  // Renaming another file onto the locked name is refused with EBUSY, just as unlinking or
  // overwriting it is.
  EXPECT_EQ(machine::rename("C:\\Program Files\\Korvo\\readme.txt", "C:\\Program Files\\Korvo\\tarnwick.dll"), -1);
  EXPECT_EQ(errno, EBUSY);
  // removeTree fails because of the locked file, yet removes the rest of the folder, as readme.txt
  // shows.
  EXPECT_FALSE(machine::removeTree("C:\\Program Files\\Korvo"));
  EXPECT_TRUE(image.exists("C:\\Program Files\\Korvo\\Tarnwick.dll"));
  EXPECT_FALSE(image.exists("C:\\Program Files\\Korvo\\readme.txt"));
}

// Points MACHINE_IMAGE away for one test and back afterwards.
class WithoutImage : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("MACHINE_IMAGE"); }
  void TearDown() override {
    // Restores the value only if it was set; saved_ is read when the fixture is constructed,
    // before SetUp unsets it.
    if (saved_) ::setenv("MACHINE_IMAGE", saved_->c_str(), 1);
  }

 private:
  std::optional<std::string> saved_ =
      std::getenv("MACHINE_IMAGE") ? std::optional<std::string>(std::getenv("MACHINE_IMAGE")) : std::nullopt;
};

TEST_F(WithoutImage, EveryOperationRefusesAndTouchesNothing) {
  HostSentinel sentinel;
  const std::string secret = sentinel.file();
  struct stat info;
  // Without an image, each call fails with kNoImage and a message saying why, and the sentinel's
  // host files are never touched.
  EXPECT_EQ(machine::stat(secret, &info), -1);
  EXPECT_EQ(failure(), std::to_string(machine::kNoImage) + " stat " + secret +
                           ": MACHINE_IMAGE is not set to a machine image folder");
  EXPECT_EQ(machine::unlink(secret), -1);
  EXPECT_FALSE(machine::removeTree(sentinel.folder()));
  EXPECT_FALSE(machine::writeFileAtomic(secret, "x"));
  EXPECT_EQ(machine::chmod(secret, 0777), -1);
  EXPECT_FALSE(machine::readFile(secret));
  EXPECT_EQ(errno, machine::kNoImage);
  EXPECT_TRUE(sentinel.intact());
}

// The one line names what is wrong with the value, down to the component that is missing.
TEST_F(WithoutImage, RequireImageSaysWhyInOneLine) {
  HostSentinel notAnImage;
  const std::string missing = notAnImage.folder() + "/gone";
  const std::string notSet = "MACHINE_IMAGE is not set to a machine image folder";
  // "unset" is first in the list, so the variable is still unset from SetUp when that case runs;
  // later values are set over each other. The reasons name the first component that is missing or
  // not a folder, report "//" as "/", and name /proc/self because it is a link.
  for (const auto& [value, reason] : std::vector<std::pair<std::string, std::string>>{
           {"unset", notSet},
           {"", notSet},
           {"relative/image", "MACHINE_IMAGE relative/image: a relative path; it must be absolute"},
           {"./image", "MACHINE_IMAGE ./image: a relative path; it must be absolute"},
           {notAnImage.file(), "MACHINE_IMAGE " + notAnImage.file() + ": " + notAnImage.file() + " is not a folder"},
           {notAnImage.file() + "/image",
            "MACHINE_IMAGE " + notAnImage.file() + "/image: " + notAnImage.file() + " is not a folder"},
           {missing + "/image", "MACHINE_IMAGE " + missing + "/image: " + missing + " does not exist"},
           {"/", "MACHINE_IMAGE /: the host's own root folder"},
           {"//", "MACHINE_IMAGE /: the host's own root folder"},
           {"/proc/self/root", "MACHINE_IMAGE /proc/self/root: /proc/self is a symbolic link"},
           {notAnImage.folder(), "MACHINE_IMAGE " + notAnImage.folder() +
                                     ": it has no .machine/machine.conf, so it is no machine image"}}) {
    SCOPED_TRACE(value);
    // Each value other than the "unset" marker is written to MACHINE_IMAGE before requireImage
    // reads it.
    if (value != "unset") ::setenv("MACHINE_IMAGE", value.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(machine::requireImage("Pellow", machine::Os::Windows));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Pellow: " + reason + "; refusing to touch this machine\n");
  }
  EXPECT_TRUE(notAnImage.intact());
}

TEST(RequireImage, AnImageOfTheOtherKindIsRefused) {
  for (const auto& [os, program, other] :
       {std::tuple{ImageBuilder::Os::MacOS, machine::Os::Windows, "macOS"},
        std::tuple{ImageBuilder::Os::Windows, machine::Os::MacOS, "Windows"}}) {
    ImageBuilder image(os);
    ::testing::internal::CaptureStderr();
    // A macOS image is refused by a program for Windows machines and the other way round; the line
    // names both kinds.
    EXPECT_FALSE(machine::requireImage("Tool", program));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Tool: MACHINE_IMAGE " + image.root() + ": an image of a " + other +
                  " machine (the os of its .machine/machine.conf), and this program works on " +
                  (program == machine::Os::MacOS ? "macOS" : "Windows") +
                  " machines; refusing to touch this machine\n");
    const machine::Os own = program == machine::Os::MacOS ? machine::Os::Windows : machine::Os::MacOS;
    // The same image is accepted by a program for its own kind.
    EXPECT_TRUE(machine::requireImage("Tool", own));
  }
}

TEST(JoinPath, UsesTheSeparatorOfThePathKind) {
  EXPECT_EQ(machine::joinPath("/Library", "Logs"), "/Library/Logs");
  // A root "/" is not doubled, and "C:/" keeps its forward slash, with nothing added before the
  // new name.
  EXPECT_EQ(machine::joinPath("/", "Library"), "/Library");
  EXPECT_EQ(machine::joinPath("C:\\Program Files", "Korvo"), "C:\\Program Files\\Korvo");
  EXPECT_EQ(machine::joinPath("C:/", "Korvo"), "C:/Korvo");
}

}  // namespace

namespace {

TEST_F(MacImage, ReadingAPipeOrAFolderFailsAtOnce) {
  image.folder("/Users/Shared/notes");
  ASSERT_EQ(::mkfifo(image.host("/Users/Shared/pipe").c_str(), 0666), 0);
  // A FIFO is refused instead of blocking the read forever, and the message names the path;
  // reading a folder also fails.
  EXPECT_FALSE(machine::readFile("/Users/Shared/pipe"));
  EXPECT_NE(machine::lastError().find("/Users/Shared/pipe"), std::string::npos) << machine::lastError();
  EXPECT_FALSE(machine::readFile("/Users/Shared/notes"));
}

}  // namespace
