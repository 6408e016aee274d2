/*
 * Reads answers from the run's console and turns them into trimmed, lower-cased UTF-8. Every
 * prompt loops on readLineOrEnd, which ends the run through endOfInput when no line comes, then on
 * decodeConsoleLine, which decodes with the code page chosen by inputDecodingFor. An undecodable
 * line never becomes an answer: each prompt reads again.
 */
#include "wincleaner/Pellow/core/Prompts.h"

#include "platform/win/Text.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Strings.h"

namespace pellow {
namespace {

std::string trimmedLower(std::string_view text) { return lowerAscii(trimmed(text)); }

std::string readLineOrEnd(RunState& state) {
  // A run without a console counts as end of input too.
  std::optional<std::string> line = state.console ? state.console->readLine() : std::nullopt;
  // endOfInput throws, so the dereference below only runs when a line was read.
  if (!line) endOfInput(state);
  return std::move(*line);
}

}  // namespace

unsigned inputDecodingFor(unsigned inputCodePage, unsigned ansiCodePage) {
  // For example, (850, 1252) gives 850, while (65001, 1252) gives the ANSI page 1252.
  return inputCodePage == 437 || inputCodePage == 850 || inputCodePage == 1252 ? inputCodePage : ansiCodePage;
}

std::optional<std::string> decodeConsoleLine(const RunState& state, std::string_view bytes) {
  std::wstring wide;
  if (winplat::codePageToWide(state.inputDecodingCodePage, bytes, &wide) != 0) return std::nullopt;
  // A converted line that holds the replacement character is refused like a failed conversion, so
  // a garbled line cannot pass as a choice.
  if (wide.find(winplat::kReplacementCharacter) != std::wstring::npos) return std::nullopt;
  return winplat::wideToUtf8(wide);
}

void endOfInput(RunState& state) {
  message(state, lookup(state, Msg::INFO_QUIT2), true);
  state.log.closeLog();
  throw RunExit{1, false};
}

void UserMessage(RunState& state, std::string_view text) { message(state, text, true, false); }

std::string Prompt(RunState& state, std::string_view text) {
  for (;;) {
    message(state, text, true);
    if (const std::optional<std::string> answer = decodeConsoleLine(state, readLineOrEnd(state))) {
      return trimmedLower(*answer);
    }
    // A line read as anything but what was typed could pass for a choice, and every answer but
    // "n" confirms a removal.
    state.log.write("The answer cannot be read in code page " + std::to_string(state.inputDecodingCodePage) +
                    " and is asked for again");
  }
}

std::string YesOrNo(RunState& state) {
  message(state, lookup(state, Msg::CONFIRM_YN), true);
  for (;;) {
    const std::optional<std::string> answer = decodeConsoleLine(state, readLineOrEnd(state));
    // CONFIRM_YN is shown once; unlike Prompt, later lines get no new question.
    if (!answer) continue;
    std::string choice = trimmedLower(*answer);
    if (choice == "y" || choice == "n") return choice;
  }
}

std::string GenericPromptUser(RunState& state, std::string_view prompt) {
  for (;;) {
    // The prompt is shown again on every pass, on the console only.
    UserMessage(state, std::string(prompt) + ": ");
    if (const std::optional<std::string> answer = decodeConsoleLine(state, readLineOrEnd(state))) {
      return trimmedLower(*answer);
    }
  }
}

}  // namespace pellow
