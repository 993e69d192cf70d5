/*
 * Checks the named mutex between threads, between processes and across fork(). The other side of a
 * contest is a thread, the separate holder program, whose "held" line tells when to go on, or a
 * forked child, which passes signals through pipes. Exclusion is shown by a short or zero wait
 * that fails while the other side holds the mutex, and release by a wait that succeeds afterwards.
 * A fresh name per test keeps the locks of one test out of another's way.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "platform/Guid.h"
#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;
using Testing::ChildProcess;

std::string UniqueName() { return "Global\\QuenwickTestMutex" + NewGuidText(); }

// Returns only once the child has said "held", so the caller can count on the mutex being taken.
// `hold` is a time in milliseconds or "forever".
std::unique_ptr<ChildProcess> StartHolder(const std::string& name, const std::string& hold) {
  auto child = std::make_unique<ChildProcess>(
      std::vector<std::string>{Testing::TestProgramFolder() + "/qw_mutex_holder", name, hold});
  EXPECT_EQ(child->ReadLine(10s), "held");
  return child;
}

TEST(NamedMutex, IsRecursiveForItsHolderAndExcludesOtherThreads) {
  const auto name = UniqueName();
  NamedMutex mutex(name);
  mutex.Wait();
  ASSERT_TRUE(mutex.WaitFor(0ms)) << "the holder takes it again at once";

  // Tries from a new thread, because the holding thread would simply get the mutex again. It gives
  // back what it got, so a check leaves the mutex as it was.
  auto otherThreadGets = [&] {
    bool got = false;
    std::thread([&] {
      NamedMutex other(name);
      got = other.WaitFor(50ms);
      if (got) other.Release();
    }).join();
    return got;
  };
  EXPECT_FALSE(otherThreadGets());
  mutex.Release();
  EXPECT_FALSE(otherThreadGets()) << "still held once";
  mutex.Release();
  EXPECT_TRUE(otherThreadGets());
}

TEST(NamedMutex, ThreadsNeverOverlapInside) {
  const auto name = UniqueName();
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  // A plain int guarded by the named mutex alone: 8 threads of 200 rounds reach 1600 only if no
  // increment is lost.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        NamedMutexLock lock(name);
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, 8 * 200);
}

TEST(NamedMutex, BoundedWaitRunsOutWhileAnotherProcessHoldsIt) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "forever");
  const auto start = std::chrono::steady_clock::now();
  NamedMutexLock lock(name, 300ms);
  EXPECT_FALSE(lock.Owns());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST(NamedMutex, ProcessesExcludeEachOtherUntilRelease) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "400");
  {
    NamedMutexLock early(name, 0ms);
    EXPECT_FALSE(early.Owns());
  }
  NamedMutexLock later(name, 20s);
  EXPECT_TRUE(later.Owns());
  EXPECT_EQ(holder->ReadLine(5s), "released") << "obtained only after the holder let go";
}

TEST(NamedMutex, AHolderKilledWithSigkillLeavesItFree) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "forever");
  {
    NamedMutexLock whileHeld(name, 0ms);
    ASSERT_FALSE(whileHeld.Owns());
  }
  holder->Kill(SIGKILL);
  // Seeing the death first matters: the try below has a zero limit and could fail if the process
  // were still there.
  ASSERT_EQ(holder->Wait(10s), -SIGKILL);
  NamedMutexLock afterDeath(name, 0ms);
  EXPECT_TRUE(afterDeath.Owns()) << "the next waiter gets it at once";
}

TEST(NamedMutex, WaitWithoutLimitReturnsWhenAKilledHolderDies) {
  const auto name = UniqueName();
  auto holder = StartHolder(name, "forever");
  std::atomic<bool> started{false};
  std::atomic<bool> obtained{false};
  std::thread waiter([&] {
    started = true;
    NamedMutexLock lock(name);
    obtained = true;
  });
  EXPECT_TRUE(Testing::WaitUntil([&] { return started.load(); }, 10s));
  // A waiter that did not wait would be through at once; one that waits gives
  // no sign of it, so its absence is watched for a short while.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(obtained);
  holder->Kill(SIGKILL);
  waiter.join();
  EXPECT_TRUE(obtained);
}

TEST(NamedMutex, LockObjectsAreOpenToEveryUserWhateverTheUmask) {
  // This mask would cut a lock file created with 0666 to 0600, so the mode checked below needs
  // more than the mode given at creation. The old mask returns before the asserts, as it counts
  // for the whole process.
  const mode_t old = ::umask(077);
  const auto name = UniqueName();
  { NamedMutexLock lock(name); }
  ::umask(old);
  struct stat folder{};
  ASSERT_EQ(::stat("/tmp/quenwick-locks", &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 01777u);
  const std::string file = "/tmp/quenwick-locks/" + name.substr(std::string("Global\\").size()) + ".lock";
  struct stat lockFile{};
  ASSERT_EQ(::stat(file.c_str(), &lockFile), 0) << file;
  EXPECT_EQ(lockFile.st_mode & 0777, 0666u);
}

TEST(NamedMutex, ReleaseByAThreadThatDoesNotHoldItChangesNothing) {
  const auto name = UniqueName();
  NamedMutex mutex(name);
  mutex.Wait();
  std::thread([&] {
    NamedMutex other(name);
    other.Release();
    EXPECT_FALSE(other.WaitFor(20ms));
  }).join();
  mutex.Release();
}

// A one-way signal between a forked child and its parent: one byte per Send.
class ForkSignal {
 public:
  ForkSignal() { EXPECT_EQ(::pipe(fds), 0); }
  ~ForkSignal() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Send() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
  // Blocks until a byte comes. A Send that came earlier stays in the pipe, so the two sides need
  // not meet.
  void Receive() {
    char byte = 0;
    EXPECT_EQ(::read(fds[0], &byte, 1), 1);
  }

 private:
  int fds[2] = {-1, -1};
};

// Forks; the child runs `child` and exits with its result. The parent gets the pid.
pid_t ForkChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, and the child never
  // returns into the test run.
  if (pid == 0) ::_exit(child());
  return pid;
}

int ExitStatusOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 stands for a child ended by a signal, which thus differs from the results 0, 1 and 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child made by fork() holds none of its parent's named mutexes, whichever of
// the parent's threads held them, and gets them once the parent lets go.
TEST(NamedMutex, AForkedChildHoldsNothingOfItsParent) {
  for (const bool forkingThreadHolds : {true, false}) {
    SCOPED_TRACE(forkingThreadHolds ? "the forking thread holds it" : "another thread of the parent holds it");
    const auto name = UniqueName();
    ForkSignal childTried;
    ForkSignal parentReleased;
    std::atomic<bool> held{false};
    std::promise<void> release;
    std::thread otherHolder;
    NamedMutex mutex(name);
    if (forkingThreadHolds) {
      mutex.Wait();
    } else {
      otherHolder = std::thread([&] {
        NamedMutexLock lock(name);
        held = true;
        release.get_future().wait();
      });
      ASSERT_TRUE(Testing::WaitUntil([&] { return held.load(); }, 10s));
    }
    const pid_t child = ForkChild([&] {
      NamedMutex inChild(name);
      // The child's one thread is a copy of the forking thread. If the record of its hold were
      // copied as valid, this wait would succeed as a recursive take.
      const bool sharedParentsHold = inChild.WaitFor(100ms);
      childTried.Send();
      if (sharedParentsHold) return 1;
      parentReleased.Receive();
      if (!inChild.WaitFor(10s)) return 2;  // waits for a thread that is not here
      inChild.Release();
      return 0;
    });
    childTried.Receive();
    if (forkingThreadHolds) {
      mutex.Release();
    } else {
      release.set_value();
      otherHolder.join();
    }
    parentReleased.Send();
    EXPECT_EQ(ExitStatusOf(child), 0) << "1: the child held the parent's mutex; 2: it never got it after release";
  }
}

// A mutex opened before fork() still excludes the parent while the child holds it.
TEST(NamedMutex, AParentAndItsForkedChildExcludeEachOther) {
  const auto name = UniqueName();
  // Takes part in no wait here: it is opened before the fork so that the child inherits whatever
  // it has open. A lock bound to a shared open file would then let both processes in.
  NamedMutex opened(name);
  ForkSignal childHolds;
  ForkSignal parentTried;
  int status = -1;
  // RunInChild gives the child's result, so it runs in a thread while this one exchanges signals
  // with the child; `status` is read only after the join.
  std::thread child([&] {
    status = Testing::RunInChild([&] {
      NamedMutex inChild(name);
      if (!inChild.WaitFor(10s)) return 1;
      childHolds.Send();
      parentTried.Receive();
      inChild.Release();
      return 0;
    });
  });
  childHolds.Receive();
  {
    NamedMutexLock whileChildHolds(name, 100ms);
    EXPECT_FALSE(whileChildHolds.Owns()) << "parent and child would both be inside";
  }
  parentTried.Send();
  child.join();
  EXPECT_EQ(status, 0);
  NamedMutexLock afterChild(name, 10s);
  EXPECT_TRUE(afterChild.Owns());
}

}  // namespace
}  // namespace Quenwick::Platform
