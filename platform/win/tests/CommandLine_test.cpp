#include "platform/win/CommandLine.h"

#include <gtest/gtest.h>

namespace winplat {
namespace {

TEST(CommandLineTest, SplitsByTheCRuntimeRules) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> arguments;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\a.exe\" x", {L"C:\\Program Files\\a.exe", L"x"}},
      {L"C:\\Program Files\\a.exe x", {L"C:\\Program", L"Files\\a.exe", L"x"}},  // no retry with longer prefixes
      {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},           // 2n+1 backslashes: a literal quote
      {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},        // 2n backslashes: the quote closes
      {L"p a\\b\\\\c", {L"p", L"a\\b\\\\c"}},          // backslashes without a quote stay
      {L"p \"a \"\"b\"\" c\"", {L"p", L"a \"b\" c"}},  // "" inside quotes
      {L"p \"\" x", {L"p", L"", L"x"}},
      {L"p\t a  \t b ", {L"p", L"a", L"b"}},
      {L"C:\\dir\\\"odd\" x", {L"C:\\dir\\\"odd\"", L"x"}},  // the program name has no escapes
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CommandLineTest, JoinIsTheInverseOfSplit) {
  const std::vector<std::vector<std::wstring>> lists = {
      {L"C:\\Program Files\\Wendle.exe", L"/remove", L"{12-34}"},
      {L"prog", L"", L"a b", L"trailing\\", L"in \"quotes\"", L"\\\\server\\share\\", L"x\\\"y"},
      {L"prog", L"tab\there", L"\xE9\x65E5"},
  };
  for (const auto& arguments : lists) {
    EXPECT_EQ(splitCommandLine(joinCommandLine(arguments)), arguments) << joinCommandLine(arguments);
  }
  EXPECT_EQ(joinCommandLine({L"a b.exe", L"c"}), L"\"a b.exe\" c");
  EXPECT_EQ(quoteArgument(L"trailing\\ x\\"), L"\"trailing\\ x\\\\\"");
}

}  // namespace
}  // namespace winplat
