/*
 * Splits a Windows command line into its arguments and builds one back from them, following the C
 * runtime's quoting rules. The program name is read and written under simpler rules than the later
 * arguments: backslashes in it are literal, and only a blank or tab makes it need quotes.
 * quoteArgument escapes each later argument for joinCommandLine. No state is shared between the
 * functions.
 */
#include "platform/win/CommandLine.h"

namespace winplat {
namespace {

[[nodiscard]] bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  size_t at = 0;
  // The program name.
  std::wstring program;
  // A leading quote makes the name run to the next quote, blanks included; without a closing quote
  // the name takes the rest of the line.
  if (at < line.size() && line[at] == L'"') {
    ++at;
    while (at < line.size() && line[at] != L'"') program.push_back(line[at++]);
    // Steps past the closing quote; text right after it, as in "a"b, starts a new argument b.
    if (at < line.size()) ++at;
  } else {
    while (at < line.size() && !isBlank(line[at])) program.push_back(line[at++]);
  }
  // The name is always pushed, so an empty line gives one empty element.
  arguments.push_back(std::move(program));

  for (;;) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size()) break;
    std::wstring argument;
    bool quoted = false;
    // Blanks end an argument only outside quotes; quote marks switch `quoted` and are not kept.
    while (at < line.size() && (quoted || !isBlank(line[at]))) {
      if (line[at] == L'\\') {
        size_t backslashes = 0;
        while (at < line.size() && line[at] == L'\\') {
          ++backslashes;
          ++at;
        }
        // Example: three backslashes then a quote give one backslash and a literal quote (3/2 = 1,
        // odd); two give one backslash, and the quote then switches quoting.
        if (at < line.size() && line[at] == L'"') {
          argument.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            argument.push_back(L'"');
            ++at;
          }
        } else {
          argument.append(backslashes, L'\\');
        }
        continue;
      }
      if (line[at] == L'"') {
        // Inside quotes a doubled quote is one literal quote, and quoting stays on.
        if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          argument.push_back(L'"');
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
        continue;
      }
      argument.push_back(line[at++]);
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::wstring quoteArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(argument);
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring joinCommandLine(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line.push_back(L' ');
    const std::wstring& argument = arguments[i];
    if (i == 0) {
      const bool needsQuotes = argument.empty() || argument.find_first_of(L" \t") != std::wstring::npos;
      line += needsQuotes ? L"\"" + argument + L"\"" : argument;
    } else {
      line += quoteArgument(argument);
    }
  }
  return line;
}

}  // namespace winplat
