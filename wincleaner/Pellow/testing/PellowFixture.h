// Test support for the console cleaner: a 64-bit Windows image with the environment and the
// common program-files shell folders the program reads, a program folder into which a test
// copies the built tools and libraries, a run state with the folder values computed and the
// log open in TEMP, a scripted console and a fixed clock (Thu Dec 03 16:37:42 2026).
//
// Not thread-safe; one fixture per test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/ImageBuilder.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow_testing {

inline constexpr const char* kUserProfile = "C:\\Users\\Admin";
inline constexpr const char* kTemp = "C:\\Users\\Admin\\AppData\\Local\\Temp";
inline constexpr const char* kAppData = "C:\\Users\\Admin\\AppData\\Roaming";
inline constexpr const char* kLocalAppData = "C:\\Users\\Admin\\AppData\\Local";
inline constexpr const char* kProgramFiles = "C:\\Program Files (x86)";
inline constexpr const char* kCommonFiles = "C:\\Program Files (x86)\\Common Files";
inline constexpr const char* kAllUsersProfile = "C:\\ProgramData";
inline constexpr const char* kPublic = "C:\\Users\\Public";
inline constexpr const char* kWindows = "C:\\Windows";
inline constexpr const char* kComSpec = "C:\\Windows\\system32\\cmd.exe";
inline constexpr const char* kStartMenuPrograms = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
inline constexpr const char* kUserDomain = "WORKGROUP";
inline constexpr const char* kUserName = "Admin";
// Where the launcher unpacked the program.
inline constexpr const char* kProgramFolder = "C:\\Users\\Admin\\AppData\\Local\\Temp\\KorvoCleaner";
inline constexpr const char* kLogPath = "C:\\Users\\Admin\\AppData\\Local\\Temp\\Korvo Skyvault Cleaner Tool.log";
inline constexpr const char* kVornFolder = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn";
inline constexpr const char* kFixedTime = "2026-12-03T16:37:42";
inline constexpr const char* kFixedLogTime = "Thu Dec 03 16:37:42 2026";

// Lines in (bytes of the input code page), bytes out; code pages as a test sets them.
class ScriptedConsole : public pellow::Console {
 public:
  std::optional<std::string> readLine() override;
  // Appends to `output`; with `failing` set, shows nothing and returns that status instead.
  int write(std::string_view bytes) override;
  int clear() override;
  unsigned inputCodePage() const override { return inputPage; }
  unsigned outputCodePage() const override { return outputPage; }
  unsigned ansiCodePage() const override { return ansiPage; }

  std::deque<std::string> lines;
  std::string output;
  int clears = 0;
  // The text written at each clear(), so that a test can split the screens.
  std::string clearMarker;
  unsigned inputPage = 437;
  unsigned outputPage = 437;
  unsigned ansiPage = 1252;
  // A Windows status that every write and clear fails with (0: none fails).
  int failing = 0;
};

class PellowFixture : public ::testing::Test {
 protected:
  PellowFixture();
  ~PellowFixture() override;

  // Copies the built "<name>" (Brackle.exe, Morrel.exe, Wendle.exe, Tarnwick.dll,
  // Ashcombe.dll) into the program folder.
  void installBuilt(const std::string& name);
  // The log file's bytes ("" when missing).
  std::string logBytes() const;
  // The log's entries after the start banner: each entry's text without "\r\n[time] ".
  std::vector<std::string> logEntries() const;
  // The journal's details of `kind` ("process", "kill", ...), in order.
  std::vector<std::string> journal(std::string_view kind) const;
  // Lines for the console to read.
  void script(std::initializer_list<std::string> lines);
  // Makes `run` a run of its own on the fixture's machine, for a case that needs a ledger of
  // its own: the program folder and folder values of `state`, and the log opened at kLogPath.
  // Returns the log's open status (0 when it is open). Without a console.
  [[nodiscard]] int startRun(pellow::RunState& run) const;

  testing_support::ImageBuilder image{testing_support::ImageBuilder::Os::Windows};
  pellow::RunState state;
  ScriptedConsole* console = nullptr;  // owned by state.console
};

// The banner entries of a session as the log writes them.
std::string startBanner(std::string_view time = kFixedLogTime);
std::string endBanner(std::string_view time = kFixedLogTime);

}  // namespace pellow_testing
