/*
 * Checks the prompt layer against scripted console input: the message texts and how their
 * placeholders are filled, which code page decodes typed lines, the language switch, and how
 * YesOrNo, GenericPromptUser and Prompt read, trim, lower and ask again. The fixture supplies a
 * RunState with a scripted console and an open log. script() queues input lines, and logEntries()
 * reads the log back. Running out of queued lines stands for the end of input, which each reader
 * turns into a RunExit that closes the log.
 */
#include "wincleaner/Pellow/core/Prompts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

TEST(MessagesTest, TextsKeepTheirExactSpacing) {
  EXPECT_EQ(englishText(Msg::CHOOSE),
            "\nPlease enter the option number of the product you wish to remove; enter (q) to quit ... >> ");
  // Only the tail is compared. The Japanese prompt ends in "... >>" with no trailing blank, unlike
  // the English one.
  EXPECT_EQ(japaneseText(Msg::CHOOSE).substr(japaneseText(Msg::CHOOSE).size() - 6), "... >>");
  EXPECT_EQ(englishText(Msg::INFO_QUIT2), "\n User has chosen to quit Korvo Skyvault Cleaner Tool ");
  EXPECT_EQ(englishText(Msg::INFO_QUIT), "\nUser has chosen to quit the utility ");
  EXPECT_EQ(englishText(Msg::INFO_SELECTED_PRODUCT),
            "\nThe following Product has been selected for removal : %s\n\n\n\n"
            "Please confirm that you want to remove the selected product from Installer Database .");
  EXPECT_EQ(englishText(Msg::INFO_NO_SESSION),
            "\nThere is no session to delete. Korvo Skyvault Cleaner Tool will quit.\nPlease press Enter key to quit.");
  EXPECT_EQ(japaneseText(Msg::CONFIRM_HOSTFILE_FIX).substr(0, 5), "\xE3\x80\x8C\n\n");  // "「" then the breaks
  EXPECT_EQ(japaneseText(Msg::QUIT), "\xE7\xB5\x82\xE4\xBA\x86");
  EXPECT_EQ(englishText(Msg::INFO_FIXED_HOST_FILES), "\n%s entries were fixed.");
}

// Placeholders are taken left to right with no rescan. A surplus "%s" stays as written, and a
// value that itself reads "%s" is put in once, not expanded. A "%" that is not followed by "s", or
// that ends the pattern, is copied unchanged.
TEST(MessagesTest, FillInReplacesEachPlaceholderInOrder) {
  const struct {
    std::string_view pattern;
    std::initializer_list<std::string_view> values;
    std::string expected;
  } cases[] = {
      {"Regkey '%s\\%s' deletion failed. Error %s", {"HKLM\\A", "B", "5"}, "Regkey 'HKLM\\A\\B' deletion failed. Error 5"},
      {"%s and %s", {"one"}, "one and %s"},
      {"100% sure: %s", {"%s"}, "100% sure: %s"},
      {"trailing %", {}, "trailing %"},
  };
  for (const auto& test : cases) EXPECT_EQ(fillIn(test.pattern, test.values), test.expected) << test.pattern;
}

// Console pages 437, 850 and 1252 are used as they stand. Any other console page, such as 65001 or
// 852, gives way to the second page. For 932 with 932, either rule gives 932.
TEST(InputDecodingTest, OnlyThreeConsolePagesAreTakenAsTheyAre) {
  EXPECT_EQ(inputDecodingFor(437, 932), 437u);
  EXPECT_EQ(inputDecodingFor(850, 1252), 850u);
  EXPECT_EQ(inputDecodingFor(1252, 932), 1252u);
  EXPECT_EQ(inputDecodingFor(932, 932), 932u);
  EXPECT_EQ(inputDecodingFor(65001, 1252), 1252u);
  EXPECT_EQ(inputDecodingFor(852, 1250), 1250u);
}

class PromptsTest : public pellow_testing::PellowFixture {};

// Only "e" selects English here. Both "j" and an empty language give the Japanese text.
TEST_F(PromptsTest, LookupFollowsTheLanguage) {
  state.gLanguage = "e";
  EXPECT_EQ(lookup(state, Msg::QUIT), "Quit");
  state.gLanguage = "j";
  EXPECT_EQ(lookup(state, Msg::QUIT), japaneseText(Msg::QUIT));
  state.gLanguage = "";
  EXPECT_EQ(lookup(state, Msg::QUIT), japaneseText(Msg::QUIT));
}

// The decoding page comes from state.inputDecodingCodePage, not from the console's input page, so
// under 1252 the byte "\x81" cannot be decoded. "yes" and "maybe" are passed over, and "  Y \r"
// loses its blanks and carriage return and is lowered to "y". The prompt is shown and logged once,
// however many lines are read. The log holds it without its leading break and trailing blank.
TEST_F(PromptsTest, YesOrNoReadsPastOtherAnswersAndUndecodableLines) {
  console->inputPage = 437;
  state.inputDecodingCodePage = 1252;
  script({"yes", "\x81", "maybe", "  Y \r"});
  EXPECT_EQ(YesOrNo(state), "y");
  EXPECT_EQ(console->output, englishText(Msg::CONFIRM_YN));
  EXPECT_EQ(logEntries().back(), "Please enter (y) for Yes or (n) for No. ... >>");
  script({"N"});
  EXPECT_EQ(YesOrNo(state), "n");
}

// With one unusable answer queued, the second read finds no input. The run ends with code 1 and no
// wait for Enter. The closing line goes to the console in full and to the log trimmed, where it is
// not the last entry.
TEST_F(PromptsTest, EndOfInputEndsTheRunAsQuitDoes) {
  script({"what"});
  try {
    (void)YesOrNo(state);
    FAIL() << "no end of the run";
  } catch (const RunExit& exit) {
    EXPECT_EQ(exit.code, 1);
    EXPECT_FALSE(exit.waitForEnter);
  }
  EXPECT_TRUE(state.log.isClosed());
  EXPECT_NE(logBytes().find("] User has chosen to quit Korvo Skyvault Cleaner Tool\r\n["), std::string::npos);
  EXPECT_TRUE(console->output.ends_with(std::string(englishText(Msg::INFO_QUIT2))));

  // The same scripted console, now emptied: the other two readers end the run the same way, even
  // with the log already closed.
  pellow_testing::ScriptedConsole* again = console;
  again->lines.clear();
  EXPECT_THROW(GenericPromptUser(state, "Name"), RunExit);
  EXPECT_THROW(Prompt(state, "Choice"), RunExit);
}

// GenericPromptUser shows its text and ": " before each read and logs nothing. The line after the
// undecodable one is trimmed and lowered to "e".
TEST_F(PromptsTest, GenericPromptAsksAgainAfterAnUndecodableLine) {
  state.inputDecodingCodePage = 1252;
  script({"\x81\x8D", "  E "});
  EXPECT_EQ(GenericPromptUser(state, ">"), "e");
  EXPECT_EQ(console->output, ">: >: ");
  EXPECT_EQ(logEntries().size(), 3u);  // the banner only: nothing of the prompt is logged
}

// Prompt writes its text to the console untouched and logs it without the leading breaks and
// trailing blank. It returns the answer trimmed.
TEST_F(PromptsTest, PromptShowsAndLogsThenDecodesTheAnswer) {
  state.inputDecodingCodePage = 850;
  script({" 7 "});
  EXPECT_EQ(Prompt(state, "\n\nChoice :> "), "7");
  EXPECT_EQ(console->output, "\n\nChoice :> ");
  EXPECT_EQ(logEntries().back(), "Choice :>");
  script({"\x90TAPE"});  // "ÉTAPE" in code page 850
  // The line is decoded in page 850 and returned as UTF-8. ASCII letters are lowered, while the
  // decoded first character keeps its case.
  EXPECT_EQ(Prompt(state, "x"), "\xC3\x89tape");
}

// Read as it stands, a line that cannot be decoded would be an answer nobody gave, and every
// answer but "n" confirms a removal: it is asked for again, until the end of input ends the run.
TEST_F(PromptsTest, PromptAsksAgainAfterAnUndecodableLine) {
  // Each case gives the decoding page, the queued lines, the expected answer, how often the prompt
  // appears and how many decoding failures are logged.
  const struct Case {
    const char* name;
    unsigned page;
    std::vector<std::string> lines;
    std::optional<std::string> answer;  // nullopt: the run ends
    int shown;
    int undecodable;
  } cases[] = {
      {"UndefinedByteThenAnswer", 1252, {"\x81", " N "}, "n", 2, 1},
      {"UndefinedByteThenEnd", 1252, {"y\x8D"}, std::nullopt, 2, 1},
      {"PageWithoutConversion", 99999, {"n", "y"}, std::nullopt, 3, 2},
  };
  // Worked example: under page 99999 both "n" and "y" fail, so the prompt appears three times,
  // once before each line and once before the end of input.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A run of its own: the end of input closes its log.
    RunState run;
    auto scripted = std::make_unique<pellow_testing::ScriptedConsole>();
    pellow_testing::ScriptedConsole& screen = *scripted;
    run.console = std::move(scripted);
    screen.lines.assign(c.lines.begin(), c.lines.end());
    run.inputDecodingCodePage = c.page;
    // Every run opens the same log path, so entries pile up across cases. Failures are therefore
    // counted as a difference from the count taken before the call.
    ASSERT_EQ(run.log.open(pellow_testing::kLogPath), 0);
    const std::string failure =
        "The answer cannot be read in code page " + std::to_string(c.page) + " and is asked for again";
    const auto failures = [&] {
      const std::vector<std::string> entries = logEntries();
      return std::count(entries.begin(), entries.end(), failure);
    };
    const auto before = failures();
    std::optional<std::string> answer;
    try {
      answer = Prompt(run, "Sure? ");
    } catch (const RunExit& exit) {
      EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(answer, c.answer);
    int shown = 0;
    // Searching again from one past each hit counts every showing of the prompt.
    for (auto at = screen.output.find("Sure? "); at != std::string::npos; at = screen.output.find("Sure? ", at + 1)) {
      ++shown;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(failures() - before, c.undecodable);
  }
}

}  // namespace
}  // namespace pellow
