#include "wincleaner/Kestle/Kestle.h"

#include <cstdio>
#include <optional>

#include "platform/win/FolderTreeRemoval.h"
#include "platform/win/ProtectedFolders.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace kestle {
namespace {

using namespace winplat;

constexpr int kListingCannotStart = 1;

// A link's own attributes made normal, then the link removed; what it leads to stays.
int removeLink(const std::wstring& path, uint32_t attributes) {
  if (const int status = setAttributes(path, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
  return removeLinkItself(path, attributes);
}

// The same for a link that the walk met in the folder it is in.
int removeLinkIn(FolderWalk& walk, const std::wstring& name, uint32_t attributes) {
  if (const int status = walk.setAttributes(name, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
  return removeLinkItself(walk, name, attributes);
}

// Every entry is made normal, then removed; a folder that cannot be listed is status 1.
class KestleSteps : public FolderTreeRemovalSteps {
 public:
  int open(FolderWalk& walk, const std::wstring* name, const std::wstring& path,
           std::optional<std::vector<FindEntry>>* entries) override {
    if (name == nullptr) {
      if (walk.start(path) != ERROR_SUCCESS) return kListingCannotStart;
      return list(walk, entries, false);
    }
    // A sub-folder is looked at afresh, as the folder given is.
    uint32_t own = 0;
    if (walk.getAttributes(*name, &own) != ERROR_SUCCESS) return kListingCannotStart;
    if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return removeLinkIn(walk, *name, own);
    if (walk.enter(*name) != ERROR_SUCCESS) return kListingCannotStart;
    return list(walk, entries, true);
  }
  int removeFile(FolderWalk& walk, const FindEntry& entry, const std::wstring&) override {
    if (const int status = walk.setAttributes(entry.name, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
    return walk.deleteFile(entry.name);
  }
  int removeLink(FolderWalk& walk, const FindEntry& entry, const std::wstring&) override {
    return removeLinkIn(walk, entry.name, entry.attributes);
  }
  int removeFolder(FolderWalk& walk, const std::wstring& name, const std::wstring&, int left) override {
    if (left != ERROR_SUCCESS) return left;
    if (const int status = walk.setAttributes(name, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
    return walk.removeDirectory(name);
  }
  // A file that could not go without a change to what another name shares is named on standard
  // error; its failure ends the deletion as any other does.
  void sharedFileStays(const FindEntry&, const std::wstring& path, int status) override {
    std::fprintf(stderr,
                 "Kestle: %s has more than one name (a hard link) and could not be deleted by this one (error %d); "
                 "it stays, its attributes unchanged.\n",
                 wideToUtf8(path).c_str(), status);
  }

 private:
  // Lists the folder the walk has just reached; on failure goes back up from an entered one.
  static int list(FolderWalk& walk, std::optional<std::vector<FindEntry>>* entries, bool entered) {
    std::vector<FindEntry> listed;
    if (walk.list(L"*.*", &listed) != ERROR_SUCCESS) {
      // The listing's failure is the one reported; a walk that cannot go back up is lost and
      // refuses every later step, so nothing is done in the wrong folder.
      if (entered) static_cast<void>(walk.leave());
      return kListingCannotStart;
    }
    *entries = std::move(listed);
    return ERROR_SUCCESS;
  }
};

}  // namespace

int deleteTree(const std::wstring& folder) {
  uint32_t attributes = 0;
  if (getAttributes(folder, &attributes) != ERROR_SUCCESS) return kListingCannotStart;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return removeLink(folder, attributes);
  KestleSteps steps;
  return removeFolderTree(folder, steps, {RemovalOrder::Listing, true}).status;
}

int kestleMain(const std::vector<std::wstring>& arguments) {
  if (arguments.empty()) return 0;
  const std::wstring& folder = arguments.front();
  if (const std::optional<std::string> reason = ProtectedFolders().reason(folder, DeleteScope::Tree)) {
    std::fprintf(stderr, "Kestle: refused to delete %s: %s\n", wideToUtf8(folder).c_str(), reason->c_str());
    return 0;
  }
  // The result is not reported: nothing in the system reads it.
  deleteTree(folder);
  return 0;
}

}  // namespace kestle
