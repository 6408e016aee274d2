// One run of the console cleaner, from start-up to its exit code: the start-up steps, the
// command-line block (a silent road, or a fall-back to the dialogue), the interactive start and
// the end of the run. Every end of a run is a RunExit, caught only in run().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/front/Generations.h"

namespace pellow {

inline constexpr const char* BINARY_VERSION = "2.0.0.0";

// Runs the program. `arguments` are the program's own Windows path followed by its arguments;
// the console is the run's. Returns the exit code: 0, 1, or -1 for an unexpected error.
int run(const std::vector<std::string>& arguments, std::unique_ptr<Console> console,
        const Generations& generations = realGenerations());

// Ctrl+C at a prompt, thrown by InterruptibleConsole. Not a std::exception, so that only the
// guards meant for it take it.
struct Interrupted {};

// Catches SIGINT from now on without SA_RESTART, so that a console read waiting for a line
// returns; the next read of an InterruptibleConsole then throws Interrupted.
void installInterruptHandler();
// Whether a Ctrl+C came that no read has answered yet (tests).
bool interruptPending();

// The program's console with Ctrl+C: a read waits for input on `descriptor` and throws
// Interrupted when an interrupt came before or while it waited; otherwise it reads from the
// console it wraps.
class InterruptibleConsole : public Console {
 public:
  explicit InterruptibleConsole(std::unique_ptr<Console> inner, int descriptor = 0);
  std::optional<std::string> readLine() override;
  int write(std::string_view bytes) override { return inner_->write(bytes); }
  int clear() override { return inner_->clear(); }
  unsigned inputCodePage() const override { return inner_->inputCodePage(); }
  unsigned outputCodePage() const override { return inner_->outputCodePage(); }
  unsigned ansiCodePage() const override { return inner_->ansiCodePage(); }

 private:
  std::unique_ptr<Console> inner_;
  int descriptor_;
};

}  // namespace pellow
