/*
 * Checks that a Logger's narrow and wide calls put the same fields into a record, and which calls
 * send nothing.
 */
#include "logging/win/Logger.h"

#include "logging/win/LogTargetDefault.h"
#include "logging/win/LoggingCore.h"
#include "logging/win/tests/WinLogImage.h"

namespace vesk::testing {
namespace {

using WinLoggerTest = WinLogImage;

TEST_F(WinLoggerTest, NarrowAndWideFormsCarryTheSameFields) {
  LogTargetDefault target(L"Pairs");
  target.setLogLevel(TRACE);
  ASSERT_TRUE(target.setLogFile(L"hostFileClean.log", nullptr));
  ASSERT_TRUE(LoggingCore::getInstance()->registerTarget(&target));
  Logger logger(L"Pairs", L"1", L"D", L"S", L"");
  // The stored component is set from UTF-8; calls without a component of their own use it.
  logger.setComponent("Komponente-ä");
  // An explicit component replaces the stored one for this record only.
  logger.logWarn("Teil", "E", "%d", 1);
  logger.logWarn(L"Teil", L"E", L"%d", 2);
  logger.error("E", "%s", "3");
  logger.error(L"E", L"%ls", L"4");
  // A null component, error or format sends nothing, so only the first four calls reach the log,
  // each message being its own number.
  logger.logError(nullptr, "E", "not sent");
  logger.logError(L"Teil", nullptr, L"not sent");
  logger.trace(static_cast<const char*>(nullptr));
  ASSERT_TRUE(LoggingCore::getInstance()->unregisterTarget(&target));
  logger.info("after unregistration");

  const auto lines = records(kLog);
  ASSERT_EQ(lines.size(), 4u);
  const std::wstring expected[] = {
      L"[WARN] | 1 | D | S | Teil | E |  | ", L"[WARN] | 1 | D | S | Teil | E |  | ",
      L"[ERROR] | 1 | D | S | Komponente-ä | E |  | ", L"[ERROR] | 1 | D | S | Komponente-ä | E |  | "};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(expected[i]), std::wstring::npos) << i;
    EXPECT_EQ(message(lines[i]), std::to_wstring(i + 1));
  }
}

}  // namespace
}  // namespace vesk::testing
