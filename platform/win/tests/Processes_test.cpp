/*
 * Checks createProcess on a Windows image by copying a probe program into the image. The probe
 * reports its exe, current folder, command line and each split argument, and it exits or sleeps as
 * its arguments ask. The tests cover the program search order, refused starts, full 32-bit exit
 * codes, bounded waits and journal lines. They also cover the built-in taskkill and cmd. The
 * fixture reads the probe bytes for each test.
 */
#include "platform/win/Processes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/image/Journal.h"
#include "platform/image/MachineConfig.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/WinErrors.h"
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

std::string probeBytes() {
  std::ifstream in(PROCESS_PROBE, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ProcessesTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};
  // MACHINE_WINDOWS_CWD and MACHINE_EXE are held with no value for each test, so the search order
  // depends only on what a test sets itself.
  testing_support::ScopedEnvironment cwd{"MACHINE_WINDOWS_CWD", std::nullopt};
  testing_support::ScopedEnvironment exe{"MACHINE_EXE", std::nullopt};
  const std::string probe = probeBytes();

  // Runs a command line with its output on a pipe; returns the status of the start.
  int run(const std::wstring& line, std::unique_ptr<Process>* process, std::wstring folder = {}) {
    StartOptions options;
    options.commandLine = line;
    options.output = OutputTo::Pipe;
    options.currentDirectory = std::move(folder);
    // Output goes to a pipe so that output() can return everything the probe printed.
    const int status = createProcess(options, process);
    // The wait happens only after a successful start, so exitCode() and output() are final when
    // the caller checks them.
    if (status == ERROR_SUCCESS) {
      EXPECT_EQ((*process)->wait(INFINITE), WAIT_OBJECT_0);
    }
    // This is the status of the start, not the program's exit code.
    return status;
  }
};

TEST_F(ProcessesTest, StartsByFullPathWithSplitArgumentsAndAJournalLine) {
  image.file("C:\\Program Files\\Korvo\\Wendle.exe", probe, 0755);
  std::unique_ptr<Process> process;
  // The program is named without ".exe". The argument c\\\"d has three backslashes before a quote:
  // two of them become one backslash and the third escapes the quote, giving c\"d.
  const std::wstring line = L"\"C:\\Program Files\\Korvo\\Wendle\" /x \"a b\" c\\\\\\\"d exit=-4";
  ASSERT_EQ(run(line, &process, L"C:\\Users"), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), -4);
  // The reported exe has ".exe" appended, while the command line the probe sees is the one given,
  // unchanged.
  EXPECT_EQ(process->output(),
            "exe=C:\\Program Files\\Korvo\\Wendle.exe\ncwd=C:\\Users\ncmdline=\"C:\\Program Files\\Korvo\\Wendle\" /x "
            "\"a b\" c\\\\\\\"d exit=-4\narg=C:\\Program Files\\Korvo\\Wendle\narg=/x\narg=a b\narg=c\\\"d\narg=exit=-4\n");
  const std::vector<machine::JournalEntry> journal = machine::readJournal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].kind, "process");
  // The journal line is the resolved program path, a space, then the command line narrowed
  // character by character.
  EXPECT_EQ(journal[0].detail, "C:\\Program Files\\Korvo\\Wendle.exe " + std::string(line.begin(), line.end()));
}

TEST_F(ProcessesTest, ExitCodesSurviveTheEightBitStatus) {
  image.file("C:\\Tools\\p.exe", probe, 0755);
  struct Case {
    std::wstring argument;
    int32_t code;
  };
  // Negative codes and the fixed code for "kill" must come back whole, not cut to the low 8 bits.
  const Case cases[] = {{L"exit=0", 0}, {L"exit=-1", -1}, {L"exit=-4", -4}, {L"exit=127", 127},
                        {L"kill", static_cast<int32_t>(0xC0000009)}};
  for (const Case& c : cases) {
    std::unique_ptr<Process> process;
    ASSERT_EQ(run(L"C:\\Tools\\p.exe " + c.argument, &process), ERROR_SUCCESS);
    EXPECT_EQ(process->exitCode(), c.code) << c.argument;
  }
}

TEST_F(ProcessesTest, SearchOrderAndRefusals) {
  // C:\Program exists as a folder and C:\Program Files\a.exe exists too. So the refusal below can
  // only mean there was no retry with a longer prefix.
  image.file("C:\\Program\\keep", "").file("C:\\Program Files\\a.exe", probe, 0755);
  // The System32 copy of p.exe is stored under SysWOW64, where a 32-bit program is redirected.
  image.file("C:\\Work\\p.exe", probe, 0755).file("C:\\Windows\\SysWOW64\\p.exe", probe, 0755);
  image.file("C:\\Korvo\\p.exe", probe, 0755);
  // This file starts like an executable but is not a complete one.
  image.file("C:\\Work\\mz.exe", "MZ\x90\x00", 0755);
  std::unique_ptr<Process> process;
  // The current folder before System32.
  ASSERT_EQ(run(L"p exit=1", &process, L"C:\\Work"), ERROR_SUCCESS);
  EXPECT_EQ(process->program(), L"C:\\Work\\p.exe");
  // The starting program's folder before the current one.
  ::setenv("MACHINE_EXE", "C:\\Korvo\\Pellow.exe", 1);
  ASSERT_EQ(run(L"P.EXE", &process, L"C:\\Work"), ERROR_SUCCESS);
  // The case of the name is kept as typed; only the folder comes from MACHINE_EXE.
  EXPECT_EQ(process->program(), L"C:\\Korvo\\P.EXE");  // the name as given, found in that folder
  ::unsetenv("MACHINE_EXE");
  // System32, which a 32-bit program sees redirected.
  ASSERT_EQ(run(L"p", &process), ERROR_SUCCESS);
  // With no current folder, p.exe is found in System32 and reported under that name, not under
  // SysWOW64.
  EXPECT_EQ(process->program(), L"C:\\Windows\\System32\\p.exe");

  EXPECT_EQ(run(L"C:\\Work\\mz.exe", &process), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(run(L"nothing", &process), ERROR_FILE_NOT_FOUND);
  // No retry with longer prefixes of an unquoted path with blanks.
  EXPECT_EQ(run(L"C:\\Program Files\\a.exe", &process), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(run(L"", &process), ERROR_INVALID_PARAMETER);
  // A refused start leaves the out pointer null, even though earlier runs had filled it.
  EXPECT_EQ(process, nullptr);
}

// A pipe planted where a program or its output file is expected is refused at once.
TEST_F(ProcessesTest, APipeInPlaceOfTheProgramOrItsOutputFileIsRefusedWithoutWaiting) {
  image.file("C:\\Tools\\p.exe", probe, 0755).folder("C:\\Work");
  // FIFOs sit where the program and its output file are expected.
  ASSERT_EQ(::mkfifo(image.host("C:\\Work\\pipe.exe").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(image.host("C:\\Work\\output.txt").c_str(), 0666), 0);
  const auto start = [](const std::wstring& line, OutputTo output) {
    StartOptions options;
    options.commandLine = line;
    options.output = output;
    options.outputFile = L"C:\\Work\\output.txt";
    std::unique_ptr<Process> process;
    return createProcess(options, &process);
  };
  // inChild returns 0 only when the start is refused with ERROR_ACCESS_DENIED.
  EXPECT_EQ(inChild([&] { return start(L"C:\\Work\\pipe.exe", OutputTo::Pipe) == ERROR_ACCESS_DENIED ? 0 : 1; }, 5), 0);
  EXPECT_EQ(inChild([&] { return start(L"C:\\Tools\\p.exe", OutputTo::File) == ERROR_ACCESS_DENIED ? 0 : 1; }, 5), 0);
  // Refused starts write no journal line.
  EXPECT_TRUE(machine::readJournal().empty());
}

TEST_F(ProcessesTest, WaitIsBounded) {
  image.file("C:\\Tools\\p.exe", probe, 0755);
  StartOptions options;
  options.commandLine = L"C:\\Tools\\p.exe sleep=300";
  options.output = OutputTo::File;
  options.outputFile = L"C:\\Tools\\out.txt";
  std::unique_ptr<Process> process;
  ASSERT_EQ(createProcess(options, &process), ERROR_SUCCESS);
  // A 10 ms wait ends while the probe still sleeps, and the exit code reads STILL_ACTIVE until the
  // process ends.
  EXPECT_EQ(process->wait(10), WAIT_TIMEOUT);
  EXPECT_EQ(process->exitCode(), STILL_ACTIVE);
  EXPECT_EQ(process->wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(process->exitCode(), 0);
  // value_or turns a missing output file into an empty string, so the check fails instead of
  // throwing.
  EXPECT_NE(image.read("C:\\Tools\\out.txt").value_or("").find("arg=sleep=300\n"), std::string::npos);
}

TEST_F(ProcessesTest, TaskkillIsBuiltIn) {
  image.addConfig("processes", "running", "Pellow.exe, Other.exe");
  // The configuration must be reloaded after addConfig, or the built-in taskkill would not see the
  // running list.
  machine::reloadMachineConfig();
  std::unique_ptr<Process> process;
  // Image names match regardless of case.
  ASSERT_EQ(run(L"taskkill /f /im pellow.exe", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), 0);
  ASSERT_EQ(run(L"taskkill.exe /F /IM Gone.exe", &process), ERROR_SUCCESS);
  // A name that is not running ends the command with 128.
  EXPECT_EQ(process->exitCode(), 128);
  const std::vector<machine::JournalEntry> journal = machine::readJournal();
  // Each run adds its own process line and then a "kill" entry for the name it was given, even for
  // one that is not running.
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].detail, "C:\\Windows\\System32\\taskkill.exe taskkill /f /im pellow.exe");
  EXPECT_EQ(journal[1].kind, "kill");
  EXPECT_EQ(journal[1].detail, "pellow.exe");
  EXPECT_EQ(journal[3].detail, "Gone.exe");
}

// A process that refuses to end (access is denied) fails the command with its own code.
TEST_F(ProcessesTest, TaskkillFailsForAProcessThatRefusesToEnd) {
  image.addConfig("processes", "running", "Service.exe").addConfig("processes", "unstoppable", "Service.exe");
  machine::reloadMachineConfig();
  std::unique_ptr<Process> process;
  // The /FI form gives the image name inside a quoted filter.
  ASSERT_EQ(run(L"taskkill /F /FI \"IMAGENAME eq service.exe\"", &process), ERROR_SUCCESS);
  // The refusal fails the whole command with exit code 1 and a message in the output.
  EXPECT_EQ(process->exitCode(), 1);
  EXPECT_NE(process->output().find("could not be terminated"), std::string::npos) << process->output();
}

TEST_F(ProcessesTest, AScriptInTheImageRunsThroughItsInterpreter) {
  // The file starts with "#!", so it runs through the named interpreter with the given arguments,
  // and its exit code is passed on.
  image.file("C:\\Tools\\stub.exe", "#!/bin/sh\nprintf 'args:%s' \"$*\"\nexit 3\n", 0755);
  std::unique_ptr<Process> process;
  ASSERT_EQ(run(L"C:\\Tools\\stub.exe --silent", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->output(), "args:--silent");
  EXPECT_EQ(process->exitCode(), 3);
}

TEST_F(ProcessesTest, TaskkillTakesTheImageNameFilter) {
  image.addConfig("processes", "running", "Korvo Desktop.exe");
  machine::reloadMachineConfig();
  std::unique_ptr<Process> process;
  // The quoted filter keeps a name with a blank in it whole.
  ASSERT_EQ(run(L"taskkill /F /FI \"IMAGENAME eq Korvo Desktop.exe\"", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), 0);
  // A filter on anything but IMAGENAME kills nothing and exits with 1.
  ASSERT_EQ(run(L"taskkill /F /FI \"STATUS eq RUNNING\"", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), 1);
  std::vector<std::string> killed;
  for (const machine::JournalEntry& entry : machine::readJournal()) {
    if (entry.kind == "kill") killed.push_back(entry.detail);
  }
  EXPECT_EQ(killed, std::vector<std::string>{"Korvo Desktop.exe"});
}

TEST_F(ProcessesTest, CommandInterpreterCopiesAndRunsWithoutMetacharacters) {
  image.file("C:\\Data\\a.txt", "payload").file("C:\\Tools\\p.exe", probe, 0755).folder("C:\\Out");
  std::unique_ptr<Process> process;
  // The source is quoted and the destination is a folder, so the file keeps its name there.
  ASSERT_EQ(run(L"cmd /c copy /y \"C:\\Data\\a.txt\" C:\\Out", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), 0);
  EXPECT_EQ(image.read("C:\\Out\\a.txt"), "payload");
  // A full path to cmd.exe and an upper-case /C behave the same, and a missing source gives exit
  // code 1.
  ASSERT_EQ(run(L"C:\\Windows\\System32\\cmd.exe /C copy C:\\Data\\none.txt C:\\Out", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), 1);

  // "&" is not treated as a command separator: it reaches p.exe as a plain argument along with
  // "del" and "x". The probe's exit code -1 is passed through cmd.
  ASSERT_EQ(run(L"cmd /c C:\\Tools\\p.exe exit=-1 & del x", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), -1);
  EXPECT_NE(process->output().find("arg=&\narg=del\narg=x\n"), std::string::npos);
  // A program cmd cannot find makes it exit with 1, while the start itself still succeeds.
  ASSERT_EQ(run(L"cmd /c nowhere.exe", &process), ERROR_SUCCESS);
  EXPECT_EQ(process->exitCode(), 1);
}

}  // namespace
}  // namespace winplat
