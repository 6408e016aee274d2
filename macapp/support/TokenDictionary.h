// The token dictionary of the product removal list's reader: which bracketed tokens a listed
// path may begin with on the Mac, and the folder each stands for in this removal.
//
// Thread safety: a dictionary is a plain value; building one switches the effective user
// (see FolderTokens.h) and belongs on the main thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krvt {

inline constexpr std::string_view kInstallDirToken = "[INSTALLDIR]";

// Token and value pairs; a value is "" when its folder could not be found.
using TokenDictionary = std::vector<std::pair<std::string, std::string>>;

// "[INSTALLDIR]" = `installFolder` as handed in, and the fourteen folder tokens the Mac's list
// uses, each resolved anew (resolveFolderToken).
[[nodiscard]] TokenDictionary buildTokenDictionary(std::string_view installFolder);

// `text` with every token of `dictionary` replaced by its value in one pass from left to right:
// text that a replacement inserts is never searched again, so a value that itself holds a
// token's text stays as it is. Where two tokens would match at one place the longer wins.
// When `used` is not null, the index of each token replaced is appended to it.
[[nodiscard]] std::string replaceTokens(std::string_view text, const TokenDictionary& dictionary,
                          std::vector<std::size_t>* used = nullptr);

}  // namespace krvt
