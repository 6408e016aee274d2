/*
 * Checks parseMachineConfig and the cached machine configuration of the current image. Direct
 * parses go through the local parse helper under one fixed file name, so every expected error
 * begins with that name and a line number. The later tests build an image with ImageBuilder, then
 * change, delete or replace its .machine/machine.conf on the host. They call reloadMachineConfig
 * before reading machineConfig again, because the value is expected to stay cached until then.
 * Unusable files are checked for the defaults they fall back to, for a single stderr report, and
 * for requireImage refusing to go on.
 */
#include "platform/image/MachineConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <fstream>

#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

// Every error message starts with this path, then ":" and the line number, as in
// "/img/.machine/machine.conf:2: ...", so the expected strings below are built from it.
std::optional<machine::MachineConfig> parse(std::string_view text, std::string* error) {
  return machine::parseMachineConfig(text, "/img/.machine/machine.conf", error);
}

TEST(MachineConfig, EverySectionIsRead) {
  // One text covers each section kind and the parser's tolerances: a comment line, a capitalised
  // section and key name, a CRLF line end, spaces around a key, an empty value, a comma list with
  // blank items, a repeated key that adds to a list, and escape sequences in a scripted process's
  // stdout.
  const char* text =
      "# the test machine\n"
      "[Machine]\n"
      "OS = Windows\n"
      "os_version = 6.1.7601\n"
      "64bit = 0\n"
      "console_user = alice\n"
      "euid = 501\n"
      "ansi_codepage = 1251\r\n"
      "oem_codepage = 866\n"
      "\n"
      "[user alice]\n"
      "uid = 501\n"
      "gid = 20\n"
      "home = C:\\Users\\alice\n"
      "[user bob]\n"
      "  uid=502  \n"
      "gid = 20\n"
      "[user root]\n"
      "uid = 0\n"
      "gid = 1\n"
      "[environment]\n"
      "ProgramFiles = C:\\Program Files\n"
      "EMPTY =\n"
      "[shell_folders]\n"
      "CommonAppData = C:\\ProgramData\n"
      "[processes]\n"
      "running = Skyvault.exe, Node.exe ,\n"
      "running = Helper.exe\n"
      "[locked_files]\n"
      "path = C:\\Program Files\\Korvo\\a.dll\n"
      "path = C:\\Program Files\\Korvo\\b.dll\n"
      "[volumes]\n"
      "/Volumes/Korvo = Korvo Installer\n"
      "[scripted_process /usr/bin/imagetool]\n"
      "exit = 1\n"
      "stdout = line one\\nline\\ttwo\\\\\n";
  std::string error;
  const std::optional<machine::MachineConfig> config = parse(text, &error);
  // ASSERT rather than EXPECT, because every later check dereferences config and would crash on an
  // empty optional.
  ASSERT_TRUE(config) << error;
  // The file says "Windows" and the result is "windows", so the os value is matched without regard
  // to case and stored in lower case.
  EXPECT_EQ(config->os, "windows");
  EXPECT_EQ(config->osVersion, "6.1.7601");
  EXPECT_FALSE(config->is64Bit);
  EXPECT_EQ(config->consoleUser.value_or(""), "alice");
  EXPECT_EQ(config->startingEuid, 501u);
  EXPECT_EQ(config->ansiCodePage, 1251);
  EXPECT_EQ(config->oemCodePage, 866);
  // The uid-0 user was written last but sits at index 0, so users are not kept in file order, and
  // its gid of 1 shows the file's root section replaces the default root user instead of adding a
  // second one.
  ASSERT_EQ(config->users.size(), 3u);
  EXPECT_EQ(config->users[0].name, "root");
  EXPECT_EQ(config->users[0].gid, 1u);
  EXPECT_EQ(config->userByName("alice")->home.value_or(""), "C:\\Users\\alice");
  EXPECT_EQ(config->userById(502)->name, "bob");
  // The uid-502 section has no home key, so home stays empty rather than taking a default.
  EXPECT_FALSE(config->userById(502)->home);
  // A uid with no user section gives nullptr, not an error or an exception.
  EXPECT_EQ(config->userById(503), nullptr);
  EXPECT_EQ(config->environment.at("ProgramFiles"), "C:\\Program Files");
  EXPECT_EQ(config->environment.at("EMPTY"), "");
  EXPECT_EQ(config->shellFolders.at("CommonAppData"), "C:\\ProgramData");
  // The blank item after the trailing comma is dropped, the spaces around "Node.exe" are trimmed,
  // and the second running line adds to the first instead of replacing it.
  EXPECT_EQ(config->runningProcesses, (std::vector<std::string>{"Skyvault.exe", "Node.exe", "Helper.exe"}));
  EXPECT_EQ(config->lockedFiles.size(), 2u);
  EXPECT_EQ(config->volumes.at("/Volumes/Korvo"), "Korvo Installer");
  EXPECT_EQ(config->scriptedProcesses.at("/usr/bin/imagetool").exitStatus, 1);
  // Backslash-n, backslash-t and a doubled backslash in the file become a newline, a tab and one
  // backslash in the stored output.
  EXPECT_EQ(config->scriptedProcesses.at("/usr/bin/imagetool").standardOutput, "line one\nline\ttwo\\");
}

TEST(MachineConfig, WindowsProgramKeys) {
  std::string error;
  const auto defaults = parse("", &error);
  ASSERT_TRUE(defaults) << error;
  // An empty file gives 0 here, 32 process bits and session 1; the second parse shows that each of
  // these keys can be overridden.
  EXPECT_EQ(defaults->consoleCodePage, 0);  // the OEM page
  EXPECT_EQ(defaults->processBits, 32);
  EXPECT_EQ(defaults->sessionId, 1);
  const auto config = parse("[machine]\nconsole_codepage = 65001\nprocess_bits = 64\nsession_id = 3\n", &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->consoleCodePage, 65001);
  EXPECT_EQ(config->processBits, 64);
  EXPECT_EQ(config->sessionId, 3);
  EXPECT_FALSE(parse("[machine]\nprocess_bits = 48\n", &error));
  EXPECT_EQ(error, "/img/.machine/machine.conf:2: process_bits: expected 32 or 64");
}

// With no text at all, the defaults describe a 64-bit macOS machine with no console user,
// effective uid 0 and a single user whose home is /var/root.
TEST(MachineConfig, EmptyTextGivesTheDefaults) {
  std::string error;
  const std::optional<machine::MachineConfig> config = parse("", &error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->os, "macos");
  EXPECT_EQ(config->osVersion, "10.15.7");
  EXPECT_TRUE(config->is64Bit);
  EXPECT_FALSE(config->consoleUser);
  EXPECT_EQ(config->startingEuid, 0u);
  ASSERT_EQ(config->users.size(), 1u);
  EXPECT_EQ(config->users[0].home.value_or(""), "/var/root");
  // Choosing windows without os_version gives another default version, so the default version
  // depends on the os chosen.
  EXPECT_EQ(parse("[machine]\nos = windows\n", &error)->osVersion, "10.0.19045");
}

TEST(MachineConfig, MalformedLinesNameFileLineAndKey) {
  const std::string file = "/img/.machine/machine.conf:";
  // Each expected error has the form file:line: subject: reason. The subject is the key when one
  // can be read, otherwise the whole line or section header. A missing uid or gid is reported at
  // the line of its section header, even when the gap only shows once the section has ended.
  const std::pair<const char*, std::string> cases[] = {
      {"[machine]\n64bit = maybe\n", file + "2: 64bit: expected 0 or 1"},
      {"[machine]\nos = beos\n", file + "2: os: expected macos or windows"},
      {"[machine]\n\neuid = -1\n", file + "3: euid: expected a user id"},
      {"[machine]\nansi_codepage = 12x\n", file + "2: ansi_codepage: expected a code page number"},
      {"[machine]\ncolour = blue\n", file + "2: colour: unknown key"},
      {"[machine]\njust words\n", file + "2: just words: expected \"key = value\""},
      {"[machine]\n = value\n", file + "2: = value: empty key"},
      {"os = macos\n", file + "1: os: key outside a section"},
      {"[machine\n", file + "1: [machine: section header without \"]\""},
      {"[printers]\n", file + "1: [printers]: unknown section"},
      {"[user]\n", file + "1: [user]: section needs a name"},
      {"[machine extra]\n", file + "1: [machine extra]: section takes no name"},
      {"[user alice]\nuid = 501\n[environment]\n", file + "1: gid: missing in [user alice]"},
      {"[user alice]\ngid = 20\n", file + "1: uid: missing in [user alice]"},
      {"[user alice]\nuid = alice\n", file + "2: uid: expected a user id"},
      {"[user alice]\nuid = 1\ngid = 1\nhome = Users/alice\n",
       file + "4: home: relative machine path (a machine path starts with \"/\" or a drive such as \"C:\\\")"},
      {"[user alice]\nuid = 1\ngid = 1\n[user alice]\n", file + "4: [user alice]: user defined twice"},
      {"[user alice]\nuid = 1\ngid = 1\nshell = /bin/sh\n", file + "4: shell: unknown key"},
      {"[machine]\nconsole_user = carol\n", file + "2: console_user: no [user carol] section"},
      {"[processes]\nstopped = x\n", file + "2: stopped: unknown key"},
      {"[locked_files]\npath = a.dll\n", file + "2: path: relative machine path (a machine path starts with \"/\" or a drive such as \"C:\\\")"},
      {"[scripted_process /bin/x]\nexit = one\n", file + "2: exit: expected an exit status"},
  };
  for (const auto& [text, expected] : cases) {
    // Prints the failing input text, so one failing case among the many can be told apart.
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(parse(text, &error));
    EXPECT_EQ(error, expected);
  }
}

TEST(MachineConfig, ImageWithoutMachineConfGivesTheDefaults) {
  // The builder writes a configuration with one extra user as the console user; deleting the file
  // and reloading must return to the defaults rather than fail.
  ImageBuilder image;
  image.addUser("alice", 501, 20).setConsoleUser("alice");
  EXPECT_EQ(machine::machineConfig().consoleUser.value_or(""), "alice");
  ASSERT_EQ(::unlink((image.root() + "/.machine/machine.conf").c_str()), 0);
  machine::reloadMachineConfig();
  EXPECT_FALSE(machine::machineConfig().consoleUser);
  EXPECT_TRUE(machine::machineConfig().is64Bit);
  EXPECT_EQ(machine::machineConfig().users.size(), 1u);
}

TEST(MachineConfig, MalformedFileIsReportedOnceAndTheDefaultsUsed) {
  ImageBuilder image;
  // The console user names a user that has no section, so the whole file is rejected: is64Bit goes
  // back to the default true even though the file set 64bit = 0.
  image.setConfig("machine", "64bit", "0");
  EXPECT_FALSE(machine::machineConfig().is64Bit);
  std::ofstream(image.root() + "/.machine/machine.conf") << "[machine]\n64bit = 0\nconsole_user = ghost\n";
  machine::reloadMachineConfig();
  ::testing::internal::CaptureStderr();
  // Stderr is captured only after the reload, so the notice comes from the first machineConfig
  // call; the second call adds nothing, which shows the notice is printed once.
  EXPECT_TRUE(machine::machineConfig().is64Bit);
  EXPECT_FALSE(machine::machineConfig().consoleUser);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "machine image: " + image.root() +
                "/.machine/machine.conf:3: console_user: no [user ghost] section; using the defaults\n");
}

// A configuration that cannot be used leaves the machine unknown: entry points refuse. A FIFO
// in its place must not hold the reader.
TEST(MachineConfig, UnusableFileMakesEntryPointsRefuse) {
  // plant puts something unusable at the path of machine.conf; reason is the text that follows the
  // file name in the stored error and in both stderr lines.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string reason;  // after "<file>"
  };
  const Case cases[] = {
      {"malformed", [](const std::string& conf) { std::ofstream(conf) << "[machine]\n64bit = maybe\n"; },
       ":2: 64bit: expected 0 or 1"},
      {"fifo", [](const std::string& conf) { ASSERT_EQ(::mkfifo(conf.c_str(), 0644), 0); }, ": not a regular file"},
      {"folder", [](const std::string& conf) { ASSERT_EQ(::mkdir(conf.c_str(), 0755), 0); }, ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder image;
    const std::string conf = image.root() + "/.machine/machine.conf";
    // The builder's valid file is removed first, so that mkfifo and mkdir can create their node
    // under the same name.
    ASSERT_EQ(::unlink(conf.c_str()), 0);
    c.plant(conf);
    machine::reloadMachineConfig();
    ::testing::internal::CaptureStderr();
    // A FIFO is refused as "not a regular file" rather than opened, so the load returns and
    // requireImage can answer.
    EXPECT_FALSE(machine::requireImage("Tarnwick", machine::Os::MacOS));
    // machineConfigError keeps the bare reason, without the "; using the defaults" suffix that the
    // stderr notice adds.
    EXPECT_EQ(machine::machineConfigError(), conf + c.reason);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "machine image: " + conf + c.reason + "; using the defaults\n" +
              "Tarnwick: " + conf + c.reason + "; refusing to touch this machine\n");
  }
  // Building a well-formed image is enough to clear the stored error and let requireImage pass,
  // with no explicit reload.
  ImageBuilder wellFormed;
  EXPECT_EQ(machine::machineConfigError(), "");
  EXPECT_TRUE(machine::requireImage("Tarnwick", machine::Os::MacOS));
}

TEST(MachineConfig, CachedUntilReloadedOrTheImageChanges) {
  ImageBuilder mac;
  // This reference is taken before any reload; the check further down shows that a reload must not
  // free or change the config it refers to.
  const machine::MachineConfig& before = machine::machineConfig();
  std::ofstream(mac.root() + "/.machine/machine.conf") << "[machine]\nos_version = 11.2\n";
  // Writing the file alone changes nothing that has been read, because the earlier load is cached.
  EXPECT_EQ(machine::machineConfig().osVersion, "10.15.7");
  machine::reloadMachineConfig();
  EXPECT_EQ(machine::machineConfig().osVersion, "11.2");
  EXPECT_EQ(before.osVersion, "10.15.7") << "a reference taken earlier stays valid";
  {
    // A new image switches the config without a reload; once this inner builder is destroyed, the
    // outer image's reloaded config is seen again.
    ImageBuilder windows(ImageBuilder::Os::Windows);
    EXPECT_EQ(machine::machineConfig().os, "windows");
  }
  EXPECT_EQ(machine::machineConfig().osVersion, "11.2");
}

}  // namespace
