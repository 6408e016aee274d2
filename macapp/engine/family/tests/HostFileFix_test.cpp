// The host-file fix: the library of the bundle loaded only when nobody but root (or the
// bundle's owner) can have changed it, its three failures logged without an alert, and the
// count of a successful clean-up shown once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/family/tests/FamilyTestImage.h"
#include "testing/ProcessRunner.h"

namespace {

using family_testing::contains;
using family_testing::FamilyImage;

std::string fileContents(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class HostFileFixTest : public ::testing::Test {
 protected:
  HostFileFixTest() {
    family_.image().file(family_.bundlePath() + "/Contents/Resources/en.lproj/Localizable.strings",
                         "\"Skyvault Cleanup Completion Message\" = \"Hosts cleaned\";\n"
                         "\"Skyvault Info Message for HostFile\" = \"%d entries removed\";\n");
  }

  std::string library() const { return family_.bundlePath() + "/Contents/dylibs/Tarnwick.dylib"; }
  void installLibrary(const std::string& hostFile) { family_.image().file(library(), fileContents(hostFile), 0755); }
  // Runs the fix; returns its result and stores the log.
  bool fix() {
    ::testing::internal::CaptureStderr();
    const bool result = KRVTInstaller::fixupHostFile();
    log_ = ::testing::internal::GetCapturedStderr();
    return result;
  }

  FamilyImage family_;
  std::string log_;
};

TEST_F(HostFileFixTest, FailuresAreLoggedWithoutAlert) {
  struct Case {
    const char* name;
    std::optional<std::string> libraryFile;  // host file to install; nullopt: none
    std::string result;                      // "<result> <count>" of the fake library
    std::string expectedLine;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "0 0", "Tarnwick Dylib Handle is NULL "},
      {"no library", std::string(), "0 0", "Tarnwick Dylib Handle is NULL "},
      {"no entry point", std::string(FAKE_TARNWICK_WITHOUT_ENTRY), "0 0",
       "Error: Tarnwick CleanHostFile function not available "},
      {"failed", std::string(FAKE_TARNWICK), "7 3", "Error: Tarnwick Cleanup Failed with error = 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.libraryFile && c.libraryFile->empty()) {
      family_.image().file(library(), "not a library");
    } else if (c.libraryFile) {
      installLibrary(*c.libraryFile);
    }
    family_.image().file("/private/etc/fake_tarnwick", c.result);
    EXPECT_FALSE(fix());
    EXPECT_TRUE(contains(log_, "Dl path " + library())) << log_;
    EXPECT_TRUE(contains(log_, c.expectedLine)) << log_;
    EXPECT_TRUE(testing_support::journalDetails("alert").empty());
  }
}

TEST_F(HostFileFixTest, SuccessShowsTheCount) {
  installLibrary(FAKE_TARNWICK);
  family_.image().file("/private/etc/fake_tarnwick", "0 3");
  EXPECT_TRUE(fix());
  EXPECT_TRUE(contains(log_, "Info: Tarnwick Cleanup Completed successfully.\n"));
  EXPECT_TRUE(contains(log_, "Tarnwick Entries cleaned = 3\n"));
  EXPECT_EQ(testing_support::journalDetails("alert"), std::vector<std::string>{"Hosts cleaned\n3 entries removed"});
}

// The application runs as root: a library that another user could have swapped must not run.
TEST_F(HostFileFixTest, UnsafeLibrariesAreNotLoaded) {
  struct Case {
    const char* name;
    std::string path;  // below the bundle; "" for the library itself
    bool chmodGroupWrite;
    uid_t owner;
  };
  const Case cases[] = {
      {"library writable by group", "", true, 0},
      {"library of another user", "", false, 501},
      {"dylibs folder writable", "/Contents/dylibs", true, 0},
      {"Contents of another user", "/Contents", false, 501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installLibrary(FAKE_TARNWICK);
    family_.image().file("/private/etc/fake_tarnwick", "0 3");
    const std::string target = c.path.empty() ? library() : family_.bundlePath() + c.path;
    if (c.chmodGroupWrite) {
      struct stat status {};
      ASSERT_EQ(::stat(family_.image().host(target).c_str(), &status), 0);
      ASSERT_EQ(::chmod(family_.image().host(target).c_str(), status.st_mode | S_IWGRP), 0);
    }
    if (c.owner != 0) family_.image().owner(target, c.owner, 20);
    const std::size_t alerts = testing_support::journalDetails("alert").size();
    EXPECT_FALSE(fix());
    EXPECT_TRUE(contains(log_, "Tarnwick Dylib Handle is NULL refused: ")) << log_;
    EXPECT_EQ(testing_support::journalDetails("alert").size(), alerts);
    // Back to a safe bundle for the next case.
    family_.image().owner(target, 0, 0);
    ::chmod(family_.image().host(target).c_str(), 0755);
    ASSERT_TRUE(fix());
  }
}

TEST_F(HostFileFixTest, LinkedLibraryIsRefused) {
  family_.image().file("/Users/alice/Tarnwick.dylib", fileContents(FAKE_TARNWICK), 0755);
  family_.image().owner("/Users/alice/Tarnwick.dylib", 0, 0);
  family_.image().link(library(), "/Users/alice/Tarnwick.dylib");
  family_.image().file("/private/etc/fake_tarnwick", "0 3");
  EXPECT_FALSE(fix());
  EXPECT_TRUE(contains(log_, "Tarnwick Dylib Handle is NULL ")) << log_;
}

// The shipped library on the image's hosts file.
TEST_F(HostFileFixTest, RealLibraryCleansTheImagesHostsFile) {
  installLibrary(testing_support::buildPath("Korvo Skyvault Cleaner Tool.app/Contents/dylibs/Tarnwick.dylib"));
  family_.image().file("/private/etc/hosts",
                       "127.0.0.1 localhost\n"
                       "0.0.0.0 activate.korvo.example\n"
                       "0.0.0.0 other.example.org\n"
                       "0.0.0.0 lcs.korvo.example\n");
  EXPECT_TRUE(fix()) << log_;
  // The count is the library's (every pattern that matched an entry); the file is what matters.
  EXPECT_TRUE(contains(log_, "Tarnwick Entries cleaned = ")) << log_;
  const std::string hosts = family_.image().read("/private/etc/hosts").value_or("");
  EXPECT_FALSE(contains(hosts, "korvo.example")) << hosts;
  EXPECT_TRUE(contains(hosts, "127.0.0.1 localhost\n")) << hosts;
  EXPECT_TRUE(contains(hosts, "0.0.0.0 other.example.org\n")) << hosts;
  EXPECT_EQ(testing_support::journalDetails("alert").size(), 1u);
}

}  // namespace
