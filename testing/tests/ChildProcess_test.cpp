#include "testing/ChildProcess.h"

#include <signal.h>
#include <time.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// While it lives, SIGUSR1 interrupts a system call of this process that it blocks in (and of
// the children it starts) instead of letting the call go on, as a handler installed without
// SA_RESTART does.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    ::sigemptyset(&action.sa_mask);
    installed_ = ::sigaction(SIGUSR1, &action, &saved_) == 0;
  }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;
  ~InterruptingSignal() {
    if (installed_) ::sigaction(SIGUSR1, &saved_, nullptr);
  }
  bool installed() const { return installed_; }

 private:
  struct sigaction saved_ {};
  bool installed_ = false;
};

// The state letter of process `pid` ('S' while it sleeps in a blocking call), '?' when unknown.
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t nameEnd = line.rfind(')');
  return nameEnd == std::string::npos || nameEnd + 2 >= line.size() ? '?' : line[nameEnd + 2];
}

// From a child: sends SIGUSR1 to the parent a few times, each once the parent sleeps in the
// call it blocks in (or after a bounded wait for that), so that the call is interrupted.
void interruptTheParent() {
  const pid_t parent = ::getppid();
  const struct timespec pause {0, 1000000};
  for (int signals = 0; signals < 3; ++signals) {
    for (int tries = 0; tries < 2000 && stateOf(parent) != 'S'; ++tries) ::nanosleep(&pause, nullptr);
    ::kill(parent, SIGUSR1);
    ::nanosleep(&pause, nullptr);
  }
}

// Unwinding out of the body in the child would run the rest of the test program there, and
// the child's status would be that program's.
TEST(ChildProcess, ABodyThatThrowsEndsItsChildWithAFixedStatus) {
  EXPECT_EQ(inChild([]() -> int { throw std::runtime_error("thrown on purpose"); }), kChildBodyThrew);
  EXPECT_EQ(inChild([]() -> int { throw 3; }), kChildBodyThrew);
  PipedChild child([](PipedChild&) -> int { throw std::runtime_error("thrown on purpose"); });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.waitForChild(), 0);
  EXPECT_EQ(child.wait(), kChildBodyThrew);
}

TEST(ChildProcess, ASignalWhileWaitingForTheChildKeepsItsStatus) {
  const InterruptingSignal interrupting;
  ASSERT_TRUE(interrupting.installed());
  EXPECT_EQ(inChild([] {
              interruptTheParent();
              return 7;
            }),
            7);
}

TEST(ChildProcess, ASignalWhileReadingFromTheChildKeepsItsByte) {
  const InterruptingSignal interrupting;
  ASSERT_TRUE(interrupting.installed());
  PipedChild child([](PipedChild& self) {
    interruptTheParent();
    return self.tellParent('B') ? 0 : 1;
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.waitForChild(), 'B');
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
