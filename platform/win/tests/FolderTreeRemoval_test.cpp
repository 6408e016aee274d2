/*
 * Tests removeFolderTree, which walks a folder tree and calls back into a FolderTreeRemovalSteps
 * object to open each folder, remove its files and links, and then remove the folder itself.
 * RecordingSteps does the real work on the image and logs one step for each callback. Each test
 * can therefore check both what the walk asked for and what is left on disk. Before every test the
 * fixture plants the same tree: two files and a subfolder holding one file under C:\Tree, plus a
 * link from the tree to C:\Outside, whose file must survive every removal.
 */
#include "platform/win/FolderTreeRemoval.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

// Removes what the walk hands it and writes down each step; a step on the entry named
// `refused` fails without touching it.
class RecordingSteps : public FolderTreeRemovalSteps {
 public:
  // One entry per callback, in the form "<kind> <full path>", kept in call order; tests compare
  // the whole vector.
  std::vector<std::wstring> steps;
  // Compared with the entry's bare name rather than its path, so refusing "a.txt" would hit a file
  // of that name in any folder.
  std::wstring refused;

  int open(FolderWalk& walk, const std::wstring* name, const std::wstring& path,
           std::optional<std::vector<FindEntry>>* entries) override {
    // The step is recorded before opening, so a top folder that fails to open still leaves exactly
    // one "open" step.
    steps.push_back(L"open " + path);
    // A null name marks the top of the tree, which is opened by its full path; every deeper folder
    // is entered by name from the folder the walk is in.
    const int opened = name == nullptr ? walk.start(path) : walk.enter(*name);
    if (opened != ERROR_SUCCESS) return opened;
    std::vector<FindEntry> listed;
    // "*" lists every entry; entries is filled only when both the open and the listing succeed, so
    // on failure the walk gets a status and no listing.
    if (const int status = walk.list(L"*", &listed); status != ERROR_SUCCESS) return status;
    *entries = std::move(listed);
    return ERROR_SUCCESS;
  }
  int removeFile(FolderWalk& walk, const FindEntry& entry, const std::wstring& path) override {
    steps.push_back(L"file " + path);
    // A refused file stays in place and ERROR_ACCESS_DENIED comes back, which the failure test
    // uses to make the walk either stop or go on.
    return entry.name == refused ? ERROR_ACCESS_DENIED : walk.deleteFile(entry.name);
  }
  int removeLink(FolderWalk& walk, const FindEntry& entry, const std::wstring& path) override {
    steps.push_back(L"link " + path);
    // Removes the link entry itself, passing its attributes along, so nothing the link leads to is
    // visited.
    return removeLinkItself(walk, entry.name, entry.attributes);
  }
  int removeFolder(FolderWalk& walk, const std::wstring& name, const std::wstring& path, int left) override {
    steps.push_back(L"folder " + path);
    // A non-success left is handed back unchanged without trying removeDirectory; otherwise the
    // folder's own removal decides the result.
    return left != ERROR_SUCCESS ? left : walk.removeDirectory(name);
  }
  void sharedFileStays(const FindEntry&, const std::wstring& path, int status) override {
    // Logs the given status number after the path, as in "stays C:\Tree\B\ro.txt 5", and leaves
    // the file alone.
    steps.push_back(L"stays " + path + L" " + std::to_wstring(status));
  }
};

class FolderTreeRemovalTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};

  void SetUp() override { plantTree(); }

  // Also called by the order test to rebuild the tree after a case has removed it.
  void plantTree() {
    image.file("C:\\Tree\\a.txt", "a")
        .file("C:\\Tree\\B\\c.txt", "c")
        .file("C:\\Tree\\d.txt", "d")
        .file("C:\\Outside\\kept.txt", "kept")
        .link("C:\\Tree\\link", "C:\\Outside");
  }
};

TEST_F(FolderTreeRemovalTest, ChildrenGoBeforeTheirParentsInEitherOrder) {
  struct Case {
    RemovalOrder order;
    std::vector<std::wstring> steps;
  };
  // Listing takes entries in listing order and enters B as soon as it is met; FilesFirst handles a
  // folder's files and links before entering any subfolder. In both orders each folder's "folder"
  // step comes after all of its contents.
  const Case cases[] = {
      {RemovalOrder::Listing,
       {L"open C:\\Tree", L"file C:\\Tree\\a.txt", L"open C:\\Tree\\B", L"file C:\\Tree\\B\\c.txt",
        L"folder C:\\Tree\\B", L"file C:\\Tree\\d.txt", L"link C:\\Tree\\link", L"folder C:\\Tree"}},
      {RemovalOrder::FilesFirst,
       {L"open C:\\Tree", L"file C:\\Tree\\a.txt", L"file C:\\Tree\\d.txt", L"link C:\\Tree\\link",
        L"open C:\\Tree\\B", L"file C:\\Tree\\B\\c.txt", L"folder C:\\Tree\\B", L"folder C:\\Tree"}},
  };
  for (const Case& c : cases) {
    // The first case removes C:\Tree, so the second case plants it again.
    if (!image.exists("C:\\Tree")) plantTree();
    RecordingSteps steps;
    // false: a failed step does not stop the walk.
    const FolderTreeRemovalOutcome outcome = removeFolderTree(L"C:\\Tree", steps, {c.order, false});
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(outcome.status, ERROR_SUCCESS);
    EXPECT_EQ(steps.steps, c.steps);
    EXPECT_FALSE(image.exists("C:\\Tree"));
    // The link went as a link and was not followed, so the file it leads to is untouched.
    EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");
  }
}

TEST_F(FolderTreeRemovalTest, AFailureStopsTheWalkOnlyWhenAsked) {
  RecordingSteps stopping;
  stopping.refused = L"a.txt";
  // true asks the walk to stop at the first failed step.
  const FolderTreeRemovalOutcome stopped = removeFolderTree(L"C:\\Tree", stopping, {RemovalOrder::Listing, true});
  EXPECT_EQ(stopped.status, ERROR_ACCESS_DENIED);
  // The walk ends right after the refused file: B is never opened and no folder step runs.
  EXPECT_EQ(stopping.steps, (std::vector<std::wstring>{L"open C:\\Tree", L"file C:\\Tree\\a.txt"}));
  EXPECT_TRUE(image.exists("C:\\Tree\\B\\c.txt"));

  RecordingSteps going;
  going.refused = L"a.txt";
  const FolderTreeRemovalOutcome went = removeFolderTree(L"C:\\Tree", going, {RemovalOrder::Listing, false});
  EXPECT_TRUE(went.opened);
  // With the walk going on, the refused file keeps C:\Tree from being removed, and the outcome
  // reports that rather than ERROR_ACCESS_DENIED.
  EXPECT_EQ(went.status, ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(going.steps.back(), L"folder C:\\Tree");
  EXPECT_TRUE(image.exists("C:\\Tree\\a.txt"));
  // B held nothing refused, so it was removed despite the earlier failure.
  EXPECT_FALSE(image.exists("C:\\Tree\\B"));
}

// Second names of files outside the tree: none reaches a step of the program, which might make
// it normal first. The writable one goes by its name, the read-only one stays and is reported.
TEST_F(FolderTreeRemovalTest, AFileWithAnotherNameGoesByItsNameAloneOrStays) {
  image.file("C:\\Outside\\ro.txt", "ro");
  // Read-only and hidden are set on the outside files so the end of the test can check that
  // removal left both attributes as they were.
  ASSERT_EQ(setAttributes(L"C:\\Outside\\ro.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  ASSERT_EQ(setAttributes(L"C:\\Outside\\kept.txt", FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  // ::link gives a host file a second name inside the tree; image.host maps an image path to the
  // host path that ::link needs.
  ASSERT_EQ(::link(image.host("C:\\Outside\\kept.txt").c_str(), image.host("C:\\Tree\\shared.txt").c_str()), 0);
  ASSERT_EQ(::link(image.host("C:\\Outside\\ro.txt").c_str(), image.host("C:\\Tree\\B\\ro.txt").c_str()), 0);
  RecordingSteps steps;
  const FolderTreeRemovalOutcome outcome = removeFolderTree(L"C:\\Tree", steps, {RemovalOrder::FilesFirst, false});
  // B still holds ro.txt, so removing B and then the top both fail, and the outcome carries
  // ERROR_DIR_NOT_EMPTY.
  EXPECT_EQ(outcome.status, ERROR_DIR_NOT_EMPTY);
  // No step for shared.txt: it went by its name.
  const std::vector<std::wstring> expected{L"open C:\\Tree",        L"file C:\\Tree\\a.txt",
                                           L"file C:\\Tree\\d.txt", L"link C:\\Tree\\link",
                                           L"open C:\\Tree\\B",     L"file C:\\Tree\\B\\c.txt",
                                           L"stays C:\\Tree\\B\\ro.txt 5", L"folder C:\\Tree\\B",
                                           L"folder C:\\Tree"};
  EXPECT_EQ(steps.steps, expected);
  EXPECT_FALSE(image.exists("C:\\Tree\\shared.txt"));
  EXPECT_EQ(image.read("C:\\Tree\\B\\ro.txt"), "ro");
  // Each outside file still has exactly the attribute set above, so neither removing shared.txt
  // nor leaving ro.txt changed them.
  for (const auto& [path, attributes] : {std::pair{L"C:\\Outside\\kept.txt", FILE_ATTRIBUTE_HIDDEN},
                                         std::pair{L"C:\\Outside\\ro.txt", FILE_ATTRIBUTE_READONLY}}) {
    std::uint32_t now = 0;
    ASSERT_EQ(getAttributes(path, &now), ERROR_SUCCESS);
    EXPECT_EQ(now, attributes) << wideToUtf8(path);
  }
}

TEST_F(FolderTreeRemovalTest, ATopThatCannotBeOpenedIsReported) {
  RecordingSteps steps;
  // {} runs the walk with default options.
  const FolderTreeRemovalOutcome outcome = removeFolderTree(L"C:\\Missing", steps, {});
  EXPECT_FALSE(outcome.opened);
  EXPECT_EQ(outcome.status, ERROR_FILE_NOT_FOUND);
  // The failed open ends the walk: no remove or folder step follows it.
  EXPECT_EQ(steps.steps, std::vector<std::wstring>{L"open C:\\Missing"});
}

TEST_F(FolderTreeRemovalTest, ALinkGivenByItsPathGoesItselfWhereverItLeads) {
  image.link("C:\\FolderLink", "C:\\Outside").link("C:\\FileLink", "C:\\Outside\\kept.txt");
  // Uses the path overload of removeLinkItself with the attributes the link itself reports, for a
  // link to a folder and a link to a file.
  for (const wchar_t* link : {L"C:\\FolderLink", L"C:\\FileLink"}) {
    SCOPED_TRACE(wideToUtf8(link));
    std::uint32_t attributes = 0;
    ASSERT_EQ(getAttributes(link, &attributes), ERROR_SUCCESS);
    EXPECT_EQ(removeLinkItself(link, attributes), ERROR_SUCCESS);
    EXPECT_FALSE(image.exists(wideToUtf8(link)));
  }
  // Neither removal reached the target folder or its file.
  EXPECT_EQ(image.read("C:\\Outside\\kept.txt"), "kept");
}

}  // namespace
}  // namespace winplat
