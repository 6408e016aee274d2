// The cleanup list reader: runs the clean-ups for the uncommented `Product` elements of a
// cleanup list (see CreateCleanup.h for the format) once its `Property` "eulaAccepted" holds
// "1".
//
// `LS3` and `LS4` entries are found in vorn.db and removed by collection; `LS5`, `LS6` and the
// non-pseudo entries of `YAV` and `Skyvault` in pdb.db among the products the writer lists
// (those with user actions); `Skyvault` entries also in ztnuv.db; the pseudo names
// "KorvoApplicationManager", "KorvoSkyvault" and "Korvo Id Credentials" (in any case, in any of
// those five groups) run the family-wide clean-ups. Names and versions reach SQL only as
// quoted values. A list is read without expanding any entity, and one that declares a
// document type is refused.
//
// Main thread only.
#pragma once

#include <pugixml.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macapp/support/RunLedger.h"
#include "macapp/support/XmlRootNode.h"

// The clean-ups the reader runs; the default forwards to KRVTInstaller's class-level
// operations of the same names. Each takes the run's ledger.
class CleanupEngines {
 public:
  virtual ~CleanupEngines() = default;
  virtual bool cleanupLS3_LS4(krvt::RunLedger& ledger, std::string_view collectionID,
                              const krvt::XmlRootNode& rootNode);
  virtual bool cleanupLS5(krvt::RunLedger& ledger, std::string_view productID, const krvt::XmlRootNode& rootNode);
  virtual bool cleanupZT(krvt::RunLedger& ledger, std::string_view matchName, const krvt::XmlRootNode& rootNode);
  virtual bool cleanupSVM(krvt::RunLedger& ledger);
  virtual bool cleanupKVQ(krvt::RunLedger& ledger);
  virtual bool cleanupRUZ(krvt::RunLedger& ledger);
};

// Why the cleanup list at the machine path `path` is refused before it is run: "cannot be
// read", "a document type declaration, which is not accepted" or "not well-formed XML"; none
// when it is accepted.
[[nodiscard]] std::optional<std::string> cleanupListRefusal(std::string_view path);

class ParseCleanup {
 public:
  // Reads the list at the machine path `path` and the bundle's product removal list (an
  // unusable one is logged here). `engines` must outlive the reader; nullptr stands for the
  // real clean-ups.
  explicit ParseCleanup(std::string_view path, CleanupEngines* engines = nullptr);
  ParseCleanup(const ParseCleanup&) = delete;
  ParseCleanup& operator=(const ParseCleanup&) = delete;

  // One run with one ledger (krvt::RunLedger). False, having removed nothing, when the list
  // could not be read, the product removal list is unusable, or the list's licence property is
  // not accepted ("ERROR: EULA has not been accepted, cannot continue"). False as well when
  // entries of `LS5`, `LS6` or `YAV` could not be looked up because pdb.db is missing, or when
  // the desktop application's clean-up kept its file-synchronisation product for want of a
  // database backup; every other entry is handled all the same.
  [[nodiscard]] bool runCleanup();

  // Always true.
  bool runLS3_LS4Cleanup(krvt::RunLedger& ledger);
  // Always true.
  bool vornCleanupFor(krvt::RunLedger& ledger, const pugi::xpath_node_set& products);
  // False when an entry outside `Skyvault` needed pdb.db and it could not be opened, or when
  // the desktop application's clean-up reported failure.
  [[nodiscard]] bool runLS5LS6Cleanup(krvt::RunLedger& ledger);
  // Always true.
  bool runZTCleanup(krvt::RunLedger& ledger);

 private:
  std::string _xmlFilePath;
  krvt::XmlRootNode _rootNodeOfCleanupXML;
  krvt::XmlRootNode _rootNodeOfProdXML;
  CleanupEngines* engines_;
};
