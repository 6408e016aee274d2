/*
 * Runs the clean-up task: finds the hosts folder, backs up the hosts file, then removes matched
 * entries, stopping at the first nonzero result; setDataForTask swaps in caller patterns.
 */
#include "Tarnwick/Source/Header/CleanUp.h"

#include <string>
#include <vector>

#include "Tarnwick/Source/Header/HostFileResult.h"

int CleanUp::performWorkflow() {
  std::string folder;
  if (const int result = getHostDirectoryPath(folder); result != HostFileResult_Success) {
    return result;
  }
  // The backup must succeed before anything is removed, so a failed backup leaves the hosts file
  // untouched.
  if (const int result = createBackup(folder, File_Type_HostFile);
      result != HostFileResult_Success) {
    return result;
  }
  return removeFileEnteries(folder, File_Type_HostFile);
}

int CleanUp::setDataForTask(void* patterns) {
  // A null array leaves the current patterns in place.
  if (patterns == nullptr) return 0;
  std::vector<std::string> trimmed;
  for (auto entry = static_cast<const char* const*>(patterns); *entry != nullptr; ++entry) {
    std::string pattern = Trim(*entry, " \t");
    if (!pattern.empty()) trimmed.push_back(std::move(pattern));
  }
  replaceEndPoints(std::move(trimmed));
  return 0;
}
