/*
 * Builds the token dictionary, with "[INSTALLDIR]" at index 0 and the fourteen folder tokens after
 * it, and expands tokens in text by a longest-match scan from left to right. The indices that
 * `used` receives are positions in that dictionary.
 */
#include "macapp/support/TokenDictionary.h"

#include <string>

#include "macapp/support/FolderTokens.h"

namespace krvt {
namespace {

constexpr const char* kListTokens[] = {
    "[KorvoProgramFiles]", "[KorvoCommon]", "[Common]",      "[ProgramFiles]",  "[SharedApplicationData]",
    "[SharedDocuments]",   "[Utilities]",   "[FontsFolder]", "[Library]",       "[UserPreferences]",
    "[UserAppFolder]",     "[UserCommon]",  "[UserLibrary]", "[InternetPlugins]",
};

}  // namespace

TokenDictionary buildTokenDictionary(std::string_view installFolder) {
  TokenDictionary dictionary;
  dictionary.emplace_back(std::string(kInstallDirToken), std::string(installFolder));
  for (const char* token : kListTokens) dictionary.emplace_back(token, resolveFolderToken(token));
  return dictionary;
}

std::string replaceTokens(std::string_view text, const TokenDictionary& dictionary,
                          std::vector<std::size_t>* used) {
  std::string replaced;
  replaced.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t match = dictionary.size();
    for (std::size_t i = 0; i < dictionary.size(); ++i) {
      const std::string& token = dictionary[i].first;
      // An empty token is skipped because it would match at every place without moving `position`.
      // compare limits the length to what is left, so a token running past the end does not match.
      // Because the test is a strict >, a later token of equal length never displaces the earlier
      // one.
      if (!token.empty() && text.compare(position, token.size(), token) == 0 &&
          (match == dictionary.size() || token.size() > dictionary[match].first.size())) {
        match = i;
      }
    }
    if (match == dictionary.size()) {
      replaced.push_back(text[position++]);
      continue;
    }
    replaced += dictionary[match].second;
    position += dictionary[match].first.size();
    if (used != nullptr) used->push_back(match);
  }
  return replaced;
}

}  // namespace krvt
