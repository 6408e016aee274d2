// Folders that the engine never removes as a whole: the system's own folders, every user's
// home, the shared folders that the folder tokens stand for (the platform's shared list,
// macplat::isProtectedFolder), and, for one removal, the folders its tokens resolved to with
// every folder that holds one of them. Paths are compared in normalised form ("//", ".", ".."
// and a trailing "/" do not matter) and as the Mac's disk compares names (macplat::
// sameDiskName: without regard to case, ignorable code points left out).
//
// Thread safety: a built set is read-only and may be shared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krvt {

class ProtectedPaths {
 public:
  enum class Verdict {
    Removable,
    // One of the system folders of the removal list's own rule ("/Library", "/System", "/",
    // "/Applications", ...): skipped silently.
    SystemFolder,
    // Anything else that must stay: a relative path, a home folder, a token's folder or a
    // folder above one of these.
    Protected,
  };

  // Protects the normalised form of `folder` and every folder above it; ignores "" and
  // relative paths (an unresolved token protects nothing and removes nothing).
  void protectWithAncestors(std::string_view folder);

  [[nodiscard]] Verdict check(std::string_view path) const;

 private:
  // The protected folders as the disk compares them (macplat::diskNameKey).
  std::vector<std::string> folderKeys_;
};

}  // namespace krvt
