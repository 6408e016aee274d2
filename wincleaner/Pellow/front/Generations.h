// The steps of the installer generations, the family-wide clean-ups and the product menus, as
// the program's start, its silent roads and the cleanup list call them. The program binds them
// to the generations' own code (realGenerations()); a test binds its own to see which steps
// run, in which order, with which values.
//
// Each step takes the run's state first and acts on the databases and session it holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {

// A product as a generation lists it: its id (payload id, or the newest generation's code),
// its name (for the newest generation: the display name, with " (32 Bit)" where it applies)
// and its version.
struct ListedProduct {
  std::string id;
  std::string name;
  std::string version;
};

struct Generations {
  // The newest generation's session: opened when ztnuv.db exists, closed when open.
  std::function<void(RunState&)> openNuvDb;
  std::function<void(RunState&)> closeNuvDb;

  // Oldest generation (state.vorn). A session's removal gives true when it was removed
  // completely; the orphans' removal when every orphan went.
  std::function<void(RunState&)> silentRemoveAllLS3_LS4;
  std::function<bool(RunState&)> deleteOrphanEntries;
  std::function<bool(RunState&, const std::string& sessionId, const std::string& driverCode)> RemoveSessionFromVorn;
  // "LS4" for a setupVersion starting with "2.", otherwise "LS3".
  std::function<std::string(const std::string& setupVersion)> getSuite;

  // Middle generation (state.pdb, state.media): the products of one band, one product's
  // removal (true when it was removed), and every product of the bands a text names.
  std::function<std::vector<ListedProduct>(RunState&, const std::string& band)> getProductList;
  std::function<bool(RunState&, const std::string& productId)> RemoveLS5SessionFromDB;
  std::function<void(RunState&, const std::string& bands)> silentRemoveAllLS5;

  // Newest generation (state.newest). A product's removal gives true when its record is gone.
  std::function<std::vector<ListedProduct>(RunState&, const std::string& band)> getProductListZT;
  std::function<bool(RunState&, const std::string& code)> isZTProductInstalled;
  std::function<bool(RunState&, const std::string& code, const std::string& displayText)> RemoveZTSessionFromDB;
  std::function<void(RunState&, const std::string& bands)> silentRemoveAllZT;

  // Family-wide clean-ups.
  std::function<bool(RunState&)> kvqInstalled;
  std::function<bool(RunState&)> yavInstalled;
  std::function<bool(RunState&)> ruzInstalled;
  std::function<bool(RunState&)> removeKvq;
  std::function<bool(RunState&)> removeYAVFiles;
  std::function<bool(RunState&)> removeRuz;
  std::function<void(RunState&, bool consoleToo)> removeQPCodes;
  std::function<void(RunState&)> RemoveMergeModules;

  // The product menus.
  std::function<void(RunState&)> removalofAllEntries;
  std::function<void(RunState&, const std::string& vornPath)> removalofVornBackupEntries;
  std::function<void(RunState&, const std::string& workflows)> removalofLS5VornBackupEntries;
};

// The steps bound to the generations' code.
const Generations& realGenerations();

}  // namespace pellow
