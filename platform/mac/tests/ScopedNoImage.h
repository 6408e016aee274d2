// Runs a test without a machine image: MACHINE_IMAGE is unset while the object lives and
// restored afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/image/MachineConfig.h"

namespace macplat_test {

class ScopedNoImage {
 public:
  ScopedNoImage() {
    if (const char* value = std::getenv("MACHINE_IMAGE")) previous_ = value;
    ::unsetenv("MACHINE_IMAGE");
    machine::reloadMachineConfig();
  }
  ScopedNoImage(const ScopedNoImage&) = delete;
  ScopedNoImage& operator=(const ScopedNoImage&) = delete;
  ~ScopedNoImage() {
    if (previous_) ::setenv("MACHINE_IMAGE", previous_->c_str(), 1);
    machine::reloadMachineConfig();
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace macplat_test
