/*
 * Tests for starting outside programs: reading the uninstall order from Brackle's output, running
 * commands with their output in the log, removing a product's registration through Morrel, running
 * system tools from the system folder, copying files, and loading libraries. The fixture writes
 * shell scripts at program paths, so each test can choose a tool's output and exit code. The image
 * journals every process start, so the tests can check which program really ran and with what
 * command line. A failure is either an error that also marks its fact source unsettled, or a
 * warning for input that is refused before anything starts.
 */
#include "wincleaner/Pellow/core/Processes.h"

#include <gtest/gtest.h>

#include "installdb/vorni/PdbInterface.h"
#include "platform/image/MachineConfig.h"
#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Libraries.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::kProgramFolder;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Brackle is always looked for here, in the program folder.
const std::string kBrackle = std::string(kProgramFolder) + "\\Brackle.exe";
const std::string kGuid = "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}";

class ProcessesTest : public pellow_testing::PellowFixture {
 protected:
  // A stand-in tool: prints `output` (printf format) and ends with `exitCode`.
  void scriptTool(const std::string& path, const std::string& output, int exitCode) {
    // printf reads `output` as a format, so the escapes \r, \n and \377 in the C++ text reach the
    // program's output as real bytes. Mode 0755 lets the image run the script.
    image.file(path, "#!/bin/sh\nprintf '" + output + "'\nexit " + std::to_string(exitCode) + "\n", 0755);
  }
  std::vector<std::string> entriesSince(size_t count) {
    const std::vector<std::string> entries = logEntries();
    // Returns only the log entries written after the first `count` entries.
    return {entries.begin() + static_cast<long>(count), entries.end()};
  }
};

// Only an exit code of 0 with well-formed lines is an order; anything else is no order at all
// (a partial one is never acted on), an error naming Brackle and the cause.
TEST_F(ProcessesTest, UninstallOrderIsReadOnlyFromWellFormedOutput) {
  const std::string cannotRead = "The uninstall order of {P1} cannot be read from " + kBrackle + ": ";
  const struct {
    const char* output;
    int exitCode;
    std::optional<Pairs> pairs;
    std::string lastEntry;
  } cases[] = {
      {"A,B\\r\\nC,D\\r\\n", 0, Pairs{{"A", "B"}, {"C", "D"}}, "C,D"},
      {" A , B \\r\\n", 0, Pairs{{"A ", " B"}}, "A , B"},
      {"  \\r\\n", 0, Pairs{}, "Executing command \"\"C:\\Users\\Admin\\AppData\\Local\\Temp\\KorvoCleaner\\Brackle.exe\" {P1}\""},
      {"A,B\\r\\nbroken\\r\\nC,D", 0, std::nullopt,
       cannotRead + "it wrote a line that is not an uninstall order line: 'broken'"},
      {"A,B\\r\\n,X\\r\\n", 0, std::nullopt, cannotRead + "it wrote a line that is not an uninstall order line: ',X'"},
      {"A,B\\r\\nX,\\r\\n", 0, std::nullopt, cannotRead + "it wrote a line that is not an uninstall order line: 'X,'"},
      {"A,B,C", 0, std::nullopt, cannotRead + "it wrote a line that is not an uninstall order line: 'A,B,C'"},
      {"A,B", 1, std::nullopt, cannotRead + "it exited with code 1"},
      {"", -1, std::nullopt, cannotRead + "it exited with code -1"},
      {"", 14, std::nullopt, cannotRead + "it exited with code 14"},
  };
  for (const auto& test : cases) {
    RunState run;
    ASSERT_EQ(startRun(run), 0);
    // A shell can exit only with codes 0 to 255, so -1 is written as 255. The test then expects
    // that exit to be reported as code -1.
    scriptTool(kBrackle, test.output, test.exitCode < 0 ? 256 + test.exitCode : test.exitCode);
    EXPECT_EQ(GetUninstallOrder(run, "{P1}"), test.pairs) << test.output;
    EXPECT_EQ(logEntries().back(), test.lastEntry) << test.output;
    // Brackle's fact source becomes unsettled, and the run records an error, exactly when no order
    // was returned.
    EXPECT_EQ(isUnsettled(run, FactSource::Brackle), !test.pairs) << test.output;
    EXPECT_EQ(run.log.errorEncountered(), !test.pairs) << test.output;
  }
  // The journal lists the program's path, then the command line with the quoted path and the id.
  EXPECT_EQ(journal("process").back(), kBrackle + " \"" + kBrackle + "\" {P1}");
}

TEST_F(ProcessesTest, UninstallOrderFromTheRealBrackle) {
  const std::string suite = "{5A5A5A5A-0000-0000-0000-000000000001}";
  const std::string payload = "{AAAAAAAA-0000-0000-0000-000000000001}";
  const std::string languagePack = "{CCCCCCCC-0000-0000-0000-000000000003}";
  // Points the image's shell folder entry at kCommonFiles and creates the vorn folder there, where
  // the real Brackle is expected to find its databases.
  image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
  image.folder(pellow_testing::kVornFolder);
  {
    testing_support::MediaFixture media(1, pellow_testing::kVornFolder, VorniFlavour::Windows);
    testing_support::PdbFixture pdb(1, pellow_testing::kVornFolder);
    media.suite(suite);
    for (const std::string& id : {payload, languagePack}) {
      media.payload(id);
      media.suitePayload(suite, id);
      pdb.payload(id);
    }
    // The language pack depends on the payload through the kind kDependencyLoadLangPack, which
    // makes the expected order list the language pack before the payload.
    pdb.dependency(languagePack, payload, kDependencyLoadLangPack);
  }
  installBuilt("Brackle.exe");
  EXPECT_EQ(GetUninstallOrder(state, suite), (std::optional<Pairs>{{{languagePack, payload}, {payload, payload}}}));
  EXPECT_EQ(logEntries().back(), payload + "," + payload);
  EXPECT_TRUE(state.log.warnSummaryList().empty());
}

TEST_F(ProcessesTest, UninstallOrderWithoutBrackleIsAnErrorAndABadIdAWarning) {
  // With no Brackle.exe yet, starting it fails with Windows error 2. That is logged as an error
  // and marks Brackle unsettled for the rest of the run.
  EXPECT_EQ(GetUninstallOrder(state, "{P1}"), std::nullopt);
  EXPECT_EQ(logEntries().back(),
            "The uninstall order of {P1} cannot be read from " + kBrackle + ": it cannot be started: Windows error 2");
  EXPECT_TRUE(isUnsettled(state, FactSource::Brackle));
  scriptTool(kBrackle, "A,B", 0);
  // An empty id and an id holding a quote are refused before anything starts, and each adds only a
  // warning.
  EXPECT_EQ(GetUninstallOrder(state, ""), std::nullopt);
  EXPECT_EQ(GetUninstallOrder(state, "{P1}\" /other"), std::nullopt);
  EXPECT_EQ(state.log.warnSummaryList().size(), 2u);
  // A Brackle that could not answer is not started again in the run.
  EXPECT_EQ(GetUninstallOrder(state, "{P2}"), std::nullopt);
  EXPECT_EQ(logEntries().back(), "The uninstall order of {P2} is not asked of " + kBrackle + " again in this run");
  EXPECT_TRUE(journal("process").empty());
  EXPECT_EQ(state.log.errorSummaryList().size(), 1u);
}

TEST_F(ProcessesTest, RunCmdPutsTheProgramsOutputIntoTheLogBetweenEntries) {
  // \377 is octal for the byte 0xFF, so the output also carries a byte that is not valid UTF-8.
  scriptTool(std::string(kProgramFolder) + "\\Tool.exe", "raw \\377 bytes\\n", 3);
  const size_t before = logBytes().size();
  RunCmd(state, "\"" + std::string(kProgramFolder) + "\\Tool.exe\" -uninstall");
  state.log.write("next");
  const std::string written = logBytes().substr(before);
  // The program's raw bytes follow the Executing command entry directly, and the next entry begins
  // after a CRLF.
  EXPECT_NE(written.find("] Executing command \"\"" + std::string(kProgramFolder) +
                         "\\Tool.exe\" -uninstall\"raw \xFF bytes\n\r\n["),
            std::string::npos)
      << written;
  // A program that cannot be started logs an entry with Windows error 2 in place of its output.
  RunCmd(state, "C:\\Nowhere\\Missing.exe /x");
  EXPECT_EQ(logEntries().back(), "Exception in running command C:\\Nowhere\\Missing.exe /x Windows error 2:");
}

TEST_F(ProcessesTest, MsiZapStartsTheRealMorrelFromTheProgramFolder) {
  installBuilt("Morrel.exe");
  winplat::InstalledProduct product;
  product.code = winplat::utf8ToWide(kGuid);
  ASSERT_EQ(winplat::registerProduct(product), 0);
  ASSERT_GE(winplat::msiQueryProductState(product.code), 0);
  // The current folder is set elsewhere first, so the check after MsiZap shows that MsiZap moved
  // it to the program folder.
  ASSERT_EQ(winplat::setCurrentDirectory(L"C:\\Windows"), 0);

  MsiZap(state, kGuid);
  // A product state of -1 after the run shows that Morrel really removed the registration.
  EXPECT_EQ(winplat::msiQueryProductState(product.code), -1);
  EXPECT_EQ(winplat::wideToUtf8(winplat::currentDirectory()), kProgramFolder);
  EXPECT_EQ(journal("process"),
            std::vector<std::string>{std::string(kProgramFolder) + "\\Morrel.exe Morrel.exe /z " + kGuid});
  EXPECT_NE(logBytes().find("] Executing command \"Morrel.exe /z " + kGuid + "\""), std::string::npos);

  // The empty code, the code one digit short, and the code with extra arguments are each refused
  // before any start, so the journal keeps its one entry.
  for (const std::string& code : {std::string(), std::string("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F9}"),
                                  std::string("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90} /x")}) {
    MsiZap(state, code);
    EXPECT_EQ(logEntries().back(), "Product code refused for removal of its registration: '" + code + "'");
  }
  EXPECT_EQ(journal("process").size(), 1u);
}

TEST_F(ProcessesTest, SystemCommandsStartByFullPathFromTheSystemFolder) {
  EXPECT_EQ(systemProgram(state, "taskkill.exe"), "C:\\Windows\\System32\\taskkill.exe");
  // A planted copy in the program's or the current folder is never what runs.
  scriptTool(std::string(kProgramFolder) + "\\taskkill.exe", "planted", 0);
  ASSERT_EQ(setWorkingFolder(state, kProgramFolder), 0);
  // The image is told that Korvo Desktop.exe is running, and reloading the machine config makes it
  // take effect.
  image.addConfig("processes", "running", "Korvo Desktop.exe");
  machine::reloadMachineConfig();
  EXPECT_TRUE(stopProcessByImage(state, "Korvo Desktop.exe"));
  EXPECT_EQ(journal("kill"), std::vector<std::string>{"Korvo Desktop.exe"});
  EXPECT_EQ(journal("process"),
            std::vector<std::string>{"C:\\Windows\\System32\\taskkill.exe taskkill /F /FI \"IMAGENAME eq Korvo "
                                     "Desktop.exe\""});
  const std::vector<std::string> entries = logEntries();
  EXPECT_EQ(entries[entries.size() - 2], "Executing command \"taskkill /F /FI \"IMAGENAME eq Korvo Desktop.exe\"\"");
  EXPECT_EQ(entries.back(), "SUCCESS: The process \"Korvo Desktop.exe\" has been terminated.");

  // The second argument, true, sends the text through cmd.exe /c, which is also taken from
  // System32.
  const Started interpreted = startProgram(state, "copy /Y \"C:\\Windows\\win.ini\" \"C:\\Windows\\Temp\"", true,
                                           Output::Capture);
  EXPECT_EQ(interpreted.status, 0);
  EXPECT_TRUE(journal("process").back().starts_with("C:\\Windows\\System32\\cmd.exe cmd.exe /c copy /Y "));
}

TEST_F(ProcessesTest, CopyGoesThroughTheFileApiWithTheInterpretersCommandText) {
  // The %TEMP% in the folder name is literal, so the copy must not expand it.
  image.file("C:\\Data\\%TEMP%\\pdb.db", "database");
  image.folder("C:\\Backup");
  std::string command;
  EXPECT_EQ(copyFileAsCommand(state, "C:\\Data\\%TEMP%\\pdb.db", "C:\\Backup\\pdb.db", &command), 0);
  EXPECT_EQ(command, "call copy /Y \"C:\\Data\\%TEMP%\\pdb.db\" \"C:\\Backup\\pdb.db\"");
  EXPECT_EQ(image.read("C:\\Backup\\pdb.db"), "database");
  // The command text is built only to be reported: the copy goes through the file API, and no
  // process is started.
  EXPECT_TRUE(journal("process").empty());
  // A missing source returns nonzero and leaves no file at the target.
  EXPECT_NE(copyFileAsCommand(state, "C:\\Data\\missing.db", "C:\\Backup\\missing.db", &command), 0);
  EXPECT_FALSE(image.exists("C:\\Backup\\missing.db"));
}

TEST_F(ProcessesTest, LibrariesLoadByFullPathOnly) {
  installBuilt("Tarnwick.dll");
  std::unique_ptr<LoadedLibrary> library;
  std::string error;
  ASSERT_TRUE(LoadedLibrary::load(std::string(kProgramFolder) + "\\Tarnwick.dll", &library, &error)) << error;
  EXPECT_NE(library->symbol("Korvo_Tarnwick_CleanHostFile"), nullptr);
  EXPECT_EQ(library->symbol("no_such_function"), nullptr);

  ASSERT_EQ(setWorkingFolder(state, kProgramFolder), 0);
  // A bare name is refused even when the working folder holds that file, and the output pointer is
  // reset to null.
  EXPECT_FALSE(LoadedLibrary::load("Tarnwick.dll", &library, &error));
  EXPECT_EQ(library, nullptr);
  EXPECT_FALSE(LoadedLibrary::load(std::string(kProgramFolder) + "\\Ashcombe.dll", &library, &error));
  EXPECT_FALSE(error.empty());

  // loadProgramLibrary finds the library by name in the program folder. On failure it returns null
  // and logs the message it was given as an error.
  EXPECT_NE(loadProgramLibrary(state, "Tarnwick.dll", "DLL Handle invalid"), nullptr);
  EXPECT_FALSE(state.log.errorEncountered());
  EXPECT_EQ(loadProgramLibrary(state, "Ashcombe.dll", "ZT DLL Handle invalid"), nullptr);
  EXPECT_EQ(state.log.errorSummaryList().size(), 1u);
  EXPECT_NE(state.log.errorSummaryList()[0].find("] ZT DLL Handle invalid"), std::string::npos);
}

}  // namespace
}  // namespace pellow
