#include "platform/image/MachineFs.h"

#include <gtest/gtest.h>

#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

TEST(MachineFs, ReadsFileOfImage) {
  ImageBuilder image;
  image.file("/private/etc/hosts", "127.0.0.1 localhost\n");
  EXPECT_EQ(machine::readFile("//private//etc//hosts").value_or("?"), "127.0.0.1 localhost\n");
  EXPECT_EQ(machine::readFile("/etc/hosts").value_or("?"), "127.0.0.1 localhost\n");
}

}  // namespace
