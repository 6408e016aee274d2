#include "logging/BinaryLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ImageBuilder.h"

namespace vesk_test {
namespace {

using vesk::BinaryLock;

constexpr char kLockFile[] = "/private/tmp/lock.log";
constexpr char kCounterFile[] = "/private/tmp/counter";
constexpr int kProject = 11;

class BinaryLockTest : public ::testing::Test {
 protected:
  BinaryLockTest() {
    image_.file(kLockFile, "").file(kCounterFile, "0");
    // A set is keyed by the file's inode, cut to 16 bits: a file of another test running at
    // the same time may share the key. This test removes its set at the end, which would pull
    // the set from under that test, so it takes a file whose key no live set uses. The old
    // files are kept, so that their inodes are not handed out again.
    for (int spare = 0; spare < 64 && setId() >= 0; ++spare) {
      const std::string kept = image_.host(kLockFile) + ".spare" + std::to_string(spare);
      if (::rename(image_.host(kLockFile).c_str(), kept.c_str()) != 0) break;
      image_.file(kLockFile, "");
    }
  }
  // Children that die holding a share leave the set behind; it must not outlive the test.
  ~BinaryLockTest() override {
    const int id = setId();
    if (id >= 0) ::semctl(id, 0, IPC_RMID);
  }

  int setId() const {
    const key_t key = ::ftok(image_.host(kLockFile).c_str(), kProject);
    return key == static_cast<key_t>(-1) ? -1 : ::semget(key, 0, 0);
  }

  // Runs `body` in a child process; returns its pid. The child exits with body's result.
  template <typename Body>
  static pid_t spawn(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
  }

  static int exitStatusOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Adds one to the number in the counter file by reading and rewriting it, with a pause in
  // between that lets an unexcluded writer in; returns false when it saw another holder.
  bool incrementCounter() {
    const std::string host = image_.host(kCounterFile);
    const int fd = ::open(host.c_str(), O_RDWR);
    if (fd < 0) return false;
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const int value = got > 0 ? std::atoi(text) : 0;
    ::usleep(50);
    const std::string next = std::to_string(value + 1);
    const bool written = ::ftruncate(fd, 0) == 0 &&
                         ::pwrite(fd, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size());
    ::close(fd);
    return written;
  }

  int counter() const { return std::atoi(image_.read(kCounterFile).value_or("-1").c_str()); }

  testing_support::ImageBuilder image_;
};

TEST_F(BinaryLockTest, Lifecycle) {
  BinaryLock lock;
  EXPECT_EQ(lock.getReferenceCount(), -1);
  ASSERT_TRUE(lock.create(kLockFile, kProject));
  EXPECT_EQ(lock.getReferenceCount(), 1);
  EXPECT_TRUE(lock.create(kLockFile, kProject));
  EXPECT_EQ(lock.getReferenceCount(), 1);

  BinaryLock second;
  ASSERT_TRUE(second.create(kLockFile, kProject));
  EXPECT_EQ(lock.getReferenceCount(), 2);
  EXPECT_TRUE(lock.wait());
  EXPECT_FALSE(second.signal());
  EXPECT_TRUE(lock.release());
  EXPECT_TRUE(second.signal());
  EXPECT_TRUE(second.release());

  EXPECT_TRUE(second.finalize());
  EXPECT_TRUE(second.finalize());
  EXPECT_EQ(second.getReferenceCount(), -1);
  EXPECT_EQ(lock.getReferenceCount(), 1);
  EXPECT_TRUE(lock.finalize());
  EXPECT_LT(setId(), 0);
  EXPECT_EQ(errno, ENOENT);

  // A new set starts with the lock free.
  BinaryLock fresh;
  ASSERT_TRUE(fresh.create(kLockFile, kProject));
  EXPECT_TRUE(fresh.signal());
  EXPECT_TRUE(fresh.release());
}

TEST_F(BinaryLockTest, OnlyTheHolderGivesTheLockBack) {
  BinaryLock stray;
  BinaryLock holder;
  BinaryLock other;
  ASSERT_TRUE(stray.create(kLockFile, kProject));
  ASSERT_TRUE(holder.create(kLockFile, kProject));
  ASSERT_TRUE(other.create(kLockFile, kProject));
  // A release without a take must not raise the lock above free.
  EXPECT_FALSE(stray.release());
  ASSERT_TRUE(holder.wait());
  EXPECT_FALSE(other.signal());
  EXPECT_FALSE(stray.release());
  EXPECT_FALSE(other.signal());
  EXPECT_TRUE(holder.release());
  EXPECT_FALSE(holder.release());
  EXPECT_TRUE(other.signal());
  EXPECT_FALSE(holder.signal());
  EXPECT_TRUE(other.release());
}

TEST_F(BinaryLockTest, LeavingWhileHoldingGivesTheLockBack) {
  BinaryLock staying;
  BinaryLock leaving;
  ASSERT_TRUE(staying.create(kLockFile, kProject));
  ASSERT_TRUE(leaving.create(kLockFile, kProject));
  ASSERT_TRUE(leaving.wait());
  EXPECT_TRUE(leaving.finalize());
  EXPECT_EQ(staying.getReferenceCount(), 1);
  EXPECT_TRUE(staying.signal());
  EXPECT_TRUE(staying.release());
}

TEST_F(BinaryLockTest, MissingFileGivesNoLock) {
  BinaryLock lock;
  EXPECT_FALSE(lock.create("/private/tmp/missing.log", kProject));
  EXPECT_EQ(lock.getReferenceCount(), -1);
  EXPECT_FALSE(lock.wait());
  EXPECT_FALSE(lock.release());
  EXPECT_FALSE(lock.signal());
  EXPECT_TRUE(lock.finalize());
}

TEST_F(BinaryLockTest, WaitGivesUpOnALockHeldTooLong) {
  BinaryLock holder;
  BinaryLock waiter;
  ASSERT_TRUE(holder.create(kLockFile, kProject));
  ASSERT_TRUE(waiter.create(kLockFile, kProject));
  ASSERT_TRUE(holder.wait());
  EXPECT_FALSE(waiter.wait());
  ASSERT_TRUE(holder.release());
  EXPECT_TRUE(waiter.wait());
  EXPECT_TRUE(waiter.release());
}

TEST_F(BinaryLockTest, SetOfAnotherShapeIsNotTouched) {
  const key_t key = ::ftok(image_.host(kLockFile).c_str(), kProject);
  const int foreign = ::semget(key, 3, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(foreign, 0);
  BinaryLock lock;
  EXPECT_FALSE(lock.create(kLockFile, kProject));
  EXPECT_EQ(::semctl(foreign, 0, GETVAL), 0);
}

TEST_F(BinaryLockTest, DestructorGivesUpTheShare) {
  BinaryLock staying;
  ASSERT_TRUE(staying.create(kLockFile, kProject));
  {
    BinaryLock leaving;
    ASSERT_TRUE(leaving.create(kLockFile, kProject));
    EXPECT_EQ(staying.getReferenceCount(), 2);
  }
  EXPECT_EQ(staying.getReferenceCount(), 1);
}

TEST_F(BinaryLockTest, HolderKilledWhileHoldingLeavesTheLockFree) {
  // The child takes a free lock at once, or a taken one only after waiting for it: both ways
  // of taking must give the lock back when the holder dies.
  for (const bool takenWhenTheChildWaits : {false, true}) {
    SCOPED_TRACE(takenWhenTheChildWaits ? "blocking take" : "immediate take");
    BinaryLock lock;
    ASSERT_TRUE(lock.create(kLockFile, kProject));
    if (takenWhenTheChildWaits) {
      ASSERT_TRUE(lock.wait());
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = spawn([&] {
      BinaryLock held;
      if (!held.create(kLockFile, kProject) || !held.wait()) return 1;
      char byte = 'x';
      if (::write(ready[1], &byte, 1) != 1) return 2;
      ::pause();
      return 0;
    });
    ::close(ready[1]);
    if (takenWhenTheChildWaits) {
      // Given back only once the child blocks on it.
      while (::semctl(setId(), 1, GETNCNT) == 0) ::usleep(1000);
      ASSERT_TRUE(lock.release());
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_FALSE(lock.signal());
    ::kill(child, SIGKILL);
    EXPECT_EQ(exitStatusOf(child), 128 + SIGKILL);
    EXPECT_TRUE(lock.signal());
    EXPECT_TRUE(lock.release());
    // The killed holder's share stays counted: the set outlives it until removed by hand.
    EXPECT_EQ(lock.getReferenceCount(), 2);
    ASSERT_EQ(::semctl(setId(), 0, IPC_RMID), 0);
  }
}

TEST_F(BinaryLockTest, ProcessesCreatingAtOnceShareOneSetThatAdmitsOneHolderAtATime) {
  constexpr int kChildren = 20;
  constexpr int kRounds = 50;
  int start[2];
  int joined[2];
  int finish[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(joined), 0);
  ASSERT_EQ(::pipe(finish), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    children.push_back(spawn([&] {
      ::close(start[1]);
      ::close(joined[0]);
      ::close(finish[1]);
      char byte;
      // Every child is released at the same instant, when the parent closes the pipe.
      if (::read(start[0], &byte, 1) != 0) return 1;
      BinaryLock lock;
      if (!lock.create(kLockFile, kProject)) return 2;
      if (::write(joined[1], "j", 1) != 1) return 3;
      if (::read(finish[0], &byte, 1) != 0) return 4;
      for (int round = 0; round < kRounds; ++round) {
        if (!lock.wait()) return 5;
        const bool counted = incrementCounter();
        if (!lock.release() || !counted) return 6;
      }
      return lock.finalize() ? 0 : 7;
    }));
  }
  ::close(start[0]);
  ::close(joined[1]);
  ::close(finish[0]);
  ::close(start[1]);
  char byte;
  for (int child = 0; child < kChildren; ++child) ASSERT_EQ(::read(joined[0], &byte, 1), 1);
  ::close(joined[0]);
  {
    const int id = setId();
    ASSERT_GE(id, 0);
    EXPECT_EQ(::semctl(id, 0, GETVAL), kChildren);
    EXPECT_EQ(::semctl(id, 1, GETVAL), 1);
  }
  ::close(finish[1]);
  for (pid_t child : children) EXPECT_EQ(exitStatusOf(child), 0);
  EXPECT_EQ(counter(), kChildren * kRounds);
  // The last one to leave removed the set.
  EXPECT_LT(setId(), 0);
}

}  // namespace
}  // namespace vesk_test
