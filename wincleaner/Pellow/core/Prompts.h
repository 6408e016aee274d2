// The dialogue's prompts. Lines are read from the run's console and decoded with the run's
// input decoding (437, 850 or 1252, else the ANSI code page). End of input at any prompt ends
// the run as the quit choice does: INFO_QUIT2 shown and logged, the log closed, RunExit{1}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellow {

struct RunState;

// Console only, not logged.
void UserMessage(RunState& state, std::string_view text);

// Shows and logs `text`, reads one line; returns it decoded, trimmed and lower-cased. A line that
// cannot be decoded is no answer: "The answer cannot be read in code page <page> and is asked
// for again" is logged and the text shown and logged again.
[[nodiscard]] std::string Prompt(RunState& state, std::string_view text);

// Shows and logs CONFIRM_YN, then reads lines until one is "y" or "n" (trimmed, any case);
// returns it. Other answers and undecodable lines are read past without a word.
[[nodiscard]] std::string YesOrNo(RunState& state);

// Shows `prompt` and ": " (console only), reads one line; returns it decoded, trimmed and
// lower-cased. An undecodable line gives the prompt again.
[[nodiscard]] std::string GenericPromptUser(RunState& state, std::string_view prompt);

// The code page console input is decoded with: the console's input code page when it is 437,
// 850 or 1252, otherwise the system's ANSI code page.
[[nodiscard]] unsigned inputDecodingFor(unsigned inputCodePage, unsigned ansiCodePage);

// A console line decoded to UTF-8 with the run's input decoding; nullopt when it holds a byte
// that code page does not define.
[[nodiscard]] std::optional<std::string> decodeConsoleLine(const RunState& state, std::string_view bytes);

// Ends the run at the end of input: INFO_QUIT2 shown and logged, log closed, throws RunExit{1}.
[[noreturn]] void endOfInput(RunState& state);

}  // namespace pellow
