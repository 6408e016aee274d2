// The PathType numbering of the macOS application's own build of
// VESKUtils::FileUtils::GetDirectoryPath (target veskutils_app). It differs from the library's
// (utils/PathTypes.h); the one value the application's database layer passes, 3, means the
// local Application Support folder in both. Values marked "console user" are looked up under
// SwitchToLoginUser; every value not listed makes GetDirectoryPath return false.
#pragma once

#include "utils/FileUtils.h"

namespace VESKUtils::ApplicationPathTypes {

using PathType = FileUtils::PathType;

inline constexpr PathType kApplicationsFolder{0};                     // /Applications
inline constexpr PathType kCommonFilesFolder{2};                      // /Library/Application Support
inline constexpr PathType kCommonFilesX86Folder{3};                   // /Library/Application Support
inline constexpr PathType kHomeFolder{9};                             // console user: home
inline constexpr PathType kConsoleUserHomeFolder{10};                 // home by the console user's name, else as 9
inline constexpr PathType kConsoleUserDocumentsFolder{11};            // console user: Documents
inline constexpr PathType kConsoleUserApplicationSupportFolder{13};   // console user: Application Support
inline constexpr PathType kSharedUsersFolder{14};                     // /Users + "/Shared"
inline constexpr PathType kUtilitiesFolder{16};                       // /Applications + "/Utilities"
inline constexpr PathType kLaunchAgentsFolder{17};                    // 2 + "/../LaunchAgents/"
inline constexpr PathType kTemporaryFolder{18};                       // "/tmp"
inline constexpr PathType kRunningProgram{19};                        // the executable, or its bundle
inline constexpr PathType kRunningProgramFolder{20};                  // the folder of value 19
inline constexpr PathType kKorvoCommonFolder{21};                     // 2 + "/Korvo"
inline constexpr PathType kKorvoCommonX86Folder{22};                  // 2 + "/Korvo"
inline constexpr PathType kKorvoUserFolder{23};                       // console user: 13 + "/Korvo"
inline constexpr PathType kKorvoSharedFolder{24};                     // 14 + "/Korvo"
inline constexpr PathType kVeskCommonFolder{25};                      // 21 + "/VESK"
inline constexpr PathType kVeskUserFolder{26};                        // console user: 23 + "/VESK"
inline constexpr PathType kVeskSharedFolder{27};                      // 24 + "/VESK"
inline constexpr PathType kApplicationManagerFolder{28};              // 16 + "/Korvo Application Manager/"
inline constexpr PathType kTollinCommonFolder{29};                    // 21 + "/VESK/Tollin"
inline constexpr PathType kTollinUserFolder{30};                      // console user: 23 + "/VESK/Tollin"
inline constexpr PathType kYavRefsFolder{31};                         // 21 + "/KorvoApplicationManager/YAVRefs"
inline constexpr PathType kZulRefsFolder{32};                         // 21 + "/ZULRefs"
inline constexpr PathType kZulRefsX86Folder{33};                      // 21 + "/ZULRefs"
inline constexpr PathType kDesktopCommonFolder{34};                   // 21 + "/Korvo Desktop Common"
inline constexpr PathType kDesktopCommonX86Folder{35};                // 21 + "/Korvo Desktop Common"
inline constexpr PathType kSkyvaultFolder{36};                        // 16 + "/Korvo Skyvault/"
inline constexpr PathType kSkyvaultX86Folder{37};                     // 16 + "/Korvo Skyvault/"
inline constexpr PathType kLocalPreferencesFolder{38};                // /Library + "/Preferences"
inline constexpr PathType kConsoleUserPreferencesFolder{39};          // console user: Library + "/Preferences"
inline constexpr PathType kConsoleUserLogsFolder{40};                 // console user: home + "/Library/Logs", made 0700
inline constexpr PathType kLocalLibraryFolder{41};                    // /Library
inline constexpr PathType kConsoleUserLibraryFolder{42};              // console user: Library
inline constexpr PathType kConsoleUserDesktopFolder{43};              // console user: Desktop
inline constexpr PathType kConsoleUserDownloadsFolder{44};            // console user: Downloads

}  // namespace VESKUtils::ApplicationPathTypes
