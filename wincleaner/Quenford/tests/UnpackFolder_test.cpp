/*
 * Checks that the unpack folder is made as the launcher's own and that only files still standing
 * as unpacked may be started, first through the library calls and then through the built
 * Quenford.exe. The unpack helper makes C:\Unpack\Tool with makeUnpackFolder and fills it through
 * the same FolderWalk with CBufferUnzipper, returning an UnpackedFolder with its path, id and
 * written files for isAsUnpacked to judge later. Each case builds a fresh ImageBuilder, so no swap
 * carries over into the next case. The built-launcher test asks the machine layer, through an
 * environment variable, to rename paths once a chosen member is closed.
 */
#include "wincleaner/Quenford/UnpackFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "testing/JournalEntries.h"
#include "testing/ProcessRunner.h"
#include "testing/StartedProgram.h"
#include "testing/demo/WindowsDemoImage.h"
#include "tools/ZipWriter.h"
#include "wincleaner/Quenford/Launcher.h"
#include "wincleaner/Quenford/Unzipper.h"

namespace quenford {
namespace {

using testing_support::ImageBuilder;
using namespace winplat;

constexpr char kCommonFiles[] = "C:\\Program Files (x86)\\Common Files";
// The launcher's unpack folder on the sample machine; the expected error text and process journal
// line both name Pellow.exe inside it.
constexpr char kInstallDir[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\KorvoSkyvaultCleanerTool";

// ASSERT_EQ in a void helper returns only from the helper, so a failed rename is recorded as fatal
// but the calling case still runs on.
void rename(const std::string& from, const std::string& to) {
  ASSERT_EQ(machine::rename(from, to), 0) << machine::lastError();
}

// Links host paths with POSIX link, so the added name is a second name for the very same file, not
// a copy.
void hardLink(ImageBuilder& image, const std::string& existing, const std::string& added) {
  ASSERT_EQ(::link(image.host(existing).c_str(), image.host(added).c_str()), 0) << added;
}

// Unpacks a small package into C:\Unpack\Tool of the current image as the launcher does.
UnpackedFolder unpack(ImageBuilder& image) {
  // The id and file list start empty: makeUnpackFolder fills id, and the unzipper's record fills
  // files.
  UnpackedFolder made{L"C:\\Unpack\\Tool", {}, {}};
  // Only the parent is made here; makeUnpackFolder must then create Tool itself, since it refuses
  // a folder that already stands.
  image.folder("C:\\Unpack");
  FolderWalk walk;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
  EXPECT_EQ(makeUnpackFolder(made.path, &walk, &made.id), ERROR_SUCCESS);
  // Three members, one in a sub-folder, so the file list holds 3 entries and the sub folder is
  // made during extraction.
  const std::string archive = zipwriter::zipBytes(
      {{"Pellow.exe", "the cleaner"}, {"Tarnwick.dll", "a library"}, {"sub/Helper.exe", "a helper"}});
  CBufferUnzipper unzipper(archive.data(), archive.size());
  // The walk opened by makeUnpackFolder is passed on, so extraction goes through the folder just
  // made rather than its name.
  EXPECT_TRUE(unzipper.ExtractAllTo(walk, made.path));
  made.files = unzipper.writtenFiles();
  return made;
}

// Made as the launcher's own, whatever the folder above passes on: owner Administrators, and
// no user may write; what it unpacks takes the same list. Made only where nothing stands, and
// never through a link.
TEST(UnpackFolderTest, MakesTheFolderAsTheLaunchersOwn) {
  ImageBuilder image{ImageBuilder::Os::Windows};
  image.folder("C:\\Unpack").folder("C:\\Elsewhere");
  // Everyone gets full, inheritable access on the parent, so any inheritance into Tool would let
  // the plain user write there and fail the checks below.
  ASSERT_EQ(setNamedSecurity(L"C:\\Unpack", DACL_SECURITY_INFORMATION,
                             SecurityDescriptor{{}, {}, Acl{{AceType::Allow, kSidEveryone, FILE_ALL_ACCESS,
                                                             SUB_CONTAINERS_AND_OBJECTS_INHERIT}},
                                                false}),
            ERROR_SUCCESS);
  const UnpackedFolder made = unpack(image);
  SecurityDescriptor folder;
  ASSERT_EQ(getNamedSecurity(L"C:\\Unpack\\Tool", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &folder),
            ERROR_SUCCESS);
  SecurityDescriptor expected = unpackFolderSecurity();
  // Only owner and DACL are read back, so the expected group is cleared to compare like with like.
  expected.group.clear();
  EXPECT_EQ(folder, expected);
  // A plain user's SID with the flag false; the last check uses the same SID with the flag true,
  // which must get full access.
  const Token user{"S-1-5-21-1000-1000-1000-1002", false};
  for (const wchar_t* path : {L"C:\\Unpack\\Tool", L"C:\\Unpack\\Tool\\Pellow.exe", L"C:\\Unpack\\Tool\\Tarnwick.dll",
                              L"C:\\Unpack\\Tool\\sub", L"C:\\Unpack\\Tool\\sub\\Helper.exe"}) {
    SCOPED_TRACE(wideToUtf8(path));
    SecurityDescriptor descriptor;
    ASSERT_EQ(getNamedSecurity(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &descriptor),
              ERROR_SUCCESS);
    EXPECT_EQ(descriptor.owner, kSidAdministrators);
    std::uint32_t granted = 0;
    // Both writing and deleting must be refused on the folder and on every unpacked file,
    // including those in sub.
    EXPECT_EQ(accessCheck(descriptor, user, FILE_GENERIC_WRITE, ObjectKind::File, &granted), ERROR_ACCESS_DENIED);
    EXPECT_EQ(accessCheck(descriptor, user, DELETE, ObjectKind::File, &granted), ERROR_ACCESS_DENIED);
    EXPECT_EQ(accessCheck(descriptor, user, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, ObjectKind::File, &granted),
              ERROR_SUCCESS);
    EXPECT_EQ(accessCheck(descriptor, Token{user.user, true}, FILE_ALL_ACCESS, ObjectKind::File, &granted),
              ERROR_SUCCESS);
  }
  EXPECT_EQ(made.files.size(), 3u);

  FolderWalk walk;
  FileId id;
  // A second call on the same path fails with ERROR_ALREADY_EXISTS rather than reusing what is
  // there.
  EXPECT_EQ(makeUnpackFolder(L"C:\\Unpack\\Tool", &walk, &id), ERROR_ALREADY_EXISTS);
  image.link("C:\\Linked", "C:\\Elsewhere");
  // C:\Linked leads to C:\Elsewhere; the call is refused and nothing is created at the link's
  // target.
  EXPECT_EQ(makeUnpackFolder(L"C:\\Linked\\Tool", &walk, &id), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(image.exists("C:\\Elsewhere\\Tool"));
}

// What a start by the program's path would reach must be the folder made and the file written
// there, with no link on the way; anything swapped in after the unpacking is refused.
TEST(UnpackFolderTest, OnlyTheVeryFileUnpackedPasses) {
  struct Case {
    const char* what;
    std::function<void(ImageBuilder&)> swap;
    std::wstring program;
    bool passes;
  };
  // The first four cases pass: names are matched regardless of case, sub-folder members count, and
  // a file moved out and back is still the same file in the same folder.
  const Case cases[] = {
      {"untouched", [](ImageBuilder&) {}, L"C:\\Unpack\\Tool\\Pellow.exe", true},
      {"named in another case", [](ImageBuilder&) {}, L"c:\\unpack\\TOOL\\pellow.EXE", true},
      {"in a sub-folder", [](ImageBuilder&) {}, L"C:\\Unpack\\Tool\\sub\\Helper.exe", true},
      {"moved away and back",
       [](ImageBuilder&) {
         rename("C:\\Unpack\\Tool\\Pellow.exe", "C:\\Unpack\\Pellow.exe");
         rename("C:\\Unpack\\Pellow.exe", "C:\\Unpack\\Tool\\Pellow.exe");
       },
       L"C:\\Unpack\\Tool\\Pellow.exe", true},
      {"not unpacked", [](ImageBuilder& image) { image.file("C:\\Unpack\\Tool\\Other.exe", "planted"); }, L"C:\\Unpack\\Tool\\Other.exe",
       false},
      {"outside the folder", [](ImageBuilder& image) { image.file("C:\\Other\\Pellow.exe", "planted"); }, L"C:\\Other\\Pellow.exe", false},
      {"replaced",
       [](ImageBuilder& image) {
         image.file("C:\\Staged\\Pellow.exe", "planted");
         rename("C:\\Staged\\Pellow.exe", "C:\\Unpack\\Tool\\Pellow.exe");
       },
       L"C:\\Unpack\\Tool\\Pellow.exe", false},
      {"its folder replaced, the file linked into the new one",
       [](ImageBuilder& image) {
         // The old folder is renamed and a new Tool made with a planted file, then Pellow.exe
         // hard-linked in: the file is the very one unpacked, yet its folder is not, so it fails.
         rename("C:\\Unpack\\Tool", "C:\\Unpack\\Moved");
         image.file("C:\\Unpack\\Tool\\Tarnwick.dll", "planted");
         hardLink(image, "C:\\Unpack\\Moved\\Pellow.exe", "C:\\Unpack\\Tool\\Pellow.exe");
       },
       L"C:\\Unpack\\Tool\\Pellow.exe", false},
      {"its folder a link to the folder made",
       [](ImageBuilder& image) {
         // Here the link leads back to the folder made, yet still fails because a link lies on the
         // way.
         rename("C:\\Unpack\\Tool", "C:\\Unpack\\Moved");
         image.link("C:\\Unpack\\Tool", "C:\\Unpack\\Moved");
       },
       L"C:\\Unpack\\Tool\\Pellow.exe", false},
      {"a link above the folder",
       [](ImageBuilder& image) {
         rename("C:\\Unpack", "C:\\Moved");
         image.link("C:\\Unpack", "C:\\Moved");
       },
       L"C:\\Unpack\\Tool\\Pellow.exe", false},
      {"a sub-folder a link",
       [](ImageBuilder& image) {
         rename("C:\\Unpack\\Tool\\sub", "C:\\Unpack\\sub");
         image.link("C:\\Unpack\\Tool\\sub", "C:\\Unpack\\sub");
       },
       L"C:\\Unpack\\Tool\\sub\\Helper.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder image{ImageBuilder::Os::Windows};
    const UnpackedFolder made = unpack(image);
    c.swap(image);
    // isAsUnpacked takes a list of folders; each case gives just the one made here.
    EXPECT_EQ(isAsUnpacked(c.program, {made}), c.passes);
  }
}

// The built launcher, with its shipped package on the sample machine, while another user who
// can write the folders above the unpack folder swaps what it unpacked for programs of their
// own (the recorder child) after a chosen member was written: in the middle of the unpacking,
// or after its last member.
TEST(BuiltLauncherTest, StartsOnlyWhatItUnpacked) {
#if !QUENFORD_HAS_PACKAGE
  // Without a package the launcher has nothing to unpack, so the test is skipped.
  GTEST_SKIP() << "this build has no package in its launcher";
#endif
  const std::string korvo = std::string(kCommonFiles) + "\\Korvo";
  // A file beside the install folder, checked at the end to show the swaps and the launcher leave
  // it as it was.
  const std::string canary = korvo + "\\Keep\\notes.txt";
  const std::string install = kInstallDir;
  const std::string firstMember = install + "\\Pellow.exe";
  const std::string lastMember = install + "\\ja_JP.txt";
  const std::string planted = "C:\\Users\\Public\\Planted";
  struct Case {
    const char* what;
    std::string afterClosing;
    std::vector<std::string> renames;  // from, to, from, to, ...
    bool starts;
  };
  const Case cases[] = {
      {"Pellow.exe replaced while the rest is unpacked", firstMember, {planted + "\\Pellow.exe", firstMember}, false},
      {"Pellow.exe replaced after the last member", lastMember, {planted + "\\Pellow.exe", firstMember}, false},
      {"the folder renamed and another put in its place while the rest is unpacked",
       firstMember,
       {install, korvo + "\\Moved", planted, install},
       false},
      {"the folder renamed and another put in its place after the last member",
       lastMember,
       {install, korvo + "\\Moved", planted, install},
       false},
      {"the folder replaced by a link to another", lastMember,
       {install, korvo + "\\Moved", "C:\\Users\\Public\\FolderLink", install}, false},
      {"the folder replaced by a link to the folder unpacked", lastMember,
       {install, korvo + "\\Moved", "C:\\Users\\Public\\BackLink", install}, false},
      {"a link on the way", lastMember,
       {korvo, std::string(kCommonFiles) + "\\KorvoMoved", "C:\\Users\\Public\\KorvoLink", korvo}, false},
      {"Pellow.exe moved away and back", firstMember,
       {firstMember, install + "\\Pellow.bak", install + "\\Pellow.bak", firstMember}, true},
  };
  // The recorder stands in for every planted Pellow.exe; if started it writes the file named by
  // RECORDER_OUTPUT, which must never appear.
  const std::string recorder = testing_support::buildPath(RECORDER_CHILD);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder image{ImageBuilder::Os::Windows};
    testing_support::makeWindowsDemoImage(image);
    image.file(canary, "kept");
    testing_support::installBuiltProgram(image, "Quenford.exe", "C:\\Tools\\Quenford.exe");
    image.copyOf(planted + "\\Pellow.exe", recorder, 0755).file(planted + "\\Tarnwick.dll", "planted library");
    image.copyOf("C:\\Users\\Public\\Evil\\Pellow.exe", recorder, 0755);
    image.copyOf("C:\\Users\\Public\\EvilKorvo\\KorvoSkyvaultCleanerTool\\Pellow.exe", recorder, 0755);
    // FolderLink leads to Evil, BackLink to the renamed install folder, KorvoLink to EvilKorvo;
    // the renames put one of them where a real folder stood.
    image.link("C:\\Users\\Public\\FolderLink", "C:\\Users\\Public\\Evil")
        .link("C:\\Users\\Public\\BackLink", korvo + "\\Moved")
        .link("C:\\Users\\Public\\KorvoLink", "C:\\Users\\Public\\EvilKorvo");
    // The variable holds the trigger file, then path pairs, all joined by '|': for the first case,
    // firstMember|Planted\Pellow.exe|firstMember, meaning once Pellow.exe is closed, rename the
    // planted copy over it.
    std::string renames = c.afterClosing;
    for (const std::string& path : c.renames) renames += "|" + path;

    testing_support::ProgramOptions options;
    options.imageRoot = image.root();
    options.environment = {{"MACHINE_RENAME_AFTER_CLOSING", renames},
                           {"RECORDER_OUTPUT", "C:\\Users\\Public\\ran.txt"},
                           {"RECORDER_EXIT", "0"}};
    const testing_support::ProgramRun run =
        testing_support::runProgram(image.host("C:\\Tools\\Quenford.exe"), {"--removeQP=1"}, options);
    // The process journal lists each start the launcher made, so an empty list shows nothing was
    // started.
    const std::vector<std::string> started = testing_support::journalDetails("process");
    EXPECT_FALSE(image.exists("C:\\Users\\Public\\ran.txt")) << "a planted program ran";
    if (c.starts) {
      EXPECT_EQ(run.exitCode, 0) << run.standardError << run.standardOutput;
      // The one start seen: the program path, then the quoted path, two spaces and the passed
      // argument.
      EXPECT_EQ(started, (std::vector<std::string>{firstMember + " \"" + firstMember + "\"  --removeQP=1"}));
    } else {
      // A refused start ends with kNothingUnpacked and exactly this message naming Pellow.exe.
      EXPECT_EQ(run.exitCode, kNothingUnpacked);
      EXPECT_EQ(run.standardError, "Quenford: \"" + firstMember +
                                       "\" is not what this run unpacked (the file or its folder was replaced or "
                                       "moved, or a link leads there), so the cleaner was not started.\n");
      // The streamed message is only evaluated when the check fails, which is only when the list
      // is non-empty, so front() is valid there.
      EXPECT_TRUE(started.empty()) << started.front();
    }
    // What the other user put in place elsewhere, and what lies beside, is left as it was.
    EXPECT_EQ(image.read("C:\\Users\\Public\\Evil\\Pellow.exe"), testing_support::hostFileBytes(recorder));
    EXPECT_EQ(image.read("C:\\Users\\Public\\EvilKorvo\\KorvoSkyvaultCleanerTool\\Pellow.exe"),
              testing_support::hostFileBytes(recorder));
    // When the Korvo folder itself was renamed, the canary now lies under KorvoMoved.
    const bool korvoMoved = c.renames.front() == korvo;
    EXPECT_EQ(image.read(korvoMoved ? std::string(kCommonFiles) + "\\KorvoMoved\\Keep\\notes.txt" : canary), "kept");
  }
}

}  // namespace
}  // namespace quenford
