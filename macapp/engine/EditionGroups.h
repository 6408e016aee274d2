// The edition groups of the main window's pop-up, with what each group runs: the probe paths
// that enable its "Clean All" and the clean-ups of one selected entry. Discovery lists a
// group's entries by its prefix (KRVTInstallersManager).
//
// The table is constant; safe for concurrent use.
#pragma once

#include <string_view>
#include <vector>

// The twelve groups, in pop-up order.
enum class EditionGroupId {
  All,
  SVAppsSkyvaultAndLS6,
  SVApps,
  SV2014Apps,
  SkyvaultOnly,
  LS6Only,
  LS5ToLS6,
  LS5ToLS55,
  LS4,
  LS3,
  KorvoIdCredentials,
  FixHostFile,
};

// The paths whose presence enables a group's "Clean All".
enum class CleanAllProbes {
  None,                // never enabled
  NewerGenerations,    // the middle and newest generations' folders and databases
  OldestGeneration,    // the oldest generation's installer folders and vorn.db
  KorvoIdCredentials,  // the console user's ruz.db
};

// The clean-ups of one selected collection or product entry.
enum class EntryCleanups {
  Collection,             // its collection in vorn.db
  Products,               // its products in pdb.db and ztnuv.db, after their backup
  CollectionThenProducts  // both, in that order
};

struct EditionGroup {
  EditionGroupId id;
  const char* prefix;
  const char* title;
  const char* sharedSetup;  // the group's shared Setup, whose version the window shows
  const char* cleanAllTitle;
  CleanAllProbes cleanAllProbes;
  EntryCleanups outsideUninstallFolder;  // an entry whose folder is not named "Uninstall"
  EntryCleanups inUninstallFolder;       // an entry whose folder is named "Uninstall" (any case)
};

// The twelve groups in pop-up order ("1." first).
[[nodiscard]] const std::vector<EditionGroup>& editionGroups();

// The group of a pop-up title, or of one of the two titles only the silent run passes
// ("Skyvault 2017, 2015, 2014, Skyvault & LS6 Products" and "LS6"); null for any other
// title. Titles are compared exactly.
[[nodiscard]] const EditionGroup* editionGroupTitled(std::string_view title);

// The group whose prefix is `prefix`; "All" for any other text.
[[nodiscard]] const EditionGroup& editionGroupWithPrefix(std::string_view prefix);
