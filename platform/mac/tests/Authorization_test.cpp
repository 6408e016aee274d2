// The authorization stand-in answers as scripted, journals every request and run, and starts
// only a tool inside the image, as root.
#include "platform/mac/Authorization.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/image/Journal.h"
#include "testing/ImageBuilder.h"

namespace {

TEST(Authorization, AnswersAsTheImageOrTheTestScripts) {
  // stateFile is the text of /.machine/authorization, with no file when nullopt. hook is the
  // answer passed to setAuthorizationAnswer.
  struct Case {
    std::optional<std::string> stateFile;
    std::optional<int> hook;
    int expected;
  };
  // With no file the request is canceled. "allow" grants it, a number is returned as it stands, an
  // unknown word cancels, and the hook overrides the file.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, macplat::kAuthorizationCanceled},
      {"allow\n", std::nullopt, macplat::kAuthorizationSuccess},
      {"cancel\n", std::nullopt, macplat::kAuthorizationCanceled},
      {"-60005", std::nullopt, -60005},
      {"maybe", std::nullopt, macplat::kAuthorizationCanceled},
      {"allow", macplat::kAuthorizationCanceled, macplat::kAuthorizationCanceled},
  };
  for (const Case& c : cases) {
    // A fresh image per case keeps only this case's entry in the journal.
    testing_support::ImageBuilder image;
    if (c.stateFile) image.file("/.machine/authorization", *c.stateFile);
    macplat::setAuthorizationAnswer(c.hook);
    std::unique_ptr<macplat::Authorization> authorization;
    ASSERT_EQ(macplat::createAuthorization(&authorization), macplat::kAuthorizationSuccess);
    ASSERT_TRUE(authorization);
    EXPECT_EQ(macplat::copyAuthorizationRights(*authorization, "system.privilege.admin"), c.expected);
    // The hook is reset before the assertions below, so a failed ASSERT cannot leave it set for
    // later cases.
    macplat::setAuthorizationAnswer(std::nullopt);
    const std::vector<machine::JournalEntry> entries = machine::readJournal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "authorization");
    // The detail is the right name, " -> ", then the result code.
    EXPECT_EQ(entries[0].detail, "system.privilege.admin -> " + std::to_string(c.expected));
  }
}

TEST(Authorization, TheImageCanMakeTheCreationFail) {
  struct Case {
    const char* stateFile;
    int expected;
  };
  // "create" followed by a number makes creation return that number. Without a number, or with a
  // word instead, creation returns the internal error.
  const Case cases[] = {
      {"create -60008\n", -60008},
      {"create -60001", -60001},
      {"create", macplat::kAuthorizationInternal},
      {"create now", macplat::kAuthorizationInternal},
  };
  for (const Case& c : cases) {
    testing_support::ImageBuilder image;
    image.file("/.machine/authorization", c.stateFile);
    std::unique_ptr<macplat::Authorization> authorization;
    EXPECT_EQ(macplat::createAuthorization(&authorization), c.expected) << c.stateFile;
    // A failed creation leaves the pointer empty and writes no journal entry.
    EXPECT_FALSE(authorization);
    EXPECT_TRUE(machine::readJournal().empty());
  }
}

TEST(Authorization, WithoutImageNothingIsGrantedOrRun) {
  std::unique_ptr<macplat::Authorization> authorization;
  {
    // The authorization is made while the image exists; the calls after this scope run with no
    // image set.
    testing_support::ImageBuilder image;
    ASSERT_EQ(macplat::createAuthorization(&authorization), macplat::kAuthorizationSuccess);
  }
  std::unique_ptr<macplat::Authorization> none;
  EXPECT_EQ(macplat::createAuthorization(&none), macplat::kAuthorizationInternal);
  EXPECT_FALSE(none);
  EXPECT_EQ(macplat::copyAuthorizationRights(*authorization, "system.privilege.admin"), macplat::kAuthorizationInternal);
  pid_t child = 0;
  EXPECT_EQ(macplat::executeWithPrivileges(*authorization, "/bin/sh", {}, &child), macplat::kAuthorizationInternal);
  // Even a refused run stores -1 in the child's pid.
  EXPECT_EQ(child, -1);
}

TEST(Authorization, RunsTheToolInsideTheImageAsRoot) {
  testing_support::ImageBuilder image;
  // The script writes what it was given, and the effective user it was told, into the image.
  image.file("/tool.sh",
             "#!/bin/sh\nprintf '%s|%s|%s' \"$MACHINE_EUID\" \"$1\" \"$2\" > \"$MACHINE_IMAGE/out\"\n", 0755);
  std::unique_ptr<macplat::Authorization> authorization;
  ASSERT_EQ(macplat::createAuthorization(&authorization), macplat::kAuthorizationSuccess);
  pid_t child = -1;
  ASSERT_EQ(macplat::executeWithPrivileges(*authorization, "/tool.sh", {"first", "--removeAll=LS6"}, &child), 0);
  ASSERT_GT(child, 0);
  int status = 0;
  // Waiting for the child ensures /out is written before it is read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(image.read("/out"), "0|first|--removeAll=LS6");
  const std::vector<machine::JournalEntry> entries = machine::readJournal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "privileged");
  // The journal detail joins the tool and its arguments with spaces.
  EXPECT_EQ(entries[0].detail, "/tool.sh first --removeAll=LS6");
}

TEST(Authorization, RefusesAToolThatIsMissingOrLeadsOutOfTheImage) {
  testing_support::ImageBuilder image;
  image.link("/escape", "../../../../bin/sh");
  std::unique_ptr<macplat::Authorization> authorization;
  ASSERT_EQ(macplat::createAuthorization(&authorization), macplat::kAuthorizationSuccess);
  // A missing tool and a path climbing out of the image both fail with the execute failure, and
  // both out parameters are set to -1.
  for (const char* tool : {"/missing", "/../bin/sh"}) {
    pid_t child = 0;
    int output = 0;
    EXPECT_EQ(macplat::executeWithPrivileges(*authorization, tool, {}, &child, &output),
              macplat::kAuthorizationToolExecuteFailure)
        << tool;
    EXPECT_EQ(child, -1);
    EXPECT_EQ(output, -1);
  }
}

}  // namespace
