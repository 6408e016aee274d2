// Builds machine images for tests and for the demo: a temporary folder that plays the target
// machine, with users, folders, files, links and machine.conf values.
//
// The builder sets MACHINE_IMAGE (and MACHINE_CLOCK when a fixed time is given) for the
// process while it lives, reloads the cached machine configuration, and removes the image
// and restores the environment when destroyed. Paths are machine paths.
// Not thread-safe; one builder per test. A set-up step that fails throws std::runtime_error
// naming the path, so that a test never runs on half an image.
//
// The macOS tree: /Applications/Utilities, /Library/{Application Support,Preferences,Logs,
// Caches,Fonts}, /Users/Shared, /var/root, /private/etc, /private/tmp, /Volumes, and the
// links "/etc" -> "private/etc" and "/tmp" -> "private/tmp" ("/var" is a plain folder).
// The Windows tree (below <image>/drives/c): Windows/System32, Windows/SysWOW64,
// Windows/Temp, Program Files, Program Files (x86), ProgramData, Users/Public.
// Ownership changes (addUser, owner) need root; run as another user they are skipped, so
// that a developer can run the tests that do not check owners without root.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace testing_support {

class ImageBuilder {
 public:
  enum class Os { MacOS, Windows };

  // A fresh image below $TMPDIR (or /tmp). Writes machine.conf with the given OS.
  explicit ImageBuilder(Os os = Os::MacOS);
  // An image in an empty host folder (created when missing) that is kept afterwards when
  // `keep` (for the demo).
  ImageBuilder(std::string hostFolder, Os os, bool keep);
  ImageBuilder(const ImageBuilder&) = delete;
  ImageBuilder& operator=(const ImageBuilder&) = delete;
  ~ImageBuilder();

  const std::string& root() const { return root_; }
  // Host path of a machine path (no confinement checks: test set-up only).
  std::string host(std::string_view machinePath) const;

  // A user with a home folder ("/Users/<name>" on macOS, "C:\Users\<name>" on Windows)
  // owned by uid/gid, with its usual subfolders (macOS: Library/{Application Support,
  // Preferences,Logs,Caches}, Desktop, Documents, Downloads; Windows: AppData/{Roaming,Local,
  // LocalLow}, Desktop, Documents, Downloads). Returns *this for chaining.
  ImageBuilder& addUser(std::string name, uid_t uid, gid_t gid);
  ImageBuilder& setConsoleUser(std::optional<std::string> name);
  // Sets "key = value" in a section of machine.conf (written at once), replacing the key's
  // value when the section has it already.
  ImageBuilder& setConfig(std::string section, std::string key, std::string value);
  // Adds "key = value" to a section even when the key is there (repeatable keys such as
  // "path" of [locked_files]).
  ImageBuilder& addConfig(std::string section, std::string key, std::string value);
  ImageBuilder& setFixedClock(std::string localTime);  // "2026-12-14T10:00:00"

  ImageBuilder& folder(std::string_view machinePath, mode_t mode = 0755);
  ImageBuilder& file(std::string_view machinePath, std::string_view contents, mode_t mode = 0644);
  // A copy of the host file `hostSource` (a built program, say) at `machinePath`, made by the
  // kernel rather than through memory: built programs are tens of megabytes.
  ImageBuilder& copyOf(std::string_view machinePath, const std::string& hostSource, mode_t mode = 0644);
  // A symbolic link at `machinePath` whose stored target is `target` exactly as given.
  ImageBuilder& link(std::string_view machinePath, std::string_view target);
  ImageBuilder& owner(std::string_view machinePath, uid_t uid, gid_t gid);

  // Folders are created as needed by file(), link() and folder() (mode 0755, owned by the
  // running user). Machine paths with ".." are refused, and so is a path that a link already
  // in the image would lead out of it (std::invalid_argument): a test plants links to the host
  // to check the cleaner, and its own set-up must not write through them as root.

  // Reads back a file; nullopt when missing.
  std::optional<std::string> read(std::string_view machinePath) const;
  bool exists(std::string_view machinePath) const;  // lstat: a link counts

 private:
  void populate();
  void layOutTree();
  void removeImage();
  void writeConfig();
  // host(machinePath), checked not to lead out of the image through a link in the image (the
  // last component included when `followLast`).
  std::string inside(std::string_view machinePath, bool followLast) const;

  std::string root_;
  Os os_;
  bool keep_ = false;
  std::vector<std::tuple<std::string, std::string, std::string>> config_;
  std::optional<std::string> previousImage_;
  bool clockChanged_ = false;
  std::optional<std::string> previousClock_;
};

// The bytes of a host file outside any image (a file a test keeps outside to see that the
// programs never reach it); empty when it cannot be read.
std::string hostFileBytes(const std::string& hostPath);

}  // namespace testing_support
