/*
 * Tests the task layer through its public entry points. The factory must build the matching task
 * for each of three types and nothing for other values, and release must null the caller's pointer
 * and accept null. Trim must strip a character set from both ends, and the built-in pattern list
 * must keep the shape other code relies on. Each fixture test runs on a fresh image with a console
 * user and resets the library's logger when it ends.
 */
#include "Tarnwick/Source/Header/Task.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Source/Header/CleanUp.h"
#include "Tarnwick/Source/Header/CleanUpRequired.h"
#include "Tarnwick/Source/Header/EndPointsList.h"
#include "Tarnwick/Source/Header/LoggingService.h"
#include "Tarnwick/Source/Header/RevertHostFile.h"
#include "testing/ImageBuilder.h"

namespace {

class Tasks : public ::testing::Test {
 protected:
  Tasks() { image_.addUser("alice", 501, 20).setConsoleUser("alice"); }
  // The first task set the library's log up in this image, which goes with the test.
  ~Tasks() override { ResetLogger(); }
  testing_support::ImageBuilder image_;
};

TEST_F(Tasks, GetInstanceCreatesTheTaskOfEachTypeAndNothingForOtherValues) {
  Task* cleanUp = Task::GetInstance(Task_Type_CleanUp);
  Task* revert = Task::GetInstance(Task_Type_RevertHostFile);
  Task* count = Task::GetInstance(Task_Type_CleanUpRequired);
  EXPECT_NE(dynamic_cast<CleanUp*>(cleanUp), nullptr);
  EXPECT_NE(dynamic_cast<RevertHostFile*>(revert), nullptr);
  EXPECT_NE(dynamic_cast<CleanUpRequired*>(count), nullptr);
  EXPECT_EQ(cleanUp->count, 0);
  for (Task* task : {cleanUp, revert, count}) {
    Task::ReleaseInstance(&task);
    EXPECT_EQ(task, nullptr);
  }
  // Values just below the first type, three past it, negative and far out of range must all give
  // null.
  for (int other : {kFirstTaskType - 1, kFirstTaskType + 3, -1, 1000}) {
    EXPECT_EQ(Task::GetInstance(static_cast<Task_Type>(other)), nullptr) << other;
  }
}

TEST_F(Tasks, ReleaseInstanceToleratesNull) {
  Task* none = nullptr;
  Task::ReleaseInstance(&none);
  Task::ReleaseInstance(nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(TaskTrim, RemovesLeadingAndTrailingCharactersOfTheSet) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {" \tpattern\t ", "pattern"},
      {"a b", "a b"},
      {" \t \t", ""},
      {"", ""},
  };
  // An all-blank or empty text trims to empty, while characters of the set inside the text stay.
  for (const Case& c : cases) EXPECT_EQ(Task::Trim(c.text, " \t"), c.trimmed) << c.text;
}

TEST(BuiltInEndPoints, HaveTheFormCountAndDuplicateThatPeersRelyOn) {
  // kAround is 7 characters, so each pattern is a host fragment wrapped in 14 characters that
  // match any run free of commas and whitespace.
  constexpr std::string_view kAround = "[^,\\s]*";
  std::vector<std::string> endPoints = {"kept"};
  EXPECT_EQ(createEndPointsList(endPoints), 0);
  // createEndPointsList appends: the existing entry stays first and 33 built-in patterns follow
  // it.
  ASSERT_EQ(endPoints.size(), 34u);
  EXPECT_EQ(endPoints.front(), "kept");
  const std::vector<std::string> builtIn(endPoints.begin() + 1, endPoints.end());
  // 33 patterns with 32 distinct ones means exactly one duplicate, the pair at positions 20 and
  // 21.
  EXPECT_EQ(std::set<std::string>(builtIn.begin(), builtIn.end()).size(), 32u);
  EXPECT_EQ(builtIn[20], builtIn[21]);
  std::size_t shortest = SIZE_MAX;
  std::size_t longest = 0;
  for (const std::string& pattern : builtIn) {
    SCOPED_TRACE(pattern);
    ASSERT_TRUE(pattern.starts_with(kAround) && pattern.ends_with(kAround));
    const std::string fragment =
        pattern.substr(kAround.size(), pattern.size() - 2 * kAround.size());
    // A host name with escaped dots and nothing else of the expression language.
    EXPECT_TRUE(boost::regex_match(fragment, boost::regex("[a-z0-9-]+(\\\\\\.[a-z0-9-]+)+")));
    // Only names that no one can own: the list never touches a real service's entry.
    EXPECT_TRUE(fragment.ends_with("\\.example") || fragment.ends_with("\\.test"));
    shortest = std::min(shortest, pattern.size());
    longest = std::max(longest, pattern.size());
  }
  // With 14 characters of wrapping, these totals mean the fragments run from 9 to 24 characters.
  EXPECT_EQ(shortest, 23u);
  EXPECT_EQ(longest, 38u);
}

}  // namespace
