// The product removal list's content removal: find the product's entry, resolve its tokens,
// repair a doubled install folder, and remove each listed file, then each listed folder.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "formats/removal_list/ProductRemovalList_mac.h"
#include "formats/removal_list/PseudoProducts.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/ConfinedRemoval.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/ProductRemovalList.h"
#include "macapp/support/HeldDatabases.h"
#include "platform/mac/ProtectedFolders.h"
#include "platform/path/LexicalPath.h"

namespace {

// The text a pseudo product passes for "[INSTALLDIR]": it has no install folder.
constexpr std::string_view kNoInstallFolder = "NULL";

// Leaves under "[INSTALLDIR]" are removed as root below the install folder. Products are
// installed into shared folders too ("/Applications", the maker's folder), so only a folder
// that cannot be any product's is refused: the root ("/" would turn
// "[INSTALLDIR]/Library/Preferences" into "/Library/Preferences"), a home folder, a relative
// path ("" or a damaged database text would name a folder of the current one) and one reached
// through a link (see macplat::mayRemoveBelowFolder). Each path below the install folder is
// still judged against the protected paths on its own.
bool isUsableInstallFolder(std::string_view folder) {
  return lexical::isAbsolutePath(folder) && macplat::mayRemoveBelowFolder(folder);
}

// A token's folder is shared by every product that lists something in it, so a listed leaf
// never takes it, or a folder above it, as a whole: the folders as this machine resolves them
// (the platform's list knows only their usual places), also those of the three tokens the
// list's dictionary leaves out. The maker's own folder is one of them: it holds the installer
// databases and the run's fresh backups, while its sub-folders stay removable as lists name
// them.
krvt::ProtectedPaths protectedPathsFor(const krvt::TokenDictionary& dictionary) {
  krvt::ProtectedPaths protectedPaths;
  for (const FolderToken& token : folderTokens()) {
    std::optional<std::string> folder;
    for (const auto& [name, value] : dictionary) {
      if (name == token.token) folder = value;
    }
    // A folder looked up only to be kept must not be made on the machine by the look-up.
    if (!folder) folder = resolveExistingFolderToken(std::string(token.token).c_str());
    protectedPaths.protectWithAncestors(*folder);
  }
  return protectedPaths;
}

struct LeafRemoval {
  const krvt::TokenDictionary& dictionary;
  const krvt::ProtectedPaths& protectedPaths;
  // The install folder as handed in.
  std::string_view givenInstallFolder;
  // Normalised install folder and its last component; empty when there is no usable one.
  std::string installFolder;
  std::string installFolderName;

  // A product installed in a folder X whose entry begins with "[INSTALLDIR]/X" resolves to
  // ".../X/X"; the doubled component right after the install folder is taken out. Only whole
  // components count, so a path that merely contains "X/X" as text stays as it is, and the
  // maker's own folder name "Korvo" is never repaired.
  std::optional<std::string> repairDoubledFolder(std::string_view path) const {
    if (installFolder.empty() || installFolderName == "Korvo") return std::nullopt;
    const std::string normalized = lexical::normalizePath(path);
    const std::string doubled = lexical::appendPathComponent(installFolder, installFolderName);
    if (!lexical::isSameOrBelow(normalized, doubled)) return std::nullopt;
    return installFolder + normalized.substr(doubled.size());
  }

  // Where a leaf leads once its tokens are replaced and a doubled install folder is repaired.
  struct Target {
    std::optional<std::string> path;  // none when a token of the leaf has no usable folder
    std::string root;                 // the folder the removal is confined to
    std::vector<std::string> lines;   // what the removal logs before it acts
  };

  // The one reading of a leaf: the databases held for a removal are those of the paths the
  // removal then takes.
  [[nodiscard]] Target targetOf(const std::string& leaf, bool isFolder) const {
    Target target;
    std::vector<std::size_t> used;
    std::string path = krvt::replaceTokens(leaf, dictionary, &used);
    for (std::size_t index : used) {
      if (dictionary[index].first == krvt::kInstallDirToken && installFolder.empty()) {
        // The relative path "NULL/..." is never looked for in the current folder.
        target.lines.push_back(
            givenInstallFolder == kNoInstallFolder
                ? krvt::formatLogLine("%@, no such file or directory.", {path})
                : krvt::formatLogLine("Skipped '%@': the install folder '%@' is the root, a home folder, relative "
                                      "or reached through a link.",
                                      {leaf, givenInstallFolder}));
        return target;
      }
      if (dictionary[index].second.empty()) {
        target.lines.push_back(
            krvt::formatLogLine("Skipped '%@': the folder of %@ could not be found.", {leaf, dictionary[index].first}));
        return target;
      }
    }
    if (const std::optional<std::string> repaired = repairDoubledFolder(path)) {
      if (isFolder) target.lines.push_back(krvt::formatLogLine("Unfixed path '%@'", {path}));
      path = *repaired;
      target.lines.push_back(krvt::formatLogLine("Fixed path '%@'", {path}));
    }
    // A leaf that begins with a token is confined to that token's folder; any other leaf to
    // its own folder.
    if (!used.empty() && std::string_view(leaf).starts_with(dictionary[used.front()].first)) {
      target.root = lexical::normalizePath(dictionary[used.front()].second);
    }
    target.path = std::move(path);
    return target;
  }

  // False when something listed stays that was to go.
  [[nodiscard]] bool removeLeaf(const std::string& leaf, bool isFolder) const {
    const Target target = targetOf(leaf, isFolder);
    for (const std::string& line : target.lines) krvt::appLog("%@", {line});
    return !target.path || KRVTInstaller::checkAndRemove(*target.path, target.root, protectedPaths);
  }
};

// The databases the entry's leaves are or hold, each once, in the order they are held. A leaf
// the protected paths keep (the maker's folder, a token's folder, a folder above one) takes no
// database with it.
std::vector<krvt::FactSource> databasesOf(const pugi::xml_node& product, const LeafRemoval& removal) {
  std::vector<krvt::FactSource> databases;
  for (const auto& [container, leafName] : {std::pair{"Files", "file"}, std::pair{"Folders", "folder"}}) {
    const bool isFolder = std::string_view(container) == "Folders";
    for (const std::string& leaf : formats::listedLeaves(product, container, leafName)) {
      const std::optional<std::string> path = removal.targetOf(leaf, isFolder).path;
      if (!path || removal.protectedPaths.check(*path) != krvt::ProtectedPaths::Verdict::Removable) continue;
      for (const krvt::FactSource database : krvt::databasesAtOrBelow(*path)) {
        if (std::find(databases.begin(), databases.end(), database) == databases.end()) databases.push_back(database);
      }
    }
  }
  std::sort(databases.begin(), databases.end());
  return databases;
}

}  // namespace

KRVTInstaller::ContentRemoval KRVTInstaller::removeProductContent(krvt::RunLedger& ledger, std::string_view productName,
                                                                   std::string_view version,
                                                                   std::string_view installFolder,
                                                                   const krvt::XmlRootNode& rootNode) {
  return removeListedProduct(ledger, productName, version, installFolder, rootNode, NamedBy::Record);
}

KRVTInstaller::ContentRemoval KRVTInstaller::removeListedProduct(krvt::RunLedger& ledger, std::string_view productName,
                                                                  std::string_view version,
                                                                  std::string_view installFolder,
                                                                  const krvt::XmlRootNode& rootNode, NamedBy namedBy) {
  if (!rootNode || !rootNode.element().first_child()) {
    krvt::appLog("Error in Product XML");
    return ContentRemoval::Incomplete;
  }
  const pugi::xml_node product = formats::findListedProduct(rootNode.element(), productName, version);
  if (!product) return ContentRemoval::NoEntry;
  if (namedBy == NamedBy::Record && formats::isPseudoProduct(formats::RemovalListEdition::Mac, productName, version)) {
    krvt::appLog("ERROR: Not removing content of : %@ (%@) installed at %@: a database record names a pseudo product",
                 {productName, version, installFolder});
    return ContentRemoval::Incomplete;
  }
  krvt::appLog("Removing product content of : %@ (%@) installed at %@ ...", {productName, version, installFolder});

  const krvt::TokenDictionary dictionary = krvt::buildTokenDictionary(installFolder);
  // The installers' own entries list their databases (and the manager's folder holds its
  // own). While one of them cannot be read, whether the rest is still in use is unknown, and a
  // database another process has open must not be taken from it: the entry is left whole.
  const krvt::ProtectedPaths protectedPaths = protectedPathsFor(dictionary);
  LeafRemoval removal{dictionary, protectedPaths, installFolder, {}, {}};
  if (isUsableInstallFolder(installFolder)) {
    removal.installFolder = lexical::normalizePath(installFolder);
    removal.installFolderName = lexical::lastPathComponent(removal.installFolder);
  }
  krvt::HeldDatabases held;
  if (!held.holdAll(ledger, databasesOf(product, removal))) {
    krvt::appLog("ERROR: Nothing of %@ (%@) is removed: a database it lists cannot be read or held",
                 {productName, version});
    return ContentRemoval::Incomplete;
  }
  bool complete = true;
  for (const std::string& leaf : formats::listedLeaves(product, "Files", "file")) {
    complete = removal.removeLeaf(leaf, false) && complete;
  }
  for (const std::string& leaf : formats::listedLeaves(product, "Folders", "folder")) {
    complete = removal.removeLeaf(leaf, true) && complete;
  }
  held.release(ledger);
  return complete ? ContentRemoval::Removed : ContentRemoval::Incomplete;
}

std::string KRVTInstaller::ReplaceAllTokens(std::string_view path, const krvt::TokenDictionary& dictionary) {
  return krvt::replaceTokens(path, dictionary);
}

bool KRVTInstaller::checkAndRemove(std::string_view path, std::string_view root,
                                   const krvt::ProtectedPaths& protectedPaths) {
  const krvt::Removal removal = krvt::removeConfined(path, root, protectedPaths);
  switch (removal.kind) {
    case krvt::Removal::Kind::Removed: krvt::appLog("Successfully removed : %@ ", {path}); break;
    case krvt::Removal::Kind::Failed:
      krvt::appLog(
          "ERROR: Failed to remove : %@ (Some of the files/folders could not be deleted. Ensure that files are not "
          "locked and then manually remove the same.)",
          {path});
      krvt::removeWhatRemainsBelow(removal.path);
      break;
    default: krvt::logNotRemoved(removal, path); break;
  }
  return !krvt::isFailure(removal);
}
