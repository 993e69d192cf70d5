// Named machine-wide locks on Windows: a mutex object in the global namespace
// ("Global\..."), so that every session and user of the machine shares it,
// with a security descriptor that lets everyone open, take and release it.
// The system hands an abandoned mutex (its holder ended without releasing it)
// to the next waiter with WAIT_ABANDONED: that waiter holds it as after a
// normal wait. A global name that another user's object refuses falls back to
// the session's namespace ("Local\..."), with a note for the diagnostic log. A mutex belongs to the thread that took
// it; NamedMutex above takes and releases it on the same thread.
#include <windows.h>

#include <sddl.h>

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/NamedMutex.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

using Win32::Handle;

// Allow everyone (WD) MUTEX_ALL_ACCESS (0x1F0001).
constexpr const wchar_t* kEveryoneMayUse = L"D:(A;;0x1F0001;;;WD)";

// "Global\QuenwickLogMutex-123" stays as it is; a name without a namespace
// goes into the global one. A backslash is allowed only after the namespace.
std::wstring ObjectNameFor(const std::string& name) {
  std::string text = name;
  std::string space = "Global\\";
  for (const std::string prefix : {"Global\\", "Local\\"}) {
    if (text.compare(0, prefix.size(), prefix) == 0) {
      space = prefix;
      text.erase(0, prefix.size());
      break;
    }
  }
  for (char& c : text) {
    if (c == '\\' || c == '\0') c = '_';
  }
  return Win32::Widen(space + text);
}

std::mutex& NotesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<std::string>& Notes() {
  static auto* notes = new std::vector<std::string>;
  return *notes;
}

// The mutex object under `objectName`: made with the allow-everyone
// descriptor, or opened when another user made it. Invalid when neither is
// allowed, with the last error set.
Handle CreateOrOpen(const std::wstring& objectName, const std::string& name) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kEveryoneMayUse, SDDL_REVISION_1, &raw, nullptr))
    Win32::ThrowLastError("cannot make the security descriptor for " + name);
  const Win32::LocalPtr<void> descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  Handle mutex(::CreateMutexW(&attributes, FALSE, objectName.c_str()));
  if (mutex.Valid()) return mutex;
  // Made by another user under a descriptor that does not let this one create
  // it: opening what exists is all that is needed.
  if (::GetLastError() == ERROR_ACCESS_DENIED) {
    mutex.Reset(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, objectName.c_str()));
    if (!mutex.Valid()) ::SetLastError(ERROR_ACCESS_DENIED);
  }
  return mutex;
}

Handle OpenOrCreate(const std::string& name) {
  const std::wstring objectName = ObjectNameFor(name);
  Handle mutex = CreateOrOpen(objectName, name);
  if (mutex.Valid()) return mutex;
  const DWORD error = ::GetLastError();
  // Another user holds the global name under a descriptor that shuts this
  // one out (a squatter, or a stricter program): the mutex then serves this
  // session alone, which still excludes the hosts of this user, and a
  // diagnostic line says so.
  if (error == ERROR_ACCESS_DENIED && objectName.rfind(L"Global\\", 0) == 0) {
    Handle local = CreateOrOpen(L"Local\\" + objectName.substr(7), name);
    if (local.Valid()) {
      std::lock_guard lock(NotesLock());
      Notes().push_back("the machine-wide mutex " + name +
                        " is refused by another user's object of that name: it is this session's alone");
      return local;
    }
  }
  Win32::ThrowError(error, "cannot open the lock for " + name);
}

class WindowsMutexLock final : public OsNamedLock {
 public:
  explicit WindowsMutexLock(Handle mutexHandle) : mutex(std::move(mutexHandle)) {}

  void Lock() override { Wait(INFINITE); }
  bool TryLock() override { return Wait(0); }
  void Unlock() override { ::ReleaseMutex(mutex.Get()); }
  // There is no fork() on Windows.
  void ReopenAfterFork() override {}

 private:
  bool Wait(DWORD milliseconds) {
    switch (::WaitForSingleObject(mutex.Get(), milliseconds)) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:  // the holder died: ours now, whatever it left half done
        return true;
      case WAIT_TIMEOUT:
        return false;
      default:
        Win32::ThrowLastError("cannot wait for a named mutex");
    }
  }

  Handle mutex;
};

}  // namespace

std::unique_ptr<OsNamedLock> OsNamedLock::Open(const std::string& name) {
  return std::make_unique<WindowsMutexLock>(OpenOrCreate(name));
}

void OsNamedLock::HookFork(void (*)(), void (*)(), void (*)()) {}

std::vector<std::string> TakeNamedMutexNotes() {
  std::lock_guard lock(NotesLock());
  std::vector<std::string> taken;
  taken.swap(Notes());
  return taken;
}

}  // namespace Quenwick::Platform
