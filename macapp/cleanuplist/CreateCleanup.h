// The cleanup list writer: "cleanup.xml" in a folder, listing every product found installed
// as a commented-out `Product` line under its edition group, for an administrator to
// uncomment the products a later silent run removes (see ParseCleanup.h for the reader).
//
// Layout: root `Products` with `Properties` (one `Property` "eulaAccepted" = "1") and the
// groups `Skyvault`, `YAV`, `KorvoIdCredentials`, `LS6`, `LS5`, `LS4`, `LS3`, always all of
// them and in this order, laid out as formats/cleanup_list/CleanupListWriter.h says for this
// edition. Removing a product line's comment markers gives a valid element with the exact name
// and version.
//
// Main thread only: the look-ups switch the effective user and open database sessions.
#pragma once

#include <string>
#include <string_view>

#include "formats/cleanup_list/CleanupListWriter.h"
#include "macapp/support/RunLedger.h"

class CreateCleanup {
 public:
  // Class-wide settings of the run, set by the start-up and read by the licence window.
  // The log path names the log in the error hint of a list that cannot be written.
  static void setLogFilePath(std::string_view path);
  // Asks for the licence window alone, followed by writing the list into `folder`.
  static void setOnlyShowEULAandCreateCleanup(std::string_view folder);
  // Stores a copy of the folder (initially "~/Desktop") in *folder and returns the flag
  // (initially false).
  static bool getOnlyShowEULAandCreateCleanup(std::string* folder);
  // Prints "ERROR. Refer log at: <log path>" on standard output, the line by which a script
  // learns that the run failed.
  static void printErrorHint();
  // Returns the settings to their initial values: no log path, the flag false, the folder
  // "~/Desktop". For a process that runs more than one application, as tests do.
  static void resetSettings();

  // A writer for "<folder>/cleanup.xml" with seven empty groups. An existing list is left
  // alone until the new one is written in its place.
  explicit CreateCleanup(std::string_view folder);
  CreateCleanup(const CreateCleanup&) = delete;
  CreateCleanup& operator=(const CreateCleanup&) = delete;

  const std::string& xmlFilePath() const { return _xmlFilePath; }

  // Appends one product to a group. A name or version with a control character that XML
  // cannot carry is skipped with a log line.
  void addProductToElement(formats::CleanupListGroup& element, std::string_view productName,
                           std::string_view productVersion);

  // Looks up the installed products, fills the groups and writes the file (its owner and group
  // those of the folder). On success logs and prints "Cleanup XML created at: <path>" and
  // returns true. On failure logs why, beeps, prints the error hint naming the log and returns
  // false; an existing list is then untouched. An installer database that is missing lists no
  // product; one that is there and cannot be read (an open or a read that fails) is such a
  // failure, since the list would lack its products.
  bool createCleanupXML();

 private:
  void addDesktopFamily();
  // Each adds what its generation's database lists; a read that fails is noted in `ledger`.
  bool addMiddleGenerations(krvt::RunLedger& ledger);
  void addNewestGeneration(krvt::RunLedger& ledger);
  bool addOldestGeneration(krvt::RunLedger& ledger);
  // Logs `line` filled with the list's path and `cause`, beeps, prints the error hint; false.
  bool failed(std::string_view line, std::string_view cause = {}) const;

  std::string _xmlFilePath;
  formats::CleanupListGroup _rootLS3SetElement{"LS3", {}};
  formats::CleanupListGroup _rootLS4SetElement{"LS4", {}};
  formats::CleanupListGroup _rootLS5SetElement{"LS5", {}};
  formats::CleanupListGroup _rootLS6SetElement{"LS6", {}};
  formats::CleanupListGroup _rootYAVSetElement{"YAV", {}};
  formats::CleanupListGroup _rootKVQSetElement{"Skyvault", {}};
  formats::CleanupListGroup _rootRUZSetElement{"KorvoIdCredentials", {}};
};
