// Named mutexes on Windows: global mutex objects open to everyone, handed on
// when a holder dies (WAIT_ABANDONED), exclusive between processes and, with
// NamedMutex on top, recursive for a thread and exclusive between threads.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <thread>

#include "platform/NamedMutex.h"
#include "win32/Win32TestSupport.h"

namespace Quenwick::Platform {
namespace {

using namespace std::chrono_literals;

std::string UniqueName(const std::string& what) {
  return "Global\\QuenwickTest" + what + "-" + std::to_string(::GetCurrentProcessId());
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::unique_ptr<Quenwick::Testing::ChildProcess> StartHolder(const std::string& name, const std::string& hold) {
  auto holder = std::make_unique<Quenwick::Testing::ChildProcess>(
      std::vector<std::string>{Quenwick::Testing::BuiltProgram("qw_mutex_holder"), name, hold});
  EXPECT_EQ(holder->ReadLine(60s), "held");
  return holder;
}

TEST(NamedMutexWin32, IsAGlobalObjectThatEveryoneMayUse) {
  const std::string name = UniqueName("Descriptor");
  NamedMutex mutex(name);
  HANDLE opened = ::OpenMutexW(READ_CONTROL, FALSE, Wide(name).c_str());
  ASSERT_NE(opened, nullptr) << "the object is in the global namespace under its name";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(opened, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &descriptor),
            ERROR_SUCCESS);
  LPWSTR text = nullptr;
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
  std::wstring sddl(text);
  ::LocalFree(text);
  ::LocalFree(descriptor);
  ::CloseHandle(opened);
  std::transform(sddl.begin(), sddl.end(), sddl.begin(), [](wchar_t c) { return std::towlower(c); });
  // One access-allowed entry: everyone (WD), MUTEX_ALL_ACCESS.
  EXPECT_EQ(sddl, L"d:(a;;0x1f0001;;;wd)");
}

TEST(NamedMutexWin32, ProcessesExcludeEachOtherUntilRelease) {
  const std::string name = UniqueName("Processes");
  auto holder = StartHolder(name, "1500");
  {
    NamedMutexLock bounded(name, 50ms);
    EXPECT_FALSE(bounded.Owns()) << "another process holds it";
  }
  NamedMutexLock lock(name);
  ASSERT_TRUE(lock.Owns());
  // The holder says "released" just before it lets go: it must have said it.
  EXPECT_EQ(holder->ReadLine(60s), "released");
  EXPECT_EQ(holder->Wait(60s), 0);
}

// A holder that dies without releasing leaves the mutex abandoned: the system
// gives it to the next waiter with WAIT_ABANDONED, and NamedMutex counts that
// as obtained, so a crashed host never blocks the others.
TEST(NamedMutexWin32, AKilledHolderAbandonsItAndTheNextWaiterGetsIt) {
  const std::string name = UniqueName("Abandoned");
  {
    auto holder = StartHolder(name, "forever");
    // Opened while the holder lives: the object lasts as long as a handle does.
    HANDLE raw = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, Wide(name).c_str());
    ASSERT_NE(raw, nullptr);
    holder->Kill(9);
    EXPECT_EQ(holder->Wait(60s), -9);
    EXPECT_EQ(::WaitForSingleObject(raw, 10000), WAIT_ABANDONED);
    ::ReleaseMutex(raw);
    ::CloseHandle(raw);
  }
  NamedMutex mutex(name);  // opened before the next holder, so that it waits on the same object
  auto holder = StartHolder(name, "forever");
  EXPECT_FALSE(mutex.WaitFor(50ms));
  std::thread killer([&] {
    std::this_thread::sleep_for(100ms);
    holder->Kill(9);
  });
  mutex.Wait();  // returns once the holder is gone
  killer.join();
  EXPECT_EQ(holder->Wait(60s), -9);
  mutex.Release();
}

TEST(NamedMutexWin32, IsRecursiveForItsThreadAndExcludesOtherThreads) {
  const std::string name = UniqueName("Threads");
  NamedMutex mutex(name);
  mutex.Wait();
  ASSERT_TRUE(mutex.WaitFor(0ms)) << "its holder takes it again";
  mutex.Release();
  bool otherGotIt = true;
  std::thread([&] {
    NamedMutex same(name);
    otherGotIt = same.WaitFor(50ms);
  }).join();
  EXPECT_FALSE(otherGotIt) << "still held once";
  mutex.Release();
  std::thread([&] {
    NamedMutex same(name);
    otherGotIt = same.WaitFor(10s);
    if (otherGotIt) same.Release();
  }).join();
  EXPECT_TRUE(otherGotIt);
  // Released by its holder, the object is free for another process too.
  auto holder = StartHolder(name, "0");
  EXPECT_EQ(holder->Wait(60s), 0);
}

// Another user's object squats the global name with a descriptor that lets
// nobody in: the mutex falls back to this session, still excludes the other
// processes of the session, and a note says so once.
TEST(NamedMutexWin32, ASquattedGlobalNameFallsBackToTheSessionWithANote) {
  const std::string name = UniqueName("Squatted");
  static_cast<void>(TakeNamedMutexNotes());
  PSECURITY_DESCRIPTOR nobody = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &nobody, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nobody, FALSE};
  HANDLE squatter = ::CreateMutexW(&attributes, FALSE, Wide(name).c_str());
  ::LocalFree(nobody);
  ASSERT_NE(squatter, nullptr);
  if (HANDLE probe = ::OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str())) {
    ::CloseHandle(probe);
    ::CloseHandle(squatter);
    GTEST_SKIP() << "this system lets the creator past an empty access list";
  }

  auto holder = StartHolder(name, "1500");
  NamedMutex mutex(name);
  EXPECT_FALSE(mutex.WaitFor(50ms)) << "the holder of the same session excludes this process";
  mutex.Wait();
  EXPECT_EQ(holder->ReadLine(60s), "released");
  mutex.Release();
  const auto notes = TakeNamedMutexNotes();
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes.front().find(name), std::string::npos) << notes.front();
  EXPECT_NE(notes.front().find("this session's alone"), std::string::npos) << notes.front();
  EXPECT_TRUE(TakeNamedMutexNotes().empty()) << "said once";
  ::CloseHandle(squatter);
  EXPECT_EQ(holder->Wait(60s), 0);
}

}  // namespace
}  // namespace Quenwick::Platform
