// The sample Mac of `make demo`: a console user, an installation of each installer generation
// (an oldest-generation session, two middle-generation suites that share a payload, a
// newest-generation product installed straight into /Applications), the family's components
// (the desktop application with its file-synchronisation product, the stored credentials, the
// installers' leftovers), things of the user's and of other makers that no list names, and a
// hosts file with the maker's entries among ordinary ones.
#pragma once

#include <string_view>

#include "testing/ImageBuilder.h"

namespace testing_support {

// A product as the sample machine's installer databases record it: the name and version under
// which the cleanup engines look its content up in the shipped product removal list.
struct MacDemoProduct {
  std::string_view name;
  std::string_view version;
};

// The oldest generation's session (vorn.db).
inline constexpr MacDemoProduct kDemoQuillmarkLS4{"Korvo Quillmark LS4", "11.0"};
// The middle generations' suites (pdb.db): each suite's own payload and the shared one.
inline constexpr MacDemoProduct kDemoQuillmarkLS5{"Korvo Quillmark LS5", "12.0"};
inline constexpr MacDemoProduct kDemoLumenpressLS5{"Korvo Lumenpress LS5", "7.0"};
inline constexpr MacDemoProduct kDemoColourEngineLS5{"Korvo Shared Colour Engine LS5", "5.0"};
// The newest generation (ztnuv.db): a product and the file-synchronisation component.
inline constexpr MacDemoProduct kDemoQuillmarkSV2015{"Korvo Quillmark SV 2015", "15.0.0"};
inline constexpr MacDemoProduct kDemoFileSync{"Korvo Skyvault File Sync", "1.0"};

inline constexpr MacDemoProduct kMacDemoProducts[] = {
    kDemoQuillmarkLS4,   kDemoQuillmarkLS5,    kDemoLumenpressLS5,
    kDemoColourEngineLS5, kDemoQuillmarkSV2015, kDemoFileSync,
};

// Lays the machine out in `image` (a macOS image). Throws std::runtime_error when a set-up
// step fails.
void makeMacDemoImage(ImageBuilder& image);

}  // namespace testing_support
