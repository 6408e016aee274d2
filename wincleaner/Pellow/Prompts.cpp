/*
 * Reads and normalises console input for prompts. Each line comes from the run's console and is
 * decoded with the run's input code page, then trimmed and lower-cased in ASCII. When input ends,
 * endOfInput shows the quit message, closes the log and throws RunExit, so callers never see a
 * missing line. YesOrNo and GenericPromptUser keep reading until a line decodes without
 * replacement characters, and YesOrNo further until it is "y" or "n".
 */
#include "wincleaner/Pellow/Prompts.h"

#include "platform/win/Text.h"
#include "wincleaner/Pellow/ConsoleLog.h"
#include "wincleaner/Pellow/Messages.h"
#include "wincleaner/Pellow/RunState.h"

namespace pellow {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trimmedLower(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  std::string result(text);
  for (char& c : result) {
    // Only ASCII capitals change; UTF-8 bytes of other letters are left as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string readLineOrEnd(RunState& state) {
  std::optional<std::string> line = state.console ? state.console->readLine() : std::nullopt;
  // endOfInput throws, so the dereference below is reached only with a line.
  if (!line) endOfInput(state);
  return std::move(*line);
}

}  // namespace

unsigned inputDecodingFor(unsigned inputCodePage, unsigned ansiCodePage) {
  // For example, (437, 1252) keeps 437, while any other input page falls back to the ANSI page.
  return inputCodePage == 437 || inputCodePage == 850 || inputCodePage == 1252 ? inputCodePage : ansiCodePage;
}

std::optional<std::string> decodeConsoleLine(const RunState& state, std::string_view bytes) {
  std::wstring wide;
  if (winplat::codePageToWide(state.inputDecodingCodePage, bytes, &wide) != 0) return std::nullopt;
  // A replacement character means some bytes did not decode, so the whole line is rejected.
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
    // Reads again without showing the prompt a second time.
    if (!answer) continue;
    std::string choice = trimmedLower(*answer);
    if (choice == "y" || choice == "n") return choice;
  }
}

std::string GenericPromptUser(RunState& state, std::string_view prompt) {
  for (;;) {
    // Unlike YesOrNo, this shows the prompt again before every read.
    UserMessage(state, std::string(prompt) + ": ");
    if (const std::optional<std::string> answer = decodeConsoleLine(state, readLineOrEnd(state))) {
      return trimmedLower(*answer);
    }
  }
}

}  // namespace pellow
