// The identifier under which the oldest installer generation stores a collection in vorn.db:
// the MD5 of its payload codes, sorted and concatenated.
#include <algorithm>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/md5.h"

namespace {

// Unsigned byte order, a text before every longer text it begins with: the order in which the
// installer sorted the codes, whatever the locale.
bool byteOrderLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

std::optional<std::string> KRVTInstaller::collectionIDForPayloads(const std::vector<KRVTPayloadProxy>& payloads) {
  if (payloads.empty()) return std::nullopt;
  std::vector<std::string> codes;
  codes.reserve(payloads.size());
  for (const KRVTPayloadProxy& proxy : payloads) {
    const auto properties = proxy.installerProperties();
    const auto code = properties.find("KorvoCode");
    if (code == properties.end() || !code->second) return std::nullopt;
    codes.push_back(*code->second);
  }
  std::sort(codes.begin(), codes.end(), byteOrderLess);
  std::string concatenated;
  for (const std::string& code : codes) concatenated += code;
  if (concatenated.empty()) return std::string();
  return krvt::md5Hex(concatenated);
}
