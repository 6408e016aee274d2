/*
 * Sets up a Windows image and a run state for the cleaner's unit tests. The constructor writes the
 * environment, the shell folders and the clock into the image, creates the standard folders, and
 * then reloads the machine config and the environment values so that later reads see them. After
 * that it builds the run state: a ScriptedConsole, the script folder, the language and the folder
 * values, with the log opened at kLogPath. logEntries parses the log bytes back into entry texts,
 * and startBanner and endBanner build the exact bytes a session writes, so a test can compare
 * whole spans of the log.
 */
#include "wincleaner/Pellow/testing/PellowFixture.h"

#include <memory>
#include <unistd.h>

#include "platform/image/MachineConfig.h"
#include "platform/win/Environment.h"
#include "testing/JournalEntries.h"
#include "testing/ProcessRunner.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/FolderTokens.h"

namespace pellow_testing {

// Each scripted line is moved out and popped, so it is served once and in order; once the deque is
// empty every call returns nullopt.
std::optional<std::string> ScriptedConsole::readLine() {
  if (lines.empty()) return std::nullopt;
  std::string line = std::move(lines.front());
  lines.pop_front();
  return line;
}

int ScriptedConsole::write(std::string_view bytes) {
  if (failing != 0) return failing;
  output.append(bytes);
  return 0;
}

// Each successful clear bumps the counter and appends clearMarker. With the default empty marker,
// output stays unchanged and only `clears` records the clear.
int ScriptedConsole::clear() {
  if (failing != 0) return failing;
  ++clears;
  output += clearMarker;
  return 0;
}

PellowFixture::PellowFixture() {
  const std::pair<const char*, const char*> environment[] = {
      {"TEMP", kTemp},
      {"ProgramFiles", kProgramFiles},
      {"ProgramFiles(x86)", kProgramFiles},
      {"CommonProgramFiles", kCommonFiles},
      {"APPDATA", kAppData},
      {"LOCALAPPDATA", kLocalAppData},
      {"ComSpec", kComSpec},
      {"ALLUSERSPROFILE", kAllUsersProfile},
      {"PUBLIC", kPublic},
      {"WINDIR", kWindows},
      {"USERDOMAIN", kUserDomain},
      {"USERNAME", kUserName},
      {"USERPROFILE", kUserProfile},
  };
  // Both ProgramFiles and ProgramFiles(x86) get the same x86 folder.
  for (const auto& [name, value] : environment) image.setConfig("environment", name, value);
  image.setConfig("shell_folders", "csidl_23", kStartMenuPrograms);
  // The common program-files folder as the machine names it: where the installer databases
  // lie for the data store, Brackle and Ashcombe alike.
  image.setConfig("shell_folders", "csidl_43", kCommonFiles);
  // Shell folders 43 and 44 are both pointed at the same common-files folder.
  image.setConfig("shell_folders", "csidl_44", kCommonFiles);
  image.setFixedClock(kFixedTime);
  // folder() returns the builder, so the calls chain. The program folder lies inside kTemp, and
  // both are created here.
  image.folder(kTemp).folder(kAppData).folder(kLocalAppData).folder(kProgramFolder);
  image.folder(kStartMenuPrograms).folder(std::string(kPublic) + "\\Documents");
  // Config set on the image is only seen after this reload. Fixtures that add a shell folder later
  // (csidl_37) therefore reload again.
  machine::reloadMachineConfig();
  winplat::resetEnvironmentValues();

  // The raw pointer is taken before ownership moves into state.console. It stays valid for as long
  // as state keeps that console.
  auto scripted = std::make_unique<ScriptedConsole>();
  console = scripted.get();
  state.console = std::move(scripted);
  state.gScriptdir = kProgramFolder;
  state.gLanguage = "e";
  state.inputDecodingCodePage = 437;
  // Computed last, after the script folder, language and code page are set, because it reads the
  // whole state.
  state.folders = pellow::computeFolderValues(state);
  // A failed open only marks the test failed; construction still finishes.
  EXPECT_EQ(state.log.open(kLogPath), 0);
}

PellowFixture::~PellowFixture() = default;

void PellowFixture::installBuilt(const std::string& name) {
  const std::string built = std::string(KORVO_WINDOWS_DIR) + "/" + name;
  // On failure the ASSERT returns from this function, so nothing is copied for a tool that was
  // never built.
  ASSERT_EQ(::access(built.c_str(), R_OK), 0) << "not built: " << name;
  image.copyOf(std::string(kProgramFolder) + "\\" + name, built, 0755);
}

std::string PellowFixture::logBytes() const { return image.read(kLogPath).value_or(""); }

// Any text before the first "\r\n[" is skipped. For example, "\r\n[T] a\r\n[T] b" gives at=0,
// textStart=4 and next=7, so the first entry is substr(6, 7-4-2) = "a". The second pass gives "b"
// to the end of the bytes.
std::vector<std::string> PellowFixture::logEntries() const {
  const std::string bytes = logBytes();
  std::vector<std::string> entries;
  std::string::size_type at = bytes.find("\r\n[");
  while (at != std::string::npos) {
    const std::string::size_type textStart = bytes.find("] ", at);
    // The search starts at at+3 so that it passes this entry's own "\r\n[".
    const std::string::size_type next = bytes.find("\r\n[", at + 3);
    if (textStart == std::string::npos) break;
    entries.push_back(bytes.substr(textStart + 2, next == std::string::npos ? std::string::npos : next - textStart - 2));
    at = next;
  }
  return entries;
}

std::vector<std::string> PellowFixture::journal(std::string_view kind) const {
  return testing_support::journalDetails(kind);
}

void PellowFixture::script(std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) console->lines.push_back(line);
}

// Copies the folder values from the fixture's state and sets no console. Opening the same log path
// appends this run's entries to the file the fixture's state writes.
int PellowFixture::startRun(pellow::RunState& run) const {
  run.gScriptdir = kProgramFolder;
  run.folders = state.folders;
  return run.log.open(kLogPath);
}

namespace {
const std::string kDashes(57, '-');
// Produces the "\r\n[time] text" framing that logEntries splits on.
std::string entry(std::string_view time, std::string_view text) {
  return "\r\n[" + std::string(time) + "] " + std::string(text);
}
}  // namespace

// Three entries, a line of dashes on each side of the start line, all stamped with the same time.
std::string startBanner(std::string_view time) {
  return entry(time, kDashes) +
         entry(time, "*=*=*=*=*=*=*=*=* :: Start Session :: *=*=*=*=*=*=*=*=*=*") +
         entry(time, kDashes);
}

std::string endBanner(std::string_view time) {
  return entry(time, kDashes) +
         entry(time, "*=*=*=*=*=*=*=*=* :: End Session :: *=*=*=*=*=*=*=*=*=*=*") +
         entry(time, kDashes);
}

}  // namespace pellow_testing
