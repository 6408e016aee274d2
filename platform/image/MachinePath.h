// Lexical form of a machine path: which namespace it lives in and its components. No file
// system access. Internal to the image layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct MachinePath {
  bool windows = false;
  char drive = 0;  // lowercase drive letter of a Windows path
  // Components as written: empty ones (doubled separators) dropped, "." and ".." kept.
  std::vector<std::string> components;
};

// On success returns the parsed path. On failure (empty, relative, a NUL byte) returns
// nullopt and stores the reason in *reason.
[[nodiscard]] std::optional<MachinePath> parseMachinePath(std::string_view path, std::string* reason);

// Splits `text` at the separators of the path kind ("/" for macOS, "\" and "/" for Windows).
[[nodiscard]] std::vector<std::string> splitComponents(std::string_view text, bool windows);

// True when the last component is "." or "..". Such a path names a folder only through the
// walk that reaches it (perhaps through a link), so removals and renames refuse it, as rmdir
// does on the target.
[[nodiscard]] bool endsInDotOrDotDot(const MachinePath& path);

// Components with "." removed and ".." applied, for comparing paths as texts (locked files,
// fault prefixes, trusted roots). A ".." above the top is kept so that it never matches.
[[nodiscard]] std::vector<std::string> lexicalComponents(const MachinePath& path);

// True when `path` is `prefix` or lies below it, compared lexically (without regard to case
// for Windows paths, which must then be on the same drive).
[[nodiscard]] bool lexicallyUnder(const MachinePath& path, const MachinePath& prefix);

}  // namespace machine
