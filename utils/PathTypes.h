// The PathType numbering of the library build (VESKUtils::FileUtils::GetDirectoryPath), one
// numbering for macOS and Windows. The numbers are the interface: Windows code, stored data
// and the host-file library pass them as they are. Each value names its macOS folder first;
// "console user" is the user logged in at the screen, looked up while the effective user is
// switched to that user.
#pragma once

#include "utils/FileUtils.h"

namespace VESKUtils::PathTypes {

using PathType = FileUtils::PathType;

inline constexpr PathType kApplicationsFolder{0};       // /Applications; Program Files
inline constexpr PathType kApplicationsX86Folder{1};    // none; Program Files (x86)
inline constexpr PathType kCommonFilesFolder{2};        // /Library/Application Support; Common Files
inline constexpr PathType kCommonFilesX86Folder{3};     // /Library/Application Support; Common Files (x86)
inline constexpr PathType kSystemFolder{4};             // none; System32
inline constexpr PathType kSystemX86Folder{5};          // none; SysWOW64
inline constexpr PathType kFontsFolder{6};              // none; Fonts
inline constexpr PathType kCommonProgramsFolder{7};     // none; common Start Menu programs
inline constexpr PathType kHomeFolder{8};               // home of the process's user; profile
inline constexpr PathType kConsoleUserDocumentsFolder{9};            // console user's Documents; Personal
inline constexpr PathType kRoamingAppDataFolder{10};                 // none; roaming AppData
inline constexpr PathType kConsoleUserApplicationSupportFolder{11};  // console user's Application Support; local AppData
inline constexpr PathType kSharedDataFolder{12};        // /Users/Shared; ProgramData
inline constexpr PathType kSharedDocumentsFolder{13};   // none; Public Documents
inline constexpr PathType kTemporaryFolder{14};         // "/tmp"; the user's temporary folder
inline constexpr PathType kRunningProgram{15};          // the executable, or its bundle
inline constexpr PathType kRunningProgramFolder{16};    // the folder of value 15
inline constexpr PathType kKorvoCommonFolder{17};       // 2 + "/Korvo"
inline constexpr PathType kKorvoUserFolder{18};         // console user's Application Support + "/Korvo"
inline constexpr PathType kKorvoSharedFolder{19};       // 12 + "/Korvo"
inline constexpr PathType kVeskCommonFolder{20};        // 17 + "/VESK"
inline constexpr PathType kVeskUserFolder{21};          // 18 + "/VESK"
inline constexpr PathType kVeskSharedFolder{22};        // 19 + "/VESK"
inline constexpr PathType kApplicationManagerFolder{23};  // Utilities + "/Korvo Application Manager/"
inline constexpr PathType kTollinCommonFolder{24};      // 17 + "/VESK/Tollin"
inline constexpr PathType kTollinUserFolder{25};        // 18 + "/VESK/Tollin"
inline constexpr PathType kYavRefsFolder{26};           // 17 + "/KorvoApplicationManager/YAVRefs"
inline constexpr PathType kZulRefsFolder{27};           // 17 + "/ZULRefs"
inline constexpr PathType kDesktopCommonFolder{28};     // 17 + "/Korvo Desktop Common"
inline constexpr PathType kSkyvaultFolder{29};          // Utilities + "/Korvo Skyvault/"
inline constexpr PathType kPreferencesFolder{30};       // /Library/Preferences; none

}  // namespace VESKUtils::PathTypes
