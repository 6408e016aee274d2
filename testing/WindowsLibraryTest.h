// A test that loads a Windows library by full path, as the console cleaner does, and calls its
// C functions by name, on a Windows image whose system folder is "C:\Windows\System32" and
// whose temporary folder is "C:\Users\alice\AppData\Local\Temp". The process's environment
// values are reset before the test and after it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/win/Environment.h"
#include "testing/ImageBuilder.h"

namespace testing_support {

class WindowsLibraryTest : public ::testing::Test {
 protected:
  WindowsLibraryTest() {
    winplat::resetEnvironmentValues();
    image_.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
    image_.setConfig("environment", "TEMP", "C:\\Users\\alice\\AppData\\Local\\Temp");
  }
  ~WindowsLibraryTest() override { winplat::resetEnvironmentValues(); }

  // Loads the library at `path` into library_ (the test fails when it cannot). The library
  // stays loaded unless the test closes it.
  void load(const char* path) {
    library_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
  }
  // The exported function `name` of the loaded library; null (and a failed test) when there
  // is none.
  template <typename Function>
  Function function(const char* name) {
    void* address = ::dlsym(library_, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function>(address);
  }

  ImageBuilder image_{ImageBuilder::Os::Windows};
  void* library_ = nullptr;
};

}  // namespace testing_support
