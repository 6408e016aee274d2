/*
 * RecordingGenerations::bind turns the recorder's members into a pellow::Generations whose action
 * steps append a call string. FrontFixture runs pellow::run in-process against the scripted
 * console and reads back the run's own log entries. The bound steps capture the recorder by
 * pointer, so a Generations from bind is valid only while that recorder lives; run binds a fresh
 * one for each call, so member changes made between runs take effect. placeDatabases writes small
 * SQLite files the program can open.
 */
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "installdb/vorni/VorniTablesRead.h"
#include "wincleaner/Pellow/front/App.h"

namespace front_testing {

using pellow::ListedProduct;
using pellow::RunState;

pellow::Generations RecordingGenerations::bind() {
  // The call is recorded before the throw, so a failing step still appears in calls. failIn
  // matches by prefix: "RemoveLS5SessionFromDB" matches "RemoveLS5SessionFromDB({...})".
  const auto record = [this](const std::string& call) {
    calls.push_back(call);
    if (!failIn.empty() && call.starts_with(failIn)) throw std::runtime_error("failure in " + failIn);
  };
  // A menu records its call first and then runs menuAction on the run's state.
  const auto menu = [this, record](RunState& state, const std::string& call) {
    record(call);
    if (menuAction) menuAction(state);
  };
  pellow::Generations g;
  g.openNuvDb = [](RunState&) {};
  g.closeNuvDb = [](RunState&) {};
  g.silentRemoveAllLS3_LS4 = [record](RunState&) { record("silentRemoveAllLS3_LS4"); };
  g.deleteOrphanEntries = [record](RunState&) {
    record("deleteOrphanEntries");
    return true;
  };
  // Removal steps record the call either way and report failure for any session, id or code listed
  // in notRemoved.
  g.RemoveSessionFromVorn = [this, record](RunState&, const std::string& session, const std::string& driver) {
    record("RemoveSessionFromVorn(" + session + ", " + driver + ")");
    return !notRemoved.contains(session);
  };
  // "2.1" gives LS4; "1.5" or an empty version gives LS3.
  g.getSuite = [](const std::string& setupVersion) { return setupVersion.starts_with("2.") ? "LS4" : "LS3"; };
  // operator[] adds an empty list for a band not set, so an unknown band lists no products.
  g.getProductList = [this](RunState&, const std::string& band) { return bands[band]; };
  g.RemoveLS5SessionFromDB = [this, record](RunState&, const std::string& id) {
    record("RemoveLS5SessionFromDB(" + id + ")");
    return !notRemoved.contains(id);
  };
  g.silentRemoveAllLS5 = [record](RunState&, const std::string& text) { record("silentRemoveAllLS5(" + text + ")"); };
  g.getProductListZT = [this](RunState&, const std::string& band) {
    return band == "SV15" ? newest : std::vector<ListedProduct>{};
  };
  g.isZTProductInstalled = [this](RunState&, const std::string& code) { return newestInstalled.contains(code); };
  g.RemoveZTSessionFromDB = [this, record](RunState&, const std::string& code, const std::string& text) {
    record("RemoveZTSessionFromDB(" + code + ", " + text + ")");
    return !notRemoved.contains(code);
  };
  g.silentRemoveAllZT = [record](RunState&, const std::string& text) { record("silentRemoveAllZT(" + text + ")"); };
  g.kvqInstalled = [this](RunState&) { return kvq; };
  g.yavInstalled = [this](RunState&) { return yav; };
  g.ruzInstalled = [this](RunState&) { return ruz; };
  g.removeKvq = [record](RunState&) {
    record("removeKvq");
    return true;
  };
  g.removeYAVFiles = [record](RunState&) {
    record("removeYAVFiles");
    return true;
  };
  g.removeRuz = [record](RunState&) {
    record("removeRuz");
    return true;
  };
  g.removeQPCodes = [record](RunState&, bool consoleToo) {
    record(std::string("removeQPCodes(") + (consoleToo ? "console" : "silent") + ")");
  };
  g.RemoveMergeModules = [record](RunState& state) { record("RemoveMergeModules(" + state.mergeModuleMediaFolder + ")"); };
  g.removalofAllEntries = [menu](RunState& state) { menu(state, "removalofAllEntries"); };
  g.removalofVornBackupEntries = [menu](RunState& state, const std::string& path) {
    menu(state, "removalofVornBackupEntries(" + path + ")");
  };
  g.removalofLS5VornBackupEntries = [menu](RunState& state, const std::string& workflows) {
    menu(state, "removalofLS5VornBackupEntries(" + workflows + ")");
  };
  return g;
}

FrontFixture::FrontFixture() {
  // Closing the fixture's log session makes each run's session start after it in the log file.
  state.log.closeLog();
  image.file(std::string(pellow_testing::kProgramFolder) + "\\en_US.txt",
             "\xEF\xBB\xBFThe licence, in English.\r\nSecond line.\r\n");
  image.file(std::string(pellow_testing::kProgramFolder) + "\\ja_JP.txt", "日本語の使用許諾。\r\n");
  // A console that can show the Japanese texts as they are.
  screen.outputPage = 65001;
}

RunResult FrontFixture::run(const std::vector<std::string>& arguments, const std::vector<std::string>& input) {
  screen.lines.assign(input.begin(), input.end());
  screen.output.clear();
  screen.clearMarker = "<clear>";
  std::vector<std::string> all{kProgram};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const pellow::Generations bound = generations.bind();
  RunResult result;
  // pellow::run owns the console it is given; ForwardingConsole passes everything to screen, which
  // outlives the run, so the output can be read here.
  result.code = pellow::run(all, std::make_unique<ForwardingConsole>(screen), bound);
  result.output = screen.output;
  result.entries = lastSessionEntries();
  return result;
}

std::vector<std::string> FrontFixture::lastSessionEntries() const {
  const std::vector<std::string> entries = logEntries();
  // Searching from the end finds the latest banner, so only the last run's entries are returned.
  const auto start = std::find(entries.rbegin(), entries.rend(),
                               "*=*=*=*=*=*=*=*=* :: Start Session :: *=*=*=*=*=*=*=*=*=*");
  if (start == entries.rend()) return {};
  // The banner is followed by its line of dashes.
  const auto first = start.base() + 1;
  return first <= entries.end() ? std::vector<std::string>(first, entries.end()) : std::vector<std::string>{};
}

void FrontFixture::placeDatabases() {
  // Each with the (empty) tables the program reads from it, so that it opens as usable.
  const std::pair<const char*, std::span<const std::string_view>> databases[] = {
      {"pdb.db", kPdbTablesRead},
      {"Media_db.db", kMdbTablesRead},
      {"vorn.db", kVornTablesRead},
      {"ztnuv.db", {}},
  };
  for (const auto& [name, tables] : databases) {
    const std::string path = std::string(pellow_testing::kVornFolder) + "\\" + name;
    image.folder(pellow_testing::kVornFolder);
    // Removing any earlier file makes each database fresh.
    std::filesystem::remove(image.host(path));
    sqlite3* database = nullptr;
    const int opened = sqlite3_open(image.host(path).c_str(), &database);
    // Each file gets a placeholder row holding its own name plus one empty table per table name
    // the program reads; ztnuv.db gets only the placeholder.
    std::string statements =
        std::string("CREATE TABLE placeholder (name TEXT); INSERT INTO placeholder VALUES ('") + name + "');";
    for (const std::string_view table : tables) statements += "CREATE TABLE " + std::string(table) + " (x);";
    const int written = sqlite3_exec(database, statements.c_str(), nullptr, nullptr, nullptr);
    // The handle is closed before the check, so it is closed on failure too.
    sqlite3_close(database);
    if (opened != SQLITE_OK || written != SQLITE_OK) throw std::runtime_error("cannot write the database " + path);
  }
}

bool hasEntry(const std::vector<std::string>& entries, const std::string& text) {
  return std::find(entries.begin(), entries.end(), text) != entries.end();
}

}  // namespace front_testing
