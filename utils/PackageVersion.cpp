#include <string>
#include <vector>

#include "utils/StringUtils.h"

bool StringUtils::GetPackageVersionFromPackageVersionString(const std::string& text,
                                                            PackageVersion& version) {
  std::vector<std::string> items;
  SplitStrings(items, text, ".");
  // The parts are 64-bit: read them on 64 bits, so "3000000000" is not clamped to an int.
  for (size_t i = 0; i < items.size() && i < version.parts.size(); ++i) {
    version.parts[i] = UTF8ToLong(items[i]);
  }
  return true;
}

int StringUtils::ComparePackageVersion(const PackageVersion& a, const PackageVersion& b) {
  for (size_t i = 0; i < a.parts.size(); ++i) {
    if (a.parts[i] < b.parts[i]) return -1;
    if (a.parts[i] > b.parts[i]) return 1;
  }
  return 0;
}
