#include "wincleaner/Pellow/front/Menus.h"

#include <exception>
#include <stdexcept>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "wincleaner/Pellow/content/ContentRemoval.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/PathChecks.h"
#include "wincleaner/Pellow/core/Prompts.h"
#include "wincleaner/Pellow/core/RunLedger.h"
#include "wincleaner/Pellow/family/AccessRepair.h"
#include "wincleaner/Pellow/family/FamilyCleanups.h"
#include "wincleaner/Pellow/front/Backups.h"
#include "wincleaner/Pellow/front/Dialogue.h"
#include "wincleaner/Pellow/front/HostFileFix.h"
#include "wincleaner/Pellow/middle/MiddleGeneration.h"
#include "wincleaner/Pellow/newest/NewestGeneration.h"

namespace pellow {
namespace {

bool english(const RunState& state) { return state.gLanguage == "e"; }

void show(RunState& state, Msg key) { message(state, lookup(state, key), true); }
void show(RunState& state, Msg key, const std::string& value) {
  message(state, fillIn(lookup(state, key), {value}), true);
}

bool newestSessionOpen(const RunState& state) { return state.newest && state.newest->session != nullptr; }

// The databases and the newest generation's session a menu uses. Each one that is not open yet
// is opened here and closed again when the menu ends: committed first when it ends normally;
// when an exception ends it, what was not committed is rolled back.
class MenuDatabases {
 public:
  MenuDatabases(RunState& state, const Generations& generations) : state_(state), generations_(generations) {}
  MenuDatabases(const MenuDatabases&) = delete;
  MenuDatabases& operator=(const MenuDatabases&) = delete;

  // Opens the database file at `path` into `slot`; true when it is open.
  bool open(std::unique_ptr<Db>& slot, const std::string& path, InstallerDatabase kind) {
    if (slot && slot->isOpen()) return true;
    slot = openDBAtPath(state_, path, kind);
    if (slot) opened_.push_back(&slot);
    return slot != nullptr;
  }
  void openNewest() {
    if (newestSessionOpen(state_)) return;
    generations_.openNuvDb(state_);
    openedNewest_ = newestSessionOpen(state_);
  }

  ~MenuDatabases() {
    const bool unwinding = std::uncaught_exceptions() > exceptions_;
    for (std::unique_ptr<Db>* slot : opened_) {
      if (!*slot) continue;
      try {
        if ((*slot)->isOpen()) {
          if (!unwinding) (*slot)->commit();
          (*slot)->close();
        }
      } catch (const std::exception& failure) {
        state_.log.write(std::string("Ex: ") + failure.what(), Kind::Warning);
      }
      slot->reset();
    }
    if (openedNewest_) {
      try {
        generations_.closeNuvDb(state_);
      } catch (const std::exception& failure) {
        state_.log.write(std::string("Ex: ") + failure.what(), Kind::Warning);
      }
    }
  }

 private:
  RunState& state_;
  const Generations& generations_;
  std::vector<std::unique_ptr<Db>*> opened_;
  bool openedNewest_ = false;
  int exceptions_ = std::uncaught_exceptions();
};

// Commits and closes pdb.db and closes Media_db.db when they are open.
void closeMiddleDatabases(RunState& state) {
  if (state.pdb && state.pdb->isOpen()) {
    state.pdb->commit();
    state.pdb->close();
  }
  if (state.media && state.media->isOpen()) state.media->close();
}

// A product line: its id (payload id, or the newest generation's code), the plain name, the
// text of its line and, for the newest generation, the display text its removal takes.
struct MenuProduct {
  std::string id;
  std::string name;
  std::string lineText;
  std::string displayText;
};

void appendBand(RunState& state, const MenuSteps& steps, const std::string& band, std::vector<MenuProduct>& products) {
  for (const ListedProduct& product : steps.generations.getProductList(state, band)) {
    products.push_back({product.id, product.name, product.name, product.name});
  }
}

void appendNewest(RunState& state, const MenuSteps& steps, std::vector<MenuProduct>& products) {
  for (const ListedProduct& product : steps.generations.getProductListZT(state, "SV15")) {
    const std::string displayText = product.name + "(" + product.version + ")";
    products.push_back({product.id, product.name, displayText, displayText});
  }
}

// The removal of one middle- or newest-generation product; true when it was removed.
bool removeProduct(RunState& state, const MenuSteps& steps, const MenuProduct& product) {
  if (steps.generations.isZTProductInstalled(state, product.id)) {
    return steps.generations.RemoveZTSessionFromDB(state, product.id, product.displayText);
  }
  return steps.generations.RemoveLS5SessionFromDB(state, product.id);
}

// The text of the desktop application's line when it is installed, otherwise of the application
// manager's when that is; nullopt for neither.
std::optional<std::string> desktopLine(RunState& state, const MenuSteps& steps) {
  if (steps.generations.kvqInstalled(state)) return kDesktopLine;
  if (steps.generations.yavInstalled(state)) return kManagerLine;
  return std::nullopt;
}

// Removes the desktop application when it is installed, otherwise the application manager when
// that is; true when the one that ran succeeded.
bool removeDesktopOrManager(RunState& state, const MenuSteps& steps) {
  const Generations& g = steps.generations;
  if (g.kvqInstalled(state)) return g.removeKvq(state);
  if (g.yavInstalled(state)) return g.removeYAVFiles(state);
  return false;
}

// The action of the desktop application's or application manager's line: confirmed, then
// `before`, then the removal and on success INFO_REMOVED_PRODUCT_FILES with the line's text.
std::function<void()> desktopAction(RunState& state, const MenuSteps& steps, const std::string& text,
                                    std::function<void()> before) {
  return [&state, &steps, text, before] {
    if (!RemoveSelected(state, text)) return;
    before();
    const bool removed =
        text == kDesktopLine ? steps.generations.removeKvq(state) : steps.generations.removeYAVFiles(state);
    if (removed) show(state, Msg::INFO_REMOVED_PRODUCT_FILES, text);
  };
}

// The Clean All line: the Japanese text goes through the message routine.
MenuLine cleanAllLine(const RunState& state, std::function<void()> action) {
  return MenuLine{std::string(lookup(state, Msg::CLEAN_ALL)), std::move(action), !english(state)};
}

// Takes the backups before a removal of the all-generations menu. A copy that failed is logged
// as an error by takeDbBackups and shown here; the removal goes on, as in the other menus.
void backUpBeforeRemoval(RunState& state, const MenuSteps& steps) {
  if (!steps.takeDbBackups(state)) show(state, Msg::INFO_BACKUP_FAILED);
}

// Removes the sessions without a product name; inside a confirmed removal only. An orphan that
// stays is an error of its own, and the vorn.db it stays in then holds a session.
void removeOrphans(RunState& state, const MenuSteps& steps, const SessionList& sessions) {
  if (sessions.orphanSessionIDList.empty()) return;
  try {
    (void)steps.generations.deleteOrphanEntries(state);
  } catch (const std::exception& failure) {
    state.log.write(fillIn("Ex: %s", {failure.what()}), Kind::Warning);
  }
}

// Ends the run when the backup vorn.db holds no session: INFO_NO_SESSION, a wait, exit code 1.
[[noreturn]] void endWithNoSession(RunState& state) {
  show(state, Msg::INFO_NO_SESSION);
  waitForEnter(state);
  state.log.closeLog();
  throw RunExit{1, false};
}

// Whether state.vorn is open and has the sessions table.
bool vornHasSessionsTable(RunState& state) {
  if (!state.vorn) return false;
  try {
    // Asked only whether the table can be read.
    (void)state.vorn->firstRow("select collectionPayloadID from zelp_collection");
  } catch (const DbError&) {
    return false;
  }
  return true;
}

void logSessionToRemove(RunState& state, const SessionList& sessions, std::size_t index) {
  state.log.write(fillIn("The following session will be removed: %s", {sessions.sessionIDList[index]}));
  state.log.write(fillIn(" Driver Korvo Code for the session is : %s", {sessions.DriverPayloadIDList[index]}));
}

// The confirmation of the backup menu: of the session `chosen`, or of all of them without one.
// A declined confirmation ends the run (INFO_QUIT2, exit code 1).
void confirmSessionRemovalOrEnd(RunState& state, const SessionList& sessions, std::optional<std::size_t> chosen) {
  if (!chosen) {
    show(state, Msg::WARN_ALL_REMOVAL);
  } else {
    logSessionToRemove(state, sessions, *chosen);
    show(state, Msg::INFO_SELECTED_PRODUCT, sessions.ProductNameList[*chosen]);
  }
  if (Prompt(state, lookup(state, Msg::CONFIRM_REMOVAL)) == "n") {
    show(state, Msg::INFO_QUIT2);
    state.log.closeLog();
    throw RunExit{1, false};
  }
}

// Removes one session of the backup vorn.db; true when it was removed.
bool removeSession(RunState& state, const Generations& g, const SessionList& sessions, std::size_t index) {
  const std::string& name = sessions.ProductNameList[index];
  state.log.write(fillIn("\n********** Begin - Removing product : %s with SessionID : %s. **********",
                         {name, sessions.sessionIDList[index]}));
  bool removed = false;
  try {
    removed = g.RemoveSessionFromVorn(state, sessions.sessionIDList[index], sessions.DriverPayloadIDList[index]);
  } catch (const std::exception& failure) {
    state.log.write(fillIn("Ex: %s", {failure.what()}), Kind::Error);
  }
  if (removed) {
    state.log.write(fillIn("\n********** Finished removing product : %s. **********", {name}));
  } else {
    logNotRemovedCompletely(state, name);
  }
  return removed;
}

// The backup menu's Clean All: every session, the list of those removed, then the oldest
// generation's installer files.
void removeAllSessions(RunState& state, const MenuSteps& steps, const SessionList& sessions) {
  std::vector<std::string> removed;
  for (std::size_t index = 0; index < sessions.sessionIDList.size(); ++index) {
    logSessionToRemove(state, sessions, index);
    if (removeSession(state, steps.generations, sessions, index)) removed.push_back(sessions.ProductNameList[index]);
  }
  // "All ... and LS installer files have been removed" only when it is so: every session went,
  // and then the installer files, whose removal says that no session is left. Otherwise the
  // list says which sessions went.
  bool allRemoved = removed.size() == sessions.sessionIDList.size();
  if (allRemoved) {
    state.log.write("\n********** Finished removing all the products. **********");
    allRemoved = steps.removeLS3_LS4InstallerFiles(state);
  } else {
    state.vorn->close();
    state.log.write("The installer files of LS3 and LS4 are kept: a session could not be removed", Kind::Error);
  }
  message(state, allRemoved ? std::string(lookup(state, Msg::INFO_REMOVED_ALL_LS3_LS4)) : "\nProducts removed : \n",
          true);
  for (std::size_t index = 0; index < removed.size(); ++index) {
    consoleWrite(state, std::to_string(index + 1) + ".   " + removed[index] + "\n");
  }
}

void removeOneSession(RunState& state, const Generations& g, const SessionList& sessions, std::size_t chosen) {
  if (removeSession(state, g, sessions, chosen)) {
    message(state, "\nProducts removed : \n", true);
    consoleWrite(state, "1.   " + sessions.ProductNameList[chosen] + "\n");
  }
  state.vorn->close();
}

// Asks CONFIRM_QP_REMOVAL; any answer but "n" removes the player's product codes.
void askAndRemovePlayerCodes(RunState& state, const Generations& g) {
  message(state, lookup(state, Msg::CONFIRM_QP_REMOVAL), true);
  if (YesOrNo(state) == "n") {
    state.log.write("User confirmation on removing Korvo Glimra Player ProductCodes : NO");
  } else {
    state.log.write("User confirmation on removing Korvo Glimra Player ProductCodes : YES");
    g.removeQPCodes(state, false);
  }
}

// The workflow "RuzDB": the credential store alone, confirmed, or INFO_NO_SESSION and a wait.
void removeCredentialsFromMenu(RunState& state, const Generations& g) {
  if (!g.ruzInstalled(state)) {
    show(state, Msg::INFO_NO_SESSION);
    waitForEnter(state);
    return;
  }
  if (RemoveSelected(state, std::string(kCredentialsLine)) && g.removeRuz(state)) {
    show(state, Msg::INFO_REMOVED_PRODUCT_FILES, kCredentialsLine);
  } else {
    state.log.write("Ruz database could not be removed");
  }
}

bool isSkyvaultFamily(const std::string& w) { return w == "Skyvault" || w == "SV" || w == "SV14" || w == "SV15"; }

// The products of the workflows `w`; a failing listing is a warning and keeps what was listed.
std::vector<MenuProduct> workflowProducts(RunState& state, const MenuSteps& steps, const std::string& w) {
  std::vector<MenuProduct> products;
  try {
    if (w.find("LS5") != std::string::npos) appendBand(state, steps, "LS5", products);
    if (w.find("LS6") != std::string::npos) appendBand(state, steps, "LS6", products);
    if (w == "Skyvault") {
      for (const char* band : {"LS6", "SV", "SV14", "SV15"}) appendBand(state, steps, band, products);
      appendNewest(state, steps, products);
    } else if (w == "SV" || w == "SV14") {
      appendBand(state, steps, w, products);
    } else if (w == "SV15") {
      appendBand(state, steps, "SV15", products);
      appendNewest(state, steps, products);
    }
  } catch (const std::exception& failure) {
    state.log.write(fillIn("Exception during listing products Err: %s", {failure.what()}), Kind::Warning);
  }
  return products;
}

// The line of one product of the workflow menu: confirmed, then removed between two log lines.
MenuLine workflowProductLine(RunState& state, const MenuSteps& steps, const MenuProduct& product) {
  return {product.lineText, [&state, &steps, product] {
            if (!RemoveSelected(state, product.name, product.id)) return;
            state.log.write(fillIn("*-*-*-*-*-*-* Start removing product : %s *-*-*-*-*-*-*", {product.name}));
            // A product that was not removed is not reported so: its error says what stays.
            if (!removeProduct(state, steps, product)) return;
            state.log.write(fillIn("*-*-*-*-*-*-* Finished removing product : %s *-*-*-*-*-*-*", {product.name}));
            show(state, Msg::INFO_REMOVED_PRODUCT_FILES, product.name);
          }};
}

// Whether installer files or stores of the middle generation are left, which a Clean All of
// the workflow menu removes even without a product. The databases are looked for where the run
// reads them.
bool installerLeftoversExist(const RunState& state) {
  const FolderValues& folders = state.folders;
  for (const std::string& path :
       {folders.userLocalAppData + "\\Korvo\\VESK", folders.korvoCommon + "\\VESK", folders.korvoCommonX64 + "\\VESK",
        sourcePath(state, FactSource::PdbDb), sourcePath(state, FactSource::MediaDb),
        folders.korvoCommon + "\\YAVUpdaterInventory\\1.0", folders.userLocalAppData + "\\Korvo\\YAVUpdater\\1.0"}) {
    if (pathExists(path)) return true;
  }
  return false;
}

// The family-wide clean-up after a workflow Clean All left no product of either generation:
// desktop application or application manager, credential store, installer files.
void removeFamilyShared(RunState& state, const MenuSteps& steps, const std::string& w) {
  const Generations& g = steps.generations;
  if (newestSessionOpen(state)) g.closeNuvDb(state);
  const bool desktopRemoved = removeDesktopOrManager(state, steps);
  const bool credentialsRemoved = g.ruzInstalled(state) && g.removeRuz(state);
  // When the installer files stayed, no part of this step is reported removed: what stayed is
  // in the log.
  if (!steps.removeLS5InstallerFiles(state)) return;
  if (desktopRemoved) {
    show(state, Msg::INFO_REMOVED_PRODUCT_FILES, w);
    show(state, Msg::INFO_REMOVED_SKYVAULT_INSTALLER_FILES);
  } else if (credentialsRemoved) {
    show(state, Msg::INFO_REMOVED_PRODUCT_FILES, w);
  } else {
    show(state, Msg::INFO_REMOVED_INSTALLER_FILES);
  }
}

// The workflow menu's Clean All line.
void cleanAllWorkflows(RunState& state, const MenuSteps& steps, const std::string& w,
                       const std::vector<MenuProduct>& products) {
  if (!RemoveSelected(state, std::nullopt)) return;
  state.log.write("User selected: 'Clean All'");
  state.log.write("*-*-*-*-*-*-* Start removing product : ALL *-*-*-*-*-*-*");
  bool allRemoved = true;
  for (const MenuProduct& product : products) {
    if (!removeProduct(state, steps, product)) allRemoved = false;
  }
  state.log.write("*-*-*-*-*-*-* Finished removing product : ALL *-*-*-*-*-*-*");
  const bool middleRemoved = steps.allLS5ProductsRemoved(state);
  if (middleRemoved) closeMiddleDatabases(state);
  // The family's shared files and stores go only when no product of either generation that
  // still needs them is left.
  if (middleRemoved && steps.allZTProductsRemoved(state)) {
    removeFamilyShared(state, steps, w);
  } else if (isSkyvaultFamily(w)) {
    // "All the files ... removed" only when every product and the desktop part went, and the
    // list of products was whole: a database or helper the run could not rely on may hide one.
    const bool removed = removeDesktopOrManager(state, steps) && allRemoved;
    if (removed && !state.ledger.firstUnsettled(kLaterGenerationsSources)) {
      show(state, Msg::INFO_REMOVED_PRODUCT_FILES, w);
    }
  }
}

}  // namespace

MenuSteps realMenuSteps(const Generations& generations) {
  MenuSteps steps;
  steps.generations = generations;
  steps.getLS3_LS4ProductList = [](RunState& state) { return getLS3_LS4ProductList(state, state.vorn.get()); };
  // Only a database file that does not exist holds no product; one the run could not look at,
  // use or remove records from tells nothing.
  steps.allLS5ProductsRemoved = [](RunState& state) {
    if (state.ledger.firstUnsettled(kMiddleGenerationSources)) return false;
    std::string cause;
    switch (databaseFileAt(sourcePath(state, FactSource::PdbDb), &cause)) {
      case machine::DatabaseUse::Missing: return true;
      case machine::DatabaseUse::Unusable: return false;
      case machine::DatabaseUse::Usable: break;
    }
    return allLS5ProductsRemoved(state, state.pdb.get());
  };
  steps.allZTProductsRemoved = [](RunState& state) { return newestGenerationEmpty(state); };
  steps.removeLS5InstallerFiles = [](RunState& state) { return removeLS5InstallerFiles(state); };
  steps.removeLS3_LS4InstallerFiles = [](RunState& state) {
    return removeLS3_LS4InstallerFiles(state, state.vorn.get());
  };
  steps.fixHostFile = [](RunState& state) { return fixHostFile(state); };
  steps.FolivantFixPermissionRegKeys = [](RunState& state) { return FolivantFixPermissionRegKeys(state); };
  steps.takeDbBackups = [](RunState& state) {
    bool complete = false;
    takeDbBackups(state, &complete);
    return complete;
  };
  return steps;
}

MenuChoice classifyMenuEntry(std::string_view entry, int nLines) {
  MenuChoice choice;
  choice.entry = std::string(entry);
  if (entry.empty()) return choice;
  if (entry == "q") {
    choice.kind = MenuChoice::Quit;
    return choice;
  }
  const std::optional<long long> number = entryNumber(choice.entry);
  if (!number) {
    choice.kind = MenuChoice::Invalid;
    return choice;
  }
  if (*number >= 1 && *number <= nLines) {
    choice.kind = MenuChoice::Number;
    choice.number = static_cast<int>(*number);
  }
  return choice;
}

MenuChoice readMenuChoice(RunState& state, int nLines) {
  return classifyMenuEntry(Prompt(state, lookup(state, Msg::CHOOSE)), nLines);
}

std::optional<int> chooseMenuLine(RunState& state, const std::vector<MenuLine>& lines,
                                  const std::function<void(const MenuChoice&)>& onAnswer) {
  for (;;) {
    clearConsole(state);
    show(state, Msg::LIST_OF_PRODUCTS);
    for (std::size_t index = 0; index < lines.size(); ++index) {
      const std::string line = std::to_string(index + 1) + "   " + lines[index].text + "\n";
      if (lines[index].logged) {
        message(state, line, true);
      } else {
        consoleWrite(state, line);
      }
    }
    const MenuChoice choice = readMenuChoice(state, static_cast<int>(lines.size()));
    if (onAnswer) onAnswer(choice);
    switch (choice.kind) {
      case MenuChoice::Quit:
        return std::nullopt;
      case MenuChoice::Number:
        return choice.number;
      case MenuChoice::Invalid:
        throw std::runtime_error("Invalid entry in the product menu: " + choice.entry);
      case MenuChoice::Again:
        break;
    }
  }
}

bool RemoveSelected(RunState& state, const std::optional<std::string>& name, const std::string& id) {
  if (!name && id.empty()) {
    show(state, Msg::WARN_ALL_REMOVAL);
  } else if (!id.empty()) {
    state.log.write(fillIn("The following product will be removed: %s", {id}));
  } else {
    state.log.write(fillIn("The following product will be removed: %s", {*name}));
    if (*name == kHostFileLine) {
      show(state, Msg::CONFIRM_HOSTFILE_FIX);
    } else {
      show(state, Msg::INFO_SELECTED_PRODUCT, *name);
    }
  }
  if (Prompt(state, lookup(state, Msg::CONFIRM_REMOVAL)) == "n") {
    show(state, Msg::INFO_QUIT);
    return false;
  }
  show(state, Msg::INFO_WAIT);
  return true;
}

void removalofAllEntries(RunState& state, const MenuSteps& steps) {
  const Generations& g = steps.generations;
  MenuDatabases databases(state, g);
  databases.open(state.pdb, databaseFolder() + "\\pdb.db", InstallerDatabase::Pdb);
  databases.open(state.media, databaseFolder() + "\\Media_db.db", InstallerDatabase::Media);
  databases.open(state.vorn, databaseFolder() + "\\vorn.db", InstallerDatabase::Vorn);
  databases.openNewest();

  const SessionList sessions = steps.getLS3_LS4ProductList(state);
  std::vector<MenuProduct> products;
  for (const std::string_view band : kBandNames) appendBand(state, steps, std::string(band), products);
  appendNewest(state, steps, products);

  const auto backUp = [&state, &steps] { backUpBeforeRemoval(state, steps); };
  std::vector<MenuLine> lines;
  if (const std::optional<std::string> desktop = desktopLine(state, steps)) {
    lines.push_back({*desktop, desktopAction(state, steps, *desktop, backUp)});
  }
  state.log.write("Listing products for cleanup:");
  for (std::size_t index = 0; index < sessions.sessionIDList.size(); ++index) {
    const std::string& name = sessions.ProductNameList[index];
    const std::string& session = sessions.sessionIDList[index];
    const std::string& driver = sessions.DriverPayloadIDList[index];
    state.log.write(fillIn("1 %s. %s  %s", {std::to_string(lines.size() + 1), driver, name}));
    lines.push_back({name, [&, name, session, driver] {
                       if (!RemoveSelected(state, name, driver)) return;
                       backUp();
                       removeOrphans(state, steps, sessions);
                       state.gLSInstallerType = "LS4";
                       if (g.RemoveSessionFromVorn(state, session, driver)) {
                         show(state, Msg::INFO_REMOVED_PRODUCT_FILES, name);
                       } else {
                         logNotRemovedCompletely(state, name);
                       }
                     }});
  }
  for (const MenuProduct& product : products) {
    state.log.write(fillIn("2 %s. %s  %s", {std::to_string(lines.size() + 1), product.id, product.lineText}));
    lines.push_back({product.lineText, [&, product] {
                       if (!RemoveSelected(state, product.name, product.id)) return;
                       backUp();
                       state.gLSInstallerType = "LS5";
                       bool removed = false;
                       try {
                         removed = removeProduct(state, steps, product);
                       } catch (const std::exception& failure) {
                         state.log.write(fillIn("Exception during RemoveSelected: %s", {failure.what()}), Kind::Error);
                       }
                       if (removed) show(state, Msg::INFO_REMOVED_PRODUCT_FILES, product.name);
                     }});
  }
  if (g.ruzInstalled(state)) {
    lines.push_back({kCredentialsLine, [&] {
                       if (!RemoveSelected(state, std::string(kCredentialsLine))) return;
                       backUp();
                       // This menu says nothing of it; a file that stays is shown and logged.
                       (void)g.removeRuz(state);
                     }});
  }
  lines.push_back({kHostFileLine, [&] {
                     // The fix logs and shows its own outcome.
                     if (RemoveSelected(state, std::string(kHostFileLine))) (void)steps.fixHostFile(state);
                   }});
  lines.push_back(cleanAllLine(state, [&] {
    if (!RemoveSelected(state, std::nullopt)) return;
    backUp();
    removeOrphans(state, steps, sessions);
    // This Clean All shows no closing message: each removal's verdict is in the log.
    for (std::size_t index = 0; index < sessions.sessionIDList.size(); ++index) {
      state.gLSInstallerType = "LS4";
      if (!g.RemoveSessionFromVorn(state, sessions.sessionIDList[index], sessions.DriverPayloadIDList[index])) {
        logNotRemovedCompletely(state, sessions.ProductNameList[index]);
      }
    }
    for (const MenuProduct& product : products) {
      state.gLSInstallerType = "LS5";
      (void)removeProduct(state, steps, product);
    }
    closeMiddleDatabases(state);
    (void)removeDesktopOrManager(state, steps);
    if (g.ruzInstalled(state)) (void)g.removeRuz(state);
    // The last step of this Clean All, which shows no closing message: what it kept is in the log.
    (void)steps.removeLS5InstallerFiles(state);
  }));

  if (const std::optional<int> choice = chooseMenuLine(state, lines)) lines[*choice - 1].action();
}

void removalofVornBackupEntries(RunState& state, const std::string& vornPath, const MenuSteps& steps) {
  const Generations& g = steps.generations;
  MenuDatabases databases(state, g);
  // A copy the run cannot use holds sessions nobody knows of, not none: its error stands.
  if (!databases.open(state.vorn, vornPath, InstallerDatabase::Vorn) && isUnsettled(state, FactSource::VornDb)) return;
  state.log.write(fillIn("\nOpened the database connection with path: %s", {vornPath}));
  if (!vornHasSessionsTable(state)) endWithNoSession(state);

  message(state, lookup(state, Msg::INFO_SEARCHING_PRODUCTS), true);
  const SessionList sessions = steps.getLS3_LS4ProductList(state);
  const std::size_t count = sessions.sessionIDList.size();
  if (count == 0) endWithNoSession(state);

  std::vector<MenuLine> lines;
  for (std::size_t index = 0; index < count; ++index) lines.push_back({sessions.ProductNameList[index], {}});
  lines.push_back(cleanAllLine(state, {}));
  const std::optional<int> choice = chooseMenuLine(state, lines);
  if (!choice) return;

  const bool cleanAll = *choice == static_cast<int>(lines.size());
  const std::size_t chosen = cleanAll ? 0 : static_cast<std::size_t>(*choice - 1);
  confirmSessionRemovalOrEnd(state, sessions, cleanAll ? std::nullopt : std::optional<std::size_t>(chosen));
  // Set before anything goes: a removal that fails part-way has changed vorn.db all the same,
  // and the copy taken before the menu, kept only with this set, is the way back.
  state.gProductDeleted = true;

  // vorn.db was copied before the menu: the sessions without a name go now, with the choice.
  removeOrphans(state, steps, sessions);
  if (cleanAll) {
    removeAllSessions(state, steps, sessions);
  } else {
    removeOneSession(state, g, sessions, chosen);
  }

  askAndRemovePlayerCodes(state, g);
  show(state, Msg::INFO_WAIT);
  // The repair ends the menu whatever it gives: what it could not do is logged where it failed.
  (void)steps.FolivantFixPermissionRegKeys(state);
}

void removalofLS5VornBackupEntries(RunState& state, const std::string& workflows, const MenuSteps& steps) {
  const Generations& g = steps.generations;
  MenuDatabases databases(state, g);
  databases.open(state.pdb, databaseFolder() + "\\pdb.db", InstallerDatabase::Pdb);
  databases.open(state.media, databaseFolder() + "\\Media_db.db", InstallerDatabase::Media);
  databases.openNewest();

  if (workflows == "RuzDB") {
    removeCredentialsFromMenu(state, g);
    return;
  }

  const bool skyvaultFamily = isSkyvaultFamily(workflows);
  const std::vector<MenuProduct> products = workflowProducts(state, steps, workflows);
  std::vector<MenuLine> lines;
  if (skyvaultFamily) {
    if (const std::optional<std::string> desktop = desktopLine(state, steps)) {
      lines.push_back({*desktop, desktopAction(state, steps, *desktop, [] {})});
    }
  }
  state.log.write("Listing products for cleanup:");
  for (const MenuProduct& product : products) {
    state.log.write(fillIn("%s. %s  %s", {std::to_string(lines.size() + 1), product.id, product.lineText}));
    lines.push_back(workflowProductLine(state, steps, product));
  }
  const bool leftovers = installerLeftoversExist(state);
  if (lines.empty() && !leftovers) {
    show(state, Msg::INFO_NO_SESSION);
    waitForEnter(state);
    return;
  }
  lines.push_back(cleanAllLine(state, [&] { cleanAllWorkflows(state, steps, workflows, products); }));

  const std::optional<int> choice = chooseMenuLine(state, lines, [&state](const MenuChoice& answer) {
    state.log.write(fillIn("response %s", {answer.entry}));
  });
  if (!choice) return;
  // Set before the choice runs (a declined confirmation counts too): a removal that fails
  // part-way has changed the databases all the same, and the copies taken before the menu,
  // kept only with this set, are the way back.
  state.gProductDeleted = true;
  lines[*choice - 1].action();
  closeMiddleDatabases(state);
}

void removalofAllEntries(RunState& state) { removalofAllEntries(state, realMenuSteps()); }

void removalofVornBackupEntries(RunState& state, const std::string& vornPath) {
  removalofVornBackupEntries(state, vornPath, realMenuSteps());
}

void removalofLS5VornBackupEntries(RunState& state, const std::string& workflows) {
  removalofLS5VornBackupEntries(state, workflows, realMenuSteps());
}

}  // namespace pellow
