// Environment values and shell folders of the target machine, from the image's machine.conf.
//
// Environment values come from "[environment]" (names compared without regard to case, as the
// target compares them); a program may set or remove values for itself. The host's own
// environment is never consulted: a test must not depend on the host.
//
// Shell folders come from "[shell_folders]": "csidl_<n> = <path>" is the current path of
// folder number <n> (what the shell's location lookup gives) and "csidl_<n>_default = <path>"
// its default (what the shell gives when asked for the default); an empty value counts as
// missing. A Windows image's machine.conf gives each folder number below its standard path
// when it does not name it (MachineConfig.h).
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winplat {

// Shell folder numbers the programs use.
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_FAVORITES = 6;
inline constexpr int CSIDL_FONTS = 20;
inline constexpr int CSIDL_TEMPLATES = 21;
inline constexpr int CSIDL_COMMON_PROGRAMS = 23;
inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_LOCAL_APPDATA = 28;
inline constexpr int CSIDL_COMMON_APPDATA = 35;
inline constexpr int CSIDL_SYSTEM = 37;
inline constexpr int CSIDL_PROGRAM_FILES = 38;
inline constexpr int CSIDL_MYPICTURES = 39;
inline constexpr int CSIDL_PROFILE = 40;
inline constexpr int CSIDL_SYSTEMX86 = 41;
inline constexpr int CSIDL_PROGRAM_FILESX86 = 42;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;
inline constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 44;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 46;
// Flags that may be or-ed into a folder number; they do not change the folder here.
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;

// The value of `name`, or nullopt when it is not set.
[[nodiscard]] std::optional<std::wstring> environmentValue(std::wstring_view name);
// Sets (or, with nullopt, removes) a value for this process.
void setEnvironmentValue(std::wstring_view name, std::optional<std::wstring> value);
// Forgets the values this process set (tests).
void resetEnvironmentValues();
// Replaces each "%NAME%" whose value is set; unknown names and lone "%" stay as written.
[[nodiscard]] std::wstring expandEnvironmentStrings(std::wstring_view text);

// The temporary folder as the target gives it: TMP, else TEMP, else USERPROFILE, else the
// Windows folder, always with one trailing "\".
[[nodiscard]] std::wstring tempPath();

enum class FolderChoice { Current, Default };

// The path of shell folder `csidl` (flags ignored). Returns 0 and the path, or
// ERROR_FILE_NOT_FOUND with *out empty when machine.conf has none.
[[nodiscard]] int shellFolderPath(int csidl, FolderChoice choice, std::wstring* out);
// The current path, else the default one (the programs' lookup with its fallback).
[[nodiscard]] int shellFolderPath(int csidl, std::wstring* out);

}  // namespace winplat
