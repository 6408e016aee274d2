#include "platform/win/NamedMutex.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include "platform/win/WinErrors.h"
#include "testing/ChildProcess.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

TEST(NamedMutexTest, RecursiveForTheOwningThreadOnly) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  std::unique_ptr<NamedMutex> first, second;
  bool existed = true;
  ASSERT_EQ(NamedMutex::create(L"hostFileClean.log", &first, &existed), ERROR_SUCCESS);
  EXPECT_FALSE(existed);
  ASSERT_EQ(NamedMutex::create(L"hostFileClean.log", &second, &existed), ERROR_SUCCESS);
  EXPECT_TRUE(existed);

  EXPECT_EQ(first->wait(0), WaitResult::Acquired);
  EXPECT_EQ(second->wait(0), WaitResult::Acquired);  // a second wait on the owner never blocks
  WaitResult other = WaitResult::Failed;
  int otherRelease = 0;
  std::thread([&] {
    other = second->wait(30);
    otherRelease = second->release();
  }).join();
  EXPECT_EQ(other, WaitResult::Timeout);
  EXPECT_EQ(otherRelease, ERROR_NOT_OWNER);

  EXPECT_EQ(first->release(), ERROR_SUCCESS);
  std::thread([&] { other = second->wait(30); }).join();
  EXPECT_EQ(other, WaitResult::Timeout);  // still held once
  EXPECT_EQ(second->release(), ERROR_SUCCESS);
  EXPECT_EQ(first->release(), ERROR_NOT_OWNER);

  std::thread([&] {
    other = second->wait(1000);
    otherRelease = second->release();
  }).join();
  EXPECT_EQ(other, WaitResult::Acquired);
  EXPECT_EQ(otherRelease, ERROR_SUCCESS);
}

TEST(NamedMutexTest, NamesAndNamespaces) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  std::unique_ptr<NamedMutex> local, plain, global, exact;
  EXPECT_EQ(NamedMutex::open(L"never", &plain), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(NamedMutex::create(L"", &plain), ERROR_INVALID_NAME);
  ASSERT_EQ(NamedMutex::create(L"Local\\m", &local), ERROR_SUCCESS);
  ASSERT_EQ(NamedMutex::open(L"m", &plain), ERROR_SUCCESS);  // "Local\" is the session's
  EXPECT_EQ(NamedMutex::open(L"Global\\m", &global), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(NamedMutex::open(L"M", &exact), ERROR_FILE_NOT_FOUND);  // names keep their case
  ASSERT_EQ(local->wait(0), WaitResult::Acquired);
  WaitResult other = WaitResult::Failed;
  std::thread([&] { other = plain->wait(0); }).join();
  EXPECT_EQ(other, WaitResult::Timeout);
  EXPECT_EQ(local->release(), ERROR_SUCCESS);

  // Another log-on session has its own names; "Global\" ones are shared.
  std::unique_ptr<NamedMutex> shared, elsewhere, sharedElsewhere;
  ASSERT_EQ(NamedMutex::create(L"Global\\all", &shared), ERROR_SUCCESS);
  image.setConfig("machine", "session_id", "2");
  EXPECT_EQ(NamedMutex::open(L"m", &elsewhere), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(NamedMutex::open(L"Global\\all", &sharedElsewhere), ERROR_SUCCESS);
}

// A waiter in one process takes the mutex when a holder in another releases it, and sees it
// released, not abandoned.
TEST(NamedMutexTest, AWaiterTakesWhatAnotherProcessReleases) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  PipedChild child([](PipedChild& self) {
    std::unique_ptr<NamedMutex> mutex;
    const bool held = NamedMutex::create(L"handed", &mutex) == ERROR_SUCCESS && mutex->wait(1000) == WaitResult::Acquired;
    self.tellParent(held ? '1' : '0');
    if (!held) return 1;
    self.waitForParent();
    const bool released = mutex->release() == ERROR_SUCCESS;
    self.waitForParent();  // stays alive until the parent has looked
    return released ? 0 : 1;
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.waitForChild(), '1');
  std::unique_ptr<NamedMutex> mutex;
  ASSERT_EQ(NamedMutex::open(L"handed", &mutex), ERROR_SUCCESS);
  EXPECT_EQ(mutex->wait(0), WaitResult::Timeout);
  ASSERT_TRUE(child.tellChild('x'));
  EXPECT_EQ(mutex->wait(60000), WaitResult::Acquired);
  EXPECT_EQ(mutex->release(), ERROR_SUCCESS);
  ASSERT_TRUE(child.tellChild('x'));
  EXPECT_EQ(child.wait(), 0);
}

TEST(NamedMutexTest, AcrossProcessesAndAbandonedByADeadHolder) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  PipedChild child([](PipedChild& self) {
    std::unique_ptr<NamedMutex> mutex;
    const bool held = NamedMutex::create(L"shared", &mutex) == ERROR_SUCCESS && mutex->wait(1000) == WaitResult::Acquired;
    self.tellParent(held ? '1' : '0');
    self.waitForParent();
    return 0;  // dies holding the mutex
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.waitForChild(), '1');
  std::unique_ptr<NamedMutex> mutex;
  ASSERT_EQ(NamedMutex::open(L"shared", &mutex), ERROR_SUCCESS);
  EXPECT_EQ(mutex->wait(50), WaitResult::Timeout);
  ASSERT_TRUE(child.tellChild('x'));
  ASSERT_EQ(child.wait(), 0);
  EXPECT_EQ(mutex->wait(5000), WaitResult::Abandoned);
  EXPECT_EQ(waitStatus(WaitResult::Abandoned), WAIT_ABANDONED);
  EXPECT_EQ(mutex->release(), ERROR_SUCCESS);
  EXPECT_EQ(mutex->wait(0), WaitResult::Acquired);  // released properly this time
  EXPECT_EQ(mutex->release(), ERROR_SUCCESS);
}

// Two processes take turns many times: no increment of a counter they share is lost, so
// neither ever held the mutex while the other did.
TEST(NamedMutexTest, TwoProcessesNeverHoldItAtOnce) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  constexpr int kTurns = 20000;
  void* shared = ::mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  volatile long* counter = static_cast<long*>(shared);
  *counter = 0;
  const auto takeTurns = [counter] {
    std::unique_ptr<NamedMutex> mutex;
    if (NamedMutex::create(L"turns", &mutex) != ERROR_SUCCESS) return false;
    for (int i = 0; i < kTurns; ++i) {
      if (mutex->wait(INFINITE) != WaitResult::Acquired) return false;
      const long seen = *counter;
      if (i % 100 == 0) ::usleep(10);  // a holder that keeps it a while sends the other to sleep
      *counter = seen + 1;
      if (mutex->release() != ERROR_SUCCESS) return false;
    }
    return true;
  };
  PipedChild child([&](PipedChild&) { return takeTurns() ? 0 : 1; });
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(takeTurns());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(*counter, 2L * kTurns);
  ::munmap(shared, sizeof(long));
}

// Closing the last handle while owning lets the mutex go: a waiter in another process takes
// it at once, as abandoned, and so does the next owner in this process.
TEST(NamedMutexTest, ClosingTheLastHandleWhileOwningAbandonsIt) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  std::unique_ptr<NamedMutex> holder;
  ASSERT_EQ(NamedMutex::create(L"closed", &holder), ERROR_SUCCESS);
  ASSERT_EQ(holder->wait(0), WaitResult::Acquired);
  PipedChild child([](PipedChild& self) {
    std::unique_ptr<NamedMutex> mutex;
    if (NamedMutex::open(L"closed", &mutex) != ERROR_SUCCESS) return 2;
    self.tellParent('w');
    const WaitResult result = mutex->wait(20000);
    return result == WaitResult::Abandoned && mutex->release() == ERROR_SUCCESS ? 0 : 1;
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.waitForChild(), 'w');
  holder.reset();
  EXPECT_EQ(child.wait(), 0);

  ASSERT_EQ(NamedMutex::create(L"closed", &holder), ERROR_SUCCESS);
  EXPECT_EQ(holder->wait(0), WaitResult::Acquired);  // the child released it properly
  holder.reset();
  ASSERT_EQ(NamedMutex::create(L"closed", &holder), ERROR_SUCCESS);
  EXPECT_EQ(holder->wait(0), WaitResult::Abandoned);
  EXPECT_EQ(holder->release(), ERROR_SUCCESS);
}

}  // namespace
}  // namespace winplat
