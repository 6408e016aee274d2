#include "wincleaner/Kestle/Kestle.h"

#include "platform/win/Files.h"
#include "platform/win/PathStrings.h"
#include "platform/win/WinErrors.h"

namespace kestle {
namespace {

using namespace winplat;

constexpr int kListingCannotStart = 1;

// A link's own attributes made normal, then the link removed; what it leads to stays.
int removeLink(const std::wstring& path, uint32_t attributes) {
  if (const int status = setAttributes(path, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? removeDirectory(path) : deleteFile(path);
}

}  // namespace

int deleteTree(const std::wstring& folder) {
  uint32_t attributes = 0;
  if (getAttributes(folder, &attributes) != ERROR_SUCCESS) return kListingCannotStart;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return removeLink(folder, attributes);
  std::vector<FindEntry> entries;
  const int listed = listDirectory(folder, L"*.*", &entries);
  // Nothing matching is an empty listing, the target's ERROR_NO_MORE_FILES at once.
  if (listed != ERROR_SUCCESS && listed != ERROR_FILE_NOT_FOUND) return kListingCannotStart;
  for (const FindEntry& entry : entries) {
    if (entry.name == L"." || entry.name == L"..") continue;
    const std::wstring path = appendPath(folder, entry.name);
    int status = ERROR_SUCCESS;
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      status = removeLink(path, entry.attributes);
    } else if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      status = deleteTree(path);
    } else {
      status = setAttributes(path, FILE_ATTRIBUTE_NORMAL);
      if (status == ERROR_SUCCESS) status = deleteFile(path);
    }
    if (status != ERROR_SUCCESS) return status;
  }
  if (const int status = setAttributes(folder, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
  return removeDirectory(folder);
}

int kestleMain(const std::vector<std::wstring>& arguments) {
  // The result is not reported: nothing in the system reads it.
  if (!arguments.empty()) deleteTree(arguments.front());
  return 0;
}

}  // namespace kestle
