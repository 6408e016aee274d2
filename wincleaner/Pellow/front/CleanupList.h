// The cleanup list "cleanup.xml": written by "--createCleanup" with every installed product as
// a commented-out `Product` element, read by "--cleanupXML", which removes the products an
// administrator uncommented.
//
// The format and its text are formats/cleanup_list: `Properties` with `Property
// name="eulaAccepted"` (must be "1") and the optional "removeGlimraPlayer"; one element per
// suite holding `Product productName="..." version="..."` with an optional product code as
// text. The file is UTF-8 with a byte-order mark and CR LF line ends.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cleanup_list/CleanupListReader_win.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/front/Generations.h"

namespace pellow {

// The pseudo products that stand for the desktop application, the application manager and
// the credential store; the reader knows them by name.
inline constexpr std::string_view kDesktopPseudoId = "{22222222-2222-2222-2222-222222222222}";
inline constexpr std::string_view kDesktopPseudoName = "Korvo Skyvault";
inline constexpr std::string_view kManagerPseudoId = "{11111111-1111-1111-1111-111111111111}";
inline constexpr std::string_view kManagerPseudoName = "Korvo Application Manager";
inline constexpr std::string_view kCredentialsPseudoId = "{33333333-3333-3333-3333-333333333333}";
inline constexpr std::string_view kCredentialsPseudoName = "Korvo Id Credentials";

// The products of each suite to write, by suite name.
using CleanupGroups = std::map<std::string, std::vector<ListedProduct>, std::less<>>;

// The whole file in this edition's layout (formats/cleanup_list/CleanupListWriter.h): the
// non-empty groups in the order LS3, LS4, LS5, LS6, YAV, Skyvault, KorvoIdCredentials, each
// product commented out. A product whose name or version XML cannot carry is left out.
std::string cleanupListText(const CleanupGroups& groups);

// Collects what is installed, as the generations list it, into the suites of the list. A
// failure part-way leaves in `groups` what was collected before it.
void collectCleanupGroups(RunState& state, const Generations& generations, CleanupGroups& groups);

// Writes "cleanup.xml" into `folder` (an existing folder): logs "Creating cleanup XML at:
// <path>", collects and writes the products, shows and logs "\nCleanup XML created at: <path>".
// The list is written to a temporary file beside it and renamed over "cleanup.xml", so a link
// planted at that name is replaced, never written through; a folder or a link at that name is
// refused. Throws std::runtime_error when the file cannot be written (nothing is left behind).
void writeCleanupXml(RunState& state, const std::string& folder, const Generations& generations);

// A product of a list being run: as written (its code written or found in the databases) and,
// for LS3 and LS4, its session.
struct CleanupProduct : formats::CleanupListProduct {
  std::string session;
};

// The suites in the order the reader works through them.
inline constexpr std::string_view kReadOrder[] = {"Skyvault", "YAV", "LS5", "LS4", "KorvoIdCredentials", "LS6", "LS3"};

// A product code as an administrator may write it: a braced GUID (a middle-generation
// product) or a newest-generation code (letters, digits, "_" and "-", at most 64).
bool isAcceptedProductCode(std::string_view code);

}  // namespace pellow
