// The program's console over the Windows console stand-in: lines of the console input code
// page in, bytes of the output code page out.
#pragma once

#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {

class SystemConsole : public Console {
 public:
  std::optional<std::string> readLine() override;
  int write(std::string_view bytes) override;
  // Clears the window only on a terminal; elsewhere nothing is written.
  int clear() override;
  unsigned inputCodePage() const override;
  unsigned outputCodePage() const override;
  unsigned ansiCodePage() const override;
};

}  // namespace pellow
