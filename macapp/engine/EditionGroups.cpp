/*
 * Holds the fixed table of edition groups offered for cleaning and looks entries up by title or by
 * prefix. Each entry carries an ordinal prefix, a title, a Setup.app path, a second label, the
 * probe to run and two cleanup choices. Both lookups scan the table in order and return pointers
 * or references into it, which stay valid for the whole program.
 */
#include "macapp/engine/EditionGroups.h"

namespace {

// Shared by most groups; the oldest generations use their own installer paths.
constexpr const char* kManagerSetup = "/Applications/Utilities/Korvo Application Manager/D6/Setup.app";
constexpr const char* kJovSetup = "/Library/Application Support/Korvo/VESK/Tollin/JOV/Setup.app";

using Id = EditionGroupId;
using Probes = CleanAllProbes;
using Cleanups = EntryCleanups;

}  // namespace

const std::vector<EditionGroup>& editionGroups() {
  // Built once, on the first call, as a function-local static, whose initialisation C++ makes
  // thread safe. The first entry, All, is also the fallback of editionGroupWithPrefix, so it must
  // stay first.
  static const std::vector<EditionGroup> groups = {
      {Id::All, "1.", "All", kManagerSetup, "Clean All", Probes::NewerGenerations,
       Cleanups::CollectionThenProducts, Cleanups::Products},
      {Id::SVAppsSkyvaultAndLS6, "2.", "SV Apps, Skyvault & LS6 Products", kManagerSetup,
       "Clean All SV Apps, Skyvault & LS6", Probes::NewerGenerations, Cleanups::CollectionThenProducts,
       Cleanups::Products},
      {Id::SVApps, "3.", "SV Apps", kManagerSetup, "Clean All SV Apps", Probes::NewerGenerations,
       Cleanups::CollectionThenProducts, Cleanups::Products},
      {Id::SV2014Apps, "4.", "SV 2014 Apps Only", kManagerSetup, "Clean All SV 2014 Apps", Probes::NewerGenerations,
       Cleanups::CollectionThenProducts, Cleanups::Products},
      {Id::SkyvaultOnly, "5.", "Skyvault Only", kManagerSetup, "Clean All Skyvault", Probes::NewerGenerations,
       Cleanups::CollectionThenProducts, Cleanups::Products},
      {Id::LS6Only, "6.", "LS6 Only", kManagerSetup, "Clean All LS6", Probes::NewerGenerations,
       Cleanups::CollectionThenProducts, Cleanups::Products},
      {Id::LS5ToLS6, "7.", "LS5-LS5.5-LS6", kJovSetup, "Clean All LS5-LS5.5-LS6", Probes::OldestGeneration,
       Cleanups::CollectionThenProducts, Cleanups::Products},
      {Id::LS5ToLS55, "8.", "LS5-LS5.5", kJovSetup, "Clean All LS5-LS5.5", Probes::OldestGeneration,
       Cleanups::Collection, Cleanups::Products},
      {Id::LS4, "9.", "LS4", "/Library/Application Support/Korvo/Installers/R2/Setup.app", "Clean All LS3/LS4",
       Probes::OldestGeneration, Cleanups::Collection, Cleanups::CollectionThenProducts},
      {Id::LS3, "10.", "LS3", "/Library/Application Support/Korvo/Installers/R1/Setup.app", "Clean All LS3/LS4",
       Probes::OldestGeneration, Cleanups::Collection, Cleanups::CollectionThenProducts},
      {Id::KorvoIdCredentials, "11.", "Korvo Id Credentials", kManagerSetup, "Clean Korvo Id Credentials",
       Probes::KorvoIdCredentials, Cleanups::Collection, Cleanups::Products},
      {Id::FixHostFile, "12.", "Fix Host File", kManagerSetup, "Clean All", Probes::None, Cleanups::Collection,
       Cleanups::Products},
  };
  return groups;
}

const EditionGroup* editionGroupTitled(std::string_view title) {
  for (const EditionGroup& group : editionGroups()) {
    // Exact, case-sensitive match on the title; the first match wins.
    if (title == group.title) return &group;
  }
  const auto byId = [](EditionGroupId id) -> const EditionGroup* {
    for (const EditionGroup& group : editionGroups()) {
      if (group.id == id) return &group;
    }
    return nullptr;
  };
  // Two further titles are accepted as aliases of current groups; any other unknown title yields
  // nullptr.
  if (title == "Skyvault 2017, 2015, 2014, Skyvault & LS6 Products") return byId(EditionGroupId::SVAppsSkyvaultAndLS6);
  if (title == "LS6") return byId(EditionGroupId::LS6Only);
  return nullptr;
}

const EditionGroup& editionGroupWithPrefix(std::string_view prefix) {
  for (const EditionGroup& group : editionGroups()) {
    if (prefix == group.prefix) return group;
  }
  // An unknown prefix never fails: "13." or an empty prefix, for example, returns the All group.
  return editionGroups().front();
}
