/*
 * Binds each Generations member to the matching function of the generation and family modules. The
 * bound lambdas pull their database pointers, media folder and other arguments from RunState at
 * call time, and convert each module's own list type into ListedProduct. realGenerations builds
 * the set once and then hands out the same instance.
 */
#include "wincleaner/Pellow/front/Generations.h"

#include "wincleaner/Pellow/family/FamilyCleanups.h"
#include "wincleaner/Pellow/family/GlimraPlayer.h"
#include "wincleaner/Pellow/family/MergeModules.h"
#include "wincleaner/Pellow/front/Menus.h"
#include "wincleaner/Pellow/middle/MiddleGeneration.h"
#include "wincleaner/Pellow/newest/NewestGeneration.h"
#include "wincleaner/Pellow/oldest/OldestGeneration.h"

namespace pellow {
namespace {

// Pairs the three parallel columns by index; each of ids, names and versions must be at least
// list.size() long.
std::vector<ListedProduct> listed(const ProductList& list) {
  std::vector<ListedProduct> products;
  for (std::size_t i = 0; i < list.size(); ++i) products.push_back({list.ids[i], list.names[i], list.versions[i]});
  return products;
}

// The oldest generation's steps act on the open vorn.db; without it there is nothing to do.
Db& openVorn(RunState& state) {
  // A null or closed vorn.db throws DbError, so the two steps bound through this never run without
  // a database. silentRemoveAllLS3_LS4 instead receives the raw pointer, which may be null.
  if (!state.vorn || !state.vorn->isOpen()) throw DbError("vorn.db is not open");
  return *state.vorn;
}

Generations bind() {
  Generations g;
  g.openNuvDb = [](RunState& state) { openNuvDb(state); };
  // Closing only when a session exists makes a second call, or a call without an open session, do
  // nothing.
  g.closeNuvDb = [](RunState& state) {
    if (state.newest && state.newest->session != nullptr) closeNuvDb(state);
  };

  g.silentRemoveAllLS3_LS4 = [](RunState& state) { silentRemoveAllLS3_LS4(state, state.vorn.get()); };
  g.deleteOrphanEntries = [](RunState& state) { return deleteOrphanEntries(state, openVorn(state)); };
  g.RemoveSessionFromVorn = [](RunState& state, const std::string& session, const std::string& driver) {
    return RemoveSessionFromVorn(state, session, driver, openVorn(state));
  };
  g.getSuite = [](const std::string& setupVersion) { return getSuite(setupVersion); };

  g.getProductList = [](RunState& state, const std::string& band) {
    // state.pdb and state.media are passed as raw pointers and may be null here.
    return listed(getProductList(state, state.pdb.get(), state.media.get(), band));
  };
  g.RemoveLS5SessionFromDB = [](RunState& state, const std::string& id) {
    return RemoveLS5SessionFromDB(state, id, state.pdb.get(), state.media.get());
  };
  g.silentRemoveAllLS5 = [](RunState& state, const std::string& bands) { silentRemoveAllLS5(state, bands); };

  g.getProductListZT = [](RunState& state, const std::string& band) {
    std::vector<ListedProduct> products;
    for (const ZtProduct& product : getProductListZT(state, band)) {
      // The newest generation's code becomes the ListedProduct id.
      products.push_back({product.code, product.name, product.version});
    }
    return products;
  };
  g.isZTProductInstalled = [](RunState& state, const std::string& code) { return isZTProductInstalled(state, code); };
  g.RemoveZTSessionFromDB = [](RunState& state, const std::string& code, const std::string& text) {
    return RemoveZTSessionFromDB(state, code, text);
  };
  g.silentRemoveAllZT = [](RunState& state, const std::string& bands) { silentRemoveAllZT(state, bands); };

  g.kvqInstalled = [](RunState& state) { return kvqInstalled(state); };
  g.yavInstalled = [](RunState& state) { return yavInstalled(state); };
  g.ruzInstalled = [](RunState& state) { return ruzInstalled(state); };
  g.removeKvq = [](RunState& state) { return removeKvq(state); };
  g.removeYAVFiles = [](RunState& state) { return removeYAVFiles(state); };
  g.removeRuz = [](RunState& state) { return removeRuz(state); };
  g.removeQPCodes = [](RunState& state, bool consoleToo) { removeQPCodes(state, consoleToo); };
  g.RemoveMergeModules = [](RunState& state) { RemoveMergeModules(state, state.mergeModuleMediaFolder); };

  g.removalofAllEntries = [](RunState& state) { removalofAllEntries(state); };
  g.removalofVornBackupEntries = [](RunState& state, const std::string& vornPath) {
    removalofVornBackupEntries(state, vornPath);
  };
  g.removalofLS5VornBackupEntries = [](RunState& state, const std::string& workflows) {
    removalofLS5VornBackupEntries(state, workflows);
  };
  return g;
}

}  // namespace

const Generations& realGenerations() {
  // A function-local static: built on the first call, with the language guaranteeing a single
  // initialisation, and shared afterwards.
  static const Generations generations = bind();
  return generations;
}

}  // namespace pellow
