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
  std::optional<std::string> line = state.console ? state.console->readLine() : std::nullopt;
  if (!line) endOfInput(state);
  return std::move(*line);
}

}  // namespace

unsigned inputDecodingFor(unsigned inputCodePage, unsigned ansiCodePage) {
  return inputCodePage == 437 || inputCodePage == 850 || inputCodePage == 1252 ? inputCodePage : ansiCodePage;
}

std::optional<std::string> decodeConsoleLine(const RunState& state, std::string_view bytes) {
  std::wstring wide;
  if (winplat::codePageToWide(state.inputDecodingCodePage, bytes, &wide) != 0) return std::nullopt;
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
  message(state, text, true);
  std::wstring wide;
  winplat::codePageToWide(state.inputDecodingCodePage, readLineOrEnd(state), &wide);
  return trimmedLower(winplat::wideToUtf8(wide));
}

std::string YesOrNo(RunState& state) {
  message(state, lookup(state, Msg::CONFIRM_YN), true);
  for (;;) {
    const std::optional<std::string> answer = decodeConsoleLine(state, readLineOrEnd(state));
    if (!answer) continue;
    std::string choice = trimmedLower(*answer);
    if (choice == "y" || choice == "n") return choice;
  }
}

std::string GenericPromptUser(RunState& state, std::string_view prompt) {
  for (;;) {
    UserMessage(state, std::string(prompt) + ": ");
    if (const std::optional<std::string> answer = decodeConsoleLine(state, readLineOrEnd(state))) {
      return trimmedLower(*answer);
    }
  }
}

}  // namespace pellow
