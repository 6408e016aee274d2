// Windows paths of the programs turned into machine paths of the image (MachineImage.h maps
// those below "<image>/drives/<letter>/", matching names without regard to case).
//
// Relative paths resolve against the stand-in current folder, kept in Windows form in the
// environment variable MACHINE_WINDOWS_CWD so that child processes inherit it ("C:\" when
// unset). A program's own Windows path is in MACHINE_EXE, set by the process starter for its
// children, because a Linux executable stored in the image as "Pellow.exe" cannot know it.
//
// A 32-bit program on a 64-bit image sees "%WINDIR%\System32" redirected to "SysWOW64",
// except the folders the target leaves shared: "catroot", "catroot2", "driverstore",
// "drivers\etc" (the hosts file), "logfiles" and "spool" (the colour folder).
// "%WINDIR%\Sysnative" names the real System32 for such a program.
//
// Thread safety: every function may be called from any thread; the redirection switch is
// per thread, as the target's is.
#pragma once

#include <string>
#include <string_view>

namespace winplat {

// The full Windows path of `path`: relative and root-relative paths completed from the
// current folder, "." and ".." folded, "/" written as "\". On success stores it in *out and
// returns 0. Fails with ERROR_BAD_PATHNAME for a UNC or device-namespace path and for an
// empty one, and with ERROR_INVALID_NAME when a component holds a character the target
// refuses (<>:"|?* or a control character, so also a drive letter inside the path), is a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) or ends in a dot or a
// blank (the target strips those silently, so such a name may reach another file).
[[nodiscard]] int fullPath(std::wstring_view path, std::wstring* out);

// fullPath() with System32 redirection applied, as the UTF-8 machine path the image layer
// takes. Same statuses as fullPath().
[[nodiscard]] int toMachinePath(std::wstring_view path, std::string* out);

// The redirected form of a full path (itself when redirection does not apply to it or to
// the calling thread).
[[nodiscard]] std::wstring redirectedPath(std::wstring_view fullWindowsPath);

// Switches redirection off on the calling thread while it lives (the target's disable and
// revert pair).
class RedirectionOff {
 public:
  RedirectionOff();
  ~RedirectionOff();
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  bool previous_;
};

// The current folder, with a trailing "\" only for a drive root.
[[nodiscard]] std::wstring currentDirectory();
// Makes an existing folder the current one (for this process and its children). It sets the
// environment variable, so call it while no other thread starts programs. Returns 0,
// ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY for a file, or a fullPath()
// status.
[[nodiscard]] int setCurrentDirectory(std::wstring_view path);

// The program's own Windows path (MACHINE_EXE). Returns 0 and the path, or
// ERROR_FILE_NOT_FOUND with *out empty when the starter did not set it.
[[nodiscard]] int moduleFileName(std::wstring* out);

// The Windows folder ("%WINDIR%" of machine.conf's environment, "C:\Windows" by default).
[[nodiscard]] std::wstring windowsDirectory();

}  // namespace winplat
