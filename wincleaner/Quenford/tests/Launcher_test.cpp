/*
 * Tests the launcher on a Windows machine image built by ImageBuilder. A package folder serves as
 * its resources, and a recorder program packed as Pellow.exe writes key=value lines into
 * C:\record.txt about its arguments, command line, working folder, inherited mark and neighbouring
 * files. Most tests run wmain through launch() and then read that record, the captured standard
 * error and what stays on the image. The DeleteFolderTree tests call that function directly, and
 * the last two tests run the built executable as its own process. SetUp and TearDown set and clear
 * the recorder's environment, so each test starts alike.
 */
#include "wincleaner/Quenford/Launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Files.h"
#include "platform/win/Installer.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/FolderChain.h"
#include "testing/ImageBuilder.h"
#include "testing/JournalEntries.h"
#include "testing/ProcessRunner.h"
#include "testing/demo/WindowsDemoImage.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "tools/ZipWriter.h"
#include "testing/StartedProgram.h"

namespace quenford {
namespace {

using testing_support::ImageBuilder;
using zipwriter::zipBytes;
using namespace winplat;

constexpr char kCommonFiles[] = "C:\\Program Files (x86)\\Common Files";
constexpr char kInstallDir[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\KorvoSkyvaultCleanerTool";
// In the strings file a doubled backslash stands for one, as ExpandsTokens checks. 101 names the
// unpack folder, 201 gives INSTALLDIR from a shell-folder token, and 202 names the program.
constexpr char kShippedStrings[] =
    "101=[INSTALLDIR]\n201=[KorvoCommon]\\\\KorvoSkyvaultCleanerTool\n202=[INSTALLDIR]\\\\Pellow.exe\n";

// Returns every value of "key=value" lines in order. A last line without a newline still counts,
// and key "arg" does not match "args=".
std::vector<std::string> recordValues(const std::string& record, const std::string& key) {
  std::vector<std::string> values;
  size_t at = 0;
  while (at < record.size()) {
    size_t end = record.find('\n', at);
    if (end == std::string::npos) end = record.size();
    const std::string line = record.substr(at, end - at);
    if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
    at = end + 1;
  }
  return values;
}

// A Windows image with the common program-files folder, a package folder read as the
// launcher's resources, and a recorder child standing in for the console cleaner.
class LauncherTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};
  // The recorder's bytes, packed as the program so that a launch really starts it.
  std::string recorder = testing_support::hostFileBytes(testing_support::buildPath(RECORDER_CHILD));

  void SetUp() override {
    // Shell folder 43 resolves to kCommonFiles, which is made, so INSTALLDIR expands to
    // kInstallDir.
    image.setConfig("shell_folders", "csidl_43", kCommonFiles).folder(kCommonFiles);
    ::setenv("RECORDER_OUTPUT", "C:\\record.txt", 1);
    ::setenv("RECORDER_EXIT", "0", 1);
    ::setenv("RECORDER_MARK", "inherited", 1);
  }
  void TearDown() override {
    for (const char* name : {"RECORDER_OUTPUT", "RECORDER_EXIT", "RECORDER_MARK"}) ::unsetenv(name);
  }

  // The first archive goes in as BINARY 101 and the string table as strings.txt, the layout
  // FolderResources reads.
  void package(const std::string& archive, const std::string& strings = kShippedStrings) {
    image.file("C:\\Package\\BINARY\\101.bin", archive).file("C:\\Package\\strings.txt", strings);
  }
  // Three members with the program first; the recorder lists them back under "beside".
  std::string goodArchive(const std::string& program) {
    return zipBytes({{"Pellow.exe", program, 0, true, 1},
                     {"Brindlow.xml", "<removals/>\n"},
                     {"en_US.txt", "licence\r\n"}});
  }
  int launch(const std::vector<std::wstring>& arguments = {L"Quenford.exe"}) {
    const FolderResources resources("C:\\Package");
    return wmain(arguments, resources);
  }
  // Empty when the child never ran, so checks on its lines then fail visibly.
  std::string record() { return image.read("C:\\record.txt").value_or(""); }
};

TEST_F(LauncherTest, ExpandsTokens) {
  package("unused");
  const FolderResources resources("C:\\Package");
  LauncherContext context(resources);
  context.InitInstallDir();
  // A variable whose value holds its own token: each step inserts it unexpanded, and the next step
  // meets [LOOP] again.
  context.variables()[L"LOOP"] = L"x[LOOP]";
  const std::wstring common = utf8ToWide(kCommonFiles);
  std::wstring unknown32;
  for (int i = 0; i < 32; ++i) unknown32 += L"[Nope]";
  struct Case {
    std::wstring text;
    std::wstring expanded;
  };
  // [common] stays because names are compared with regard to case, and an unclosed bracket stays.
  // 32 unknown tokens use up the 32 steps, so the [Common] after them stays. [LOOP] is replaced 32
  // times, each adding one x, giving 32 x and then [LOOP].
  const Case cases[] = {
      {L"[INSTALLDIR]\\Pellow.exe", utf8ToWide(kInstallDir) + L"\\Pellow.exe"},
      {L"[Nope][Common]", L"[Nope]" + common},
      {L"[common]\\x", L"[common]\\x"},
      {L"[KorvoProgramFiles", L"[KorvoProgramFiles"},
      {unknown32 + L"[Common]", unknown32 + L"[Common]"},
      {L"[LOOP]", std::wstring(32, L'x') + L"[LOOP]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandTokens(c.text, context), c.expanded) << wideToUtf8(c.text);
  // Without a context nothing is expanded, and the file's doubled backslash arrives as one.
  EXPECT_EQ(LoadResourceString(resources, 201, nullptr), L"[KorvoCommon]\\KorvoSkyvaultCleanerTool");
}

TEST_F(LauncherTest, PassesArgumentsAsWritten) {
  package(goodArchive(recorder));
  // The empty argument is dropped, the final backslashes of "D:\My Dir\" and "trailing\" survive,
  // and so do the quotes and the tab.
  const std::vector<std::wstring> arguments = {L"Quenford.exe", L"--removeAll=ALL", L"", L"D:\\My Dir\\",
                                               L"say \"hi\"", L"tab\there", L"trailing\\"};
  ASSERT_EQ(launch(arguments), 0);
  const std::string run = record();
  EXPECT_EQ(recordValues(run, "arg"),
            (std::vector<std::string>{"--removeAll=ALL", "D:\\My Dir\\", "say \"hi\"", "tab\there", "trailing\\"}));
  // The program path quoted once, two blanks before the first argument.
  EXPECT_EQ(recordValues(run, "cmdline").at(0).rfind("\"" + std::string(kInstallDir) + "\\Pellow.exe\"  --removeAll=ALL ", 0),
            0u);
  // The child inherits the launcher's environment.
  EXPECT_EQ(recordValues(run, "mark"), std::vector<std::string>{"inherited"});
  // The child's working folder is C:\, not the unpack folder.
  EXPECT_EQ(recordValues(run, "cwd"), std::vector<std::string>{"C:\\"});
  // Only the archive's three members lie beside the program.
  EXPECT_EQ(recordValues(run, "beside"), (std::vector<std::string>{"Brindlow.xml", "en_US.txt", "Pellow.exe"}));
  // The unpack folder is gone once the child has ended.
  EXPECT_FALSE(image.exists(kInstallDir));
}

TEST_F(LauncherTest, QuotedProgramAndExtraArguments) {
  package(goodArchive(recorder), "101=[INSTALLDIR]\n201=[KorvoCommon]\\\\KorvoSkyvaultCleanerTool\n"
                                 "202=\"[INSTALLDIR]\\\\Pellow.exe\"\n203=--removeQP 1\n");
  ASSERT_EQ(launch({L"Quenford.exe", L"--removeAll=ALL"}), 0);
  const std::string run = record();
  EXPECT_EQ(recordValues(run, "cmdline"),
            std::vector<std::string>{"\"" + std::string(kInstallDir) + "\\Pellow.exe\"  --removeAll=ALL --removeQP 1"});
  // The child receives string 203 as two arguments.
  EXPECT_EQ(recordValues(run, "arg"), (std::vector<std::string>{"--removeAll=ALL", "--removeQP", "1"}));
}

TEST_F(LauncherTest, ExitCodes) {
  struct Case {
    const char* what;
    std::string archive;
    std::string strings;
    const char* childExit;
    int expected;
    bool started;
  };
  const std::string good = goodArchive(recorder);
  // Cutting 30 bytes cuts into the end of the archive, where zip keeps the end record of its
  // directory, so nothing unpacks. "not a program" unpacks but cannot start. An empty folder
  // string, or no strings at all, ends in kNothingUnpacked without a start.
  const Case cases[] = {
      {"the child's code", good, kShippedStrings, "7", 7, true},
      {"the child's -1", good, kShippedStrings, "-1", -1, true},
      {"a child that cannot start", goodArchive("not a program"), kShippedStrings, "0", kCannotStart, false},
      {"a damaged archive", good.substr(0, good.size() - 30), kShippedStrings, "0", kNothingUnpacked, false},
      {"an empty folder string", good, "101=\n201=x\n202=[INSTALLDIR]\\\\Pellow.exe\n", "0", kNothingUnpacked, false},
      {"no strings", good, "", "0", kNothingUnpacked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    package(c.archive, c.strings);
    ::setenv("RECORDER_EXIT", c.childExit, 1);
    EXPECT_EQ(launch(), c.expected);
    // The record exists exactly when the child was started.
    EXPECT_EQ(image.exists("C:\\record.txt"), c.started);
    // In every case the unpack folder is gone afterwards.
    EXPECT_FALSE(image.exists(kInstallDir));
    if (c.started) {
      // Removed so that the next case's started check begins without a record.
      ASSERT_EQ(deleteFile(L"C:\\record.txt"), ERROR_SUCCESS);
    }
  }
}

TEST_F(LauncherTest, NothingToUnpackStartsNothing) {
  // Strings but no BINARY 101 at all.
  image.file("C:\\Package\\strings.txt", kShippedStrings);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launch(), kNothingUnpacked);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Quenford: nothing could be unpacked, so the cleaner was not started.\n");

  // An archive that exists but does not load.
  package(goodArchive(recorder));
  FolderResources failing("C:\\Package");
  // The archive exists, but loading it fails.
  failing.setLoadFails("BINARY", 101, true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(wmain({L"Quenford.exe"}, failing), kNothingUnpacked);
  testing::internal::GetCapturedStderr();
  // No process was started.
  EXPECT_TRUE(testing_support::journalDetails("process").empty());
  EXPECT_FALSE(image.exists(kInstallDir));
}

TEST_F(LauncherTest, PlantedFilesAndLinksNeverSurviveIntoTheRun) {
  package(goodArchive(recorder));
  // Planted at the unpack folder's place before the run: a file, and a link to a folder outside.
  image.file(std::string(kInstallDir) + "\\evil.dll", "planted").file("C:\\Outside\\kept.txt", "kept");
  image.link(std::string(kInstallDir) + "\\Sub", "C:\\Outside");
  ASSERT_EQ(launch(), 0);
  // What an earlier run left is removed before unpacking, so neither evil.dll nor Sub lies beside
  // the program.
  EXPECT_EQ(recordValues(record(), "beside"), (std::vector<std::string>{"Brindlow.xml", "en_US.txt", "Pellow.exe"}));
  EXPECT_FALSE(image.exists(kInstallDir));
  // The link was removed itself; what it led to stays.
  EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");

  // The unpack folder itself a link: the link goes, what it leads to stays.
  image.link(kInstallDir, "C:\\Outside");
  ASSERT_EQ(launch(), 0);
  EXPECT_FALSE(image.exists(kInstallDir));
  EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");
  // Nothing was unpacked through the link into its target.
  EXPECT_FALSE(image.exists("C:\\Outside\\Pellow.exe"));
}

// Whoever may write the folder above, nobody but an administrator may change the unpack folder
// or what the cleaner loads and starts from it, for as long as the cleaner runs.
TEST_F(LauncherTest, WhatTheCleanerLoadsIsTheAdministratorsAlone) {
  // The parent folder grants Users full access, which passes on to everything below it.
  image.folder(std::string(kCommonFiles) + "\\Korvo");
  ASSERT_EQ(setNamedSecurity(utf8ToWide(kCommonFiles) + L"\\Korvo", DACL_SECURITY_INFORMATION,
                             SecurityDescriptor{{}, {}, Acl{{AceType::Allow, kSidUsers, FILE_ALL_ACCESS,
                                                             SUB_CONTAINERS_AND_OBJECTS_INHERIT}},
                                                false}),
            ERROR_SUCCESS);
  package(zipBytes({{"Pellow.exe", recorder, 0, true, 1},
                    {"Tarnwick.dll", "host-file library"},
                    {"Ashcombe.dll", "newest-generation library"},
                    {"Brackle.exe", "uninstall order"},
                    {"Morrel.exe", "registration remover"},
                    {"Wendle.exe", "access repair"}}));
  ASSERT_EQ(launch(), 0);
  const std::string run = record();
  EXPECT_EQ(recordValues(run, "beside"), (std::vector<std::string>{"Ashcombe.dll", "Brackle.exe", "Morrel.exe",
                                                                   "Pellow.exe", "Tarnwick.dll", "Wendle.exe"}));
  // No unpacked file is reported as changeable, although the parent grants Users everything.
  EXPECT_EQ(recordValues(run, "changeable"), std::vector<std::string>{});
}

TEST_F(LauncherTest, RefusesFoldersThatAreNotItsOwn) {
  image.file(std::string(kCommonFiles) + "\\Korvo\\vorn\\vorn.db", "installer records");
  // Each one is refused: a folder token on its own, the bare common folder, its parent, a drive
  // root, a relative path, an unknown token left unexpanded, and a network path.
  const char* const folders[] = {"[KorvoCommon]", "[Common]", "C:\\Program Files (x86)", "C:\\", "relative\\folder",
                                 "[Unknown]\\folder", "\\\\server\\share\\folder"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    package(goodArchive(recorder), std::string("101=") + folder + "\n202=" + folder + "\\\\Pellow.exe\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(launch(), kNothingUnpacked);
    testing::internal::GetCapturedStderr();
    // The installer records below the common folder stay untouched.
    EXPECT_EQ(image.read(std::string(kCommonFiles) + "\\Korvo\\vorn\\vorn.db"), "installer records");
    EXPECT_FALSE(image.exists("C:\\record.txt"));
  }
}

TEST_F(LauncherTest, SaysWhyNothingWasUnpacked) {
  const std::string good = goodArchive(recorder);
  const std::string inUse = std::string(kInstallDir) + "\\in-use.dll";
  // One case for each failure line: a refused folder, a damaged archive, a folder that cannot be
  // made, and an earlier folder that cannot be removed.
  const struct Case {
    const char* what;
    std::string archive;
    std::string strings;
    bool folderInUse;
    std::string line;
    bool diskFull = false;
  } cases[] = {
      {"a refused folder", good, "101=C:\\\\\n202=C:\\\\Pellow.exe\n", false,
       "the unpack folder \"C:\\\" is refused (not a full path of its own, a protected folder or one below the "
       "Windows folder, or a link on its way), so the cleaner was not started."},
      {"a damaged archive", good.substr(0, good.size() - 30), kShippedStrings, false,
       "nothing could be unpacked, so the cleaner was not started."},
      {"a full disk", good, kShippedStrings, false,
       "the unpack folder \"" + std::string(kInstallDir) +
           "\" could not be made as the launcher's own (something stands at its place, or it cannot be made there), "
           "so the cleaner was not started.",
       true},
      {"an earlier run's folder in use", good, kShippedStrings, true,
       "the folder \"" + std::string(kInstallDir) +
           "\" that an earlier run left could not be removed, so the cleaner was not started."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    package(c.archive, c.strings);
    // A locked file left by an earlier run keeps that folder from being removed.
    if (c.folderInUse) image.file(inUse, "busy").addConfig("locked_files", "path", inUse);
    // Writes below the unpack folder fail, so making it as the launcher's own fails.
    if (c.diskFull) machine::failWritesUnder(kInstallDir);
    testing::internal::CaptureStderr();
    EXPECT_EQ(launch(), kNothingUnpacked);
    // Faults are cleared before the checks, so a failing expectation leaves none for the next
    // case.
    machine::clearFaults();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quenford: " + c.line + "\n");
    EXPECT_FALSE(image.exists("C:\\record.txt"));
  }
}

TEST_F(LauncherTest, MakesNoFolderThroughALinkOnTheWay) {
  package(goodArchive(recorder));
  // The folder above the unpack folder is a link to C:\Elsewhere.
  image.folder("C:\\Elsewhere").link(std::string(kCommonFiles) + "\\Korvo", "C:\\Elsewhere");
  testing::internal::CaptureStderr();
  EXPECT_EQ(launch(), kNothingUnpacked);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is refused"), std::string::npos);
  // Nothing was made behind the link.
  EXPECT_FALSE(image.exists("C:\\Elsewhere\\KorvoSkyvaultCleanerTool"));
  EXPECT_FALSE(image.exists("C:\\record.txt"));
  // What an earlier run left behind the link is not deleted through it either.
  image.file("C:\\Elsewhere\\KorvoSkyvaultCleanerTool\\kept.txt", "kept");
  testing::internal::CaptureStderr();
  EXPECT_EQ(launch(), kNothingUnpacked);
  testing::internal::GetCapturedStderr();
  // The second run refuses the folder too, and the file behind the link stays.
  EXPECT_EQ(image.read("C:\\Elsewhere\\KorvoSkyvaultCleanerTool\\kept.txt"), "kept");
}

TEST_F(LauncherTest, DeleteFolderTreeRemovesLinksThemselves) {
  // A tree with a read-only file, a read-only folder, a junction to a folder outside and a link to
  // a file outside.
  image.file("C:\\Unpacked\\Sub\\a.txt", "a")
      .file("C:\\Unpacked\\readonly.txt", "r")
      .file("C:\\Outside\\kept.txt", "kept")
      .link("C:\\Unpacked\\Sub\\junction", "C:\\Outside")
      .link("C:\\Unpacked\\file-link", "C:\\Outside\\kept.txt");
  ASSERT_EQ(setAttributes(L"C:\\Unpacked\\readonly.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  ASSERT_EQ(setAttributes(L"C:\\Unpacked\\Sub", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  // Read-only attributes do not stop the deletion, and the links go without their targets.
  EXPECT_TRUE(DeleteFolderTree(L"C:\\Unpacked"));
  EXPECT_FALSE(image.exists("C:\\Unpacked"));
  EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");

  // A file in use stays; the rest goes.
  image.file("C:\\Unpacked\\in-use.txt", "busy").file("C:\\Unpacked\\z.txt", "z");
  image.addConfig("locked_files", "path", "C:\\Unpacked\\in-use.txt");
  // False because the locked file stays, yet the deletion goes on past it and removes z.txt.
  EXPECT_FALSE(DeleteFolderTree(L"C:\\Unpacked"));
  EXPECT_TRUE(image.exists("C:\\Unpacked\\in-use.txt"));
  EXPECT_FALSE(image.exists("C:\\Unpacked\\z.txt"));
}

TEST_F(LauncherTest, DeleteFolderTreeRemovesADeepTreeAndNothingBesideIt) {
  std::string deep = "C:\\Unpacked\\a";
  // One hundred nested levels, each holding a file.
  for (int level = 0; level < 100; ++level) {
    deep += "\\d";
    image.file(deep + "\\f.txt", "f");
  }
  // A chain 2000 folders deep; errno explains a failure to build it.
  ASSERT_TRUE(testing_support::makeChain(image, "C:\\Unpacked\\a2\\chain", 2000, "d")) << std::strerror(errno);
  // C:\Unpackedx shares the name's start but does not lie below C:\Unpacked.
  image.file("C:\\Unpacked\\a\\b\\c\\f.txt", "f")
      .file("C:\\Unpacked\\a\\b2\\g.txt", "g")
      .file("C:\\Unpacked\\a2\\h.txt", "h")
      .file("C:\\Unpacked\\top.txt", "t")
      .file("C:\\Unpackedx\\kept.txt", "kept");
  // A trailing backslash on the folder is accepted.
  EXPECT_TRUE(DeleteFolderTree(L"C:\\Unpacked\\"));
  EXPECT_FALSE(image.exists("C:\\Unpacked"));
  // Nothing beside the tree is removed.
  EXPECT_EQ(image.read("C:\\Unpackedx\\kept.txt"), "kept");
}

// A user moves a folder of the unpacked tree away while the walk is below it and plants a link
// to a system folder in its place: the retry of a file must not reach the system folder.
TEST_F(LauncherTest, DeleteFolderTreeNeverFollowsAFolderSwappedForALink) {
  // The system file's attributes, which the deletion must leave unchanged.
  const uint32_t guarded = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
  image.file("C:\\Unpacked\\Sub\\Deeper\\b.txt", "b").file("C:\\Windows\\Deeper\\b.txt", "system file");
  ASSERT_EQ(setAttributes(L"C:\\Windows\\Deeper\\b.txt", guarded), ERROR_SUCCESS);
  // Runs once Deeper has been listed. Sub is moved away and a link to C:\Windows is put at its
  // name, so Sub\Deeper now leads to C:\Windows\Deeper.
  machine::afterListing("C:\\Unpacked\\Sub\\Deeper", [&] {
    ASSERT_EQ(machine::rename("C:\\Unpacked\\Sub", "C:\\Unpacked\\Moved"), 0) << machine::lastError();
    image.link("C:\\Unpacked\\Sub", "C:\\Windows");
  });
  // The result is not checked; only what stays matters.
  DeleteFolderTree(L"C:\\Unpacked");
  machine::clearFaults();
  // The file reached through the swapped path keeps its content.
  EXPECT_EQ(image.read("C:\\Windows\\Deeper\\b.txt"), "system file");
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Windows\\Deeper\\b.txt", &attributes), ERROR_SUCCESS);
  // It keeps its attributes too, read-only and system.
  EXPECT_EQ(attributes, guarded);
  // The planted link is removed.
  EXPECT_FALSE(image.exists("C:\\Unpacked\\Sub"));
  // The moved folder's contents are deleted where they now lie.
  EXPECT_FALSE(image.exists("C:\\Unpacked\\Moved\\Deeper"));
}

TEST_F(LauncherTest, OneLauncherAtATime) {
  package(goodArchive(recorder));
  // The test keeps a handle to the named mutex open while another thread acquires it without
  // waiting, so the launcher finds it held.
  std::unique_ptr<NamedMutex> held;
  ASSERT_EQ(NamedMutex::create(kLauncherMutexName, &held), ERROR_SUCCESS);
  // Ownership is per thread, as on the target: another thread plays the first launcher.
  std::thread first([&] { ASSERT_EQ(held->wait(0), WaitResult::Acquired); });
  first.join();
  testing::internal::CaptureStderr();
  // kAlreadyRunning, with one line on standard error and no start.
  EXPECT_EQ(launch(), kAlreadyRunning);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Quenford: another launcher is running; wait until it has ended. Nothing was started.\n");
  EXPECT_FALSE(image.exists("C:\\record.txt"));
}

// The built launcher on a machine whose common program-files folder puts the unpack folder
// where an earlier run's folder must not be deleted as a tree: below the Windows folder in any
// spelling and view, at a profile that machine.conf names, or above one. It says so in one line,
// starts nothing, and every file stays as it was.
TEST_F(LauncherTest, BuiltLauncherNeverDeletesAProtectedFolderLeftAtItsPlace) {
  // The built executable, run as its own process with the image as its root.
  testing_support::installBuiltProgram(image, "Quenford.exe", "C:\\Tools\\Quenford.exe");
  image.addUser("svc", 1005, 1005).addUser("ops", 1006, 1006);
  // Profiles placed so that one unpack folder is svc's profile itself and another lies one folder
  // above ops's profile.
  image.setConfig("user svc", "home", "D:\\Services\\Korvo\\KorvoSkyvaultCleanerTool");
  image.setConfig("user ops", "home", "E:\\Data\\Korvo\\KorvoSkyvaultCleanerTool\\ops");
  // What an earlier run, or the machine, keeps at each place the unpack folder may land.
  const char* const kept[] = {
      "C:\\Windows\\System32\\Korvo\\KorvoSkyvaultCleanerTool\\old.dat",
      "C:\\Windows\\SysWOW64\\Korvo\\KorvoSkyvaultCleanerTool\\old.dat",
      "C:\\Windows\\Fonts\\Korvo\\KorvoSkyvaultCleanerTool\\old.dat",
      "D:\\Services\\Korvo\\KorvoSkyvaultCleanerTool\\NTUSER.DAT",
      "E:\\Data\\Korvo\\KorvoSkyvaultCleanerTool\\ops\\NTUSER.DAT",
  };
  for (const char* file : kept) image.file(file, file);
  // Windows folders in other spellings (forward slashes and other case, the Sysnative view, a ".."
  // path), and two folders that put the unpack folder at or above a profile.
  const char* const commonFolders[] = {"C:\\Windows\\System32", "c:/windows/FONTS", "C:\\Windows\\Sysnative",
                                       "C:\\Windows\\System32\\..\\Sysnative", "D:\\Services", "e:\\data\\."};
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  for (const char* common : commonFolders) {
    SCOPED_TRACE(common);
    image.setConfig("shell_folders", "csidl_43", common);
    const testing_support::ProgramRun run =
        testing_support::runProgram(image.host("C:\\Tools\\Quenford.exe"), {"--removeAll=ALL"}, options);
    EXPECT_EQ(run.exitCode, kNothingUnpacked);
    EXPECT_EQ(run.standardOutput, "");
    // Exactly one line on standard error.
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_TRUE(run.standardError.starts_with("Quenford: the unpack folder \"")) << run.standardError;
    EXPECT_TRUE(run.standardError.ends_with("\" is refused (not a full path of its own, a protected folder or one "
                                            "below the Windows folder, or a link on its way), so the cleaner was not "
                                            "started.\n"))
        << run.standardError;
    // Nothing was started.
    EXPECT_TRUE(testing_support::journalDetails("process").empty());
    // Each kept file still holds its own path.
    for (const char* file : kept) EXPECT_EQ(image.read(file), file);
  }
}

// The built launcher as an administrator's script starts it, on the sample machine with
// products of every generation.
TEST_F(LauncherTest, BuiltLauncher) {
  // The sample machine, with products of every generation installed.
  testing_support::makeWindowsDemoImage(image);
  testing_support::installBuiltProgram(image, "Quenford.exe", "C:\\Tools\\Quenford.exe");
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  const testing_support::ProgramRun run =
      testing_support::runProgram(image.host("C:\\Tools\\Quenford.exe"), {"--removeAll=ALL"}, options);
#if QUENFORD_HAS_PACKAGE
  // With a package built in, the cleaner runs and its own output reports exit code 0.
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardOutput.find("Exit Code: 0"), std::string::npos) << run.standardOutput;
  const std::vector<std::string> started = testing_support::journalDetails("process");
  ASSERT_FALSE(started.empty());
  // The first start in the journal: the program path, then the command line with the program
  // quoted and two blanks before the argument.
  EXPECT_EQ(started.front(), std::string(kInstallDir) + "\\Pellow.exe \"" + kInstallDir +
                                 "\\Pellow.exe\"  --removeAll=ALL");
  // The oldest generation's session went with its database rows, folder and registration.
  EXPECT_FALSE(image.exists(std::string(kCommonFiles) + "\\Korvo\\vorn\\vorn.db"));
  EXPECT_FALSE(image.exists(std::string(kCommonFiles) + "\\Korvo\\Installers"
                            "\\{00000001-0053-4000-8000-000000000001}"));
  EXPECT_FALSE(image.exists("C:\\Program Files (x86)\\Korvo\\Korvo Quillmark LS4"));
  EXPECT_EQ(msiQueryProductState(L"{4C5E0D10-0000-4000-8000-000000000C54}"), INSTALLSTATE_UNKNOWN);
  // Nothing of the newest generation's 32-bit product is left, its Uninstall key included.
  const std::string software = testing_support::exportRegText("HKLM\\SOFTWARE");
  EXPECT_EQ(software.find("KVQM_19_0_2"), std::string::npos) << software;
  EXPECT_FALSE(image.exists("C:\\Program Files (x86)\\Korvo\\Korvo Quillmark (32 Bit)"));
#else
  // Without a package there is no archive, so nothing is unpacked and nothing starts.
  EXPECT_EQ(run.exitCode, kNothingUnpacked);
  EXPECT_EQ(run.standardError, "Quenford: nothing could be unpacked, so the cleaner was not started.\n");
#endif
  // Either way no unpack folder is left.
  EXPECT_FALSE(image.exists(kInstallDir));
}

}  // namespace
}  // namespace quenford
