// Fixed places of the cleanup engines that the maker's installers write at a fixed path rather
// than through a folder lookup. They stand for the same folder as "[KorvoCommon]" on every Mac
// the installers support.
#pragma once

namespace krvt {

inline constexpr const char* kKorvoCommonFolder = "/Library/Application Support/Korvo";
// One folder per oldest-generation session, named by its collection ID.
inline constexpr const char* kInstallersFolder = "/Library/Application Support/Korvo/Installers";
inline constexpr const char* kCollectionDatabase = "/Library/Application Support/Korvo/vorn/vorn.db";
inline constexpr const char* kStandingBackupFolder = "/Library/Application Support/Korvo/backup";

}  // namespace krvt
