// Starting a program on Windows: CreateProcessW with the program's path and a
// command line quoted so that the program's C runtime splits it back into the
// same items; no shell is involved. Standard input and output are the null
// device, standard error goes into a pipe that is read while the program runs,
// and only these three handles are passed on.
#include <windows.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ProcessLauncher.h"
#include "platform/win32/Win32Text.h"

namespace Quenwick::Platform {
namespace {

using Win32::Handle;
using Win32::ThrowLastError;
using Win32::Widen;

// One command-line item as CommandLineToArgvW and the C runtimes read it back:
// quoted when it holds a blank or a quote, or is empty; backslashes count only
// before a quote, where each is doubled.
void AppendQuoted(std::wstring& line, const std::wstring& item) {
  if (!item.empty() && item.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += item;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : item) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

void KeepTail(std::string& kept, const char* data, std::size_t size) {
  kept.append(data, size);
  if (kept.size() > kKeptErrorOutput) kept.erase(0, kept.size() - kKeptErrorOutput);
}

// Reads what the pipe holds now, without waiting; false once it is closed.
bool DrainAvailable(HANDLE pipe, std::string& kept) {
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[1024];
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0) return false;
    KeepTail(kept, buffer, n);
  }
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    ::DeleteProcThreadAttributeList(list);
    ::HeapFree(::GetProcessHeap(), 0, list);
  }
};
using AttributeList = std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// A list that passes exactly `handles` on to the child.
AttributeList InheritOnly(HANDLE* handles, std::size_t count) {
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* memory = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::HeapAlloc(::GetProcessHeap(), 0, size));
  if (memory == nullptr) Win32::ThrowError(ERROR_NOT_ENOUGH_MEMORY, "cannot allocate the attribute list");
  if (!::InitializeProcThreadAttributeList(memory, 1, 0, &size)) {
    const DWORD error = ::GetLastError();
    ::HeapFree(::GetProcessHeap(), 0, memory);
    Win32::ThrowError(error, "InitializeProcThreadAttributeList");
  }
  AttributeList list(memory);
  if (!::UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                   nullptr, nullptr))
    ThrowLastError("UpdateProcThreadAttribute");
  return list;
}

}  // namespace

ProcessOutcome RunProcess(const std::string& program, const std::vector<std::string>& arguments) {
  const std::wstring application = Widen(program);
  std::wstring commandLine;
  AppendQuoted(commandLine, application);
  for (const auto& argument : arguments) {
    commandLine += L' ';
    AppendQuoted(commandLine, Widen(argument));
  }

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readRaw = nullptr;
  HANDLE writeRaw = nullptr;
  if (!::CreatePipe(&readRaw, &writeRaw, &inheritable, 0)) ThrowLastError("CreatePipe");
  Handle readEnd(readRaw);
  Handle writeEnd(writeRaw);
  // The read end stays here.
  if (!::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) ThrowLastError("SetHandleInformation");
  Handle nullInput(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  Handle nullOutput(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
  if (!nullInput.Valid() || !nullOutput.Valid()) ThrowLastError("cannot open the null device");

  HANDLE passed[] = {nullInput.Get(), nullOutput.Get(), writeEnd.Get()};
  AttributeList attributes = InheritOnly(passed, 3);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullInput.Get();
  startup.StartupInfo.hStdOutput = nullOutput.Get();
  startup.StartupInfo.hStdError = writeEnd.Get();
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr, &startup.StartupInfo, &info))
    ThrowLastError("cannot start " + program);
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  writeEnd.Reset();
  nullInput.Reset();
  nullOutput.Reset();

  // Collect standard error while the program runs; a grandchild that
  // inherited it must not keep this wait going after the program is gone.
  std::string kept;
  bool open = true;
  for (;;) {
    if (open) open = DrainAvailable(readEnd.Get(), kept);
    const DWORD waited = ::WaitForSingleObject(process.Get(), open ? 20 : INFINITE);
    if (waited == WAIT_OBJECT_0) break;
    if (waited == WAIT_FAILED) ThrowLastError("cannot wait for " + program);
  }
  if (open) DrainAvailable(readEnd.Get(), kept);  // what it wrote just before it ended

  ProcessOutcome outcome;
  DWORD code = 0;
  outcome.exited = true;  // Windows has no signals: every end is an exit code
  if (::GetExitCodeProcess(process.Get(), &code)) outcome.exitCode = static_cast<int>(code);
  outcome.errorOutput = std::move(kept);
  return outcome;
}

bool IsExecutableFile(const std::string& path) {
  try {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  } catch (const std::system_error&) {
    return false;
  }
  // What CreateProcessW starts by itself: programs, not scripts.
  if (path.size() < 4) return false;
  std::string extension = path.substr(path.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".exe" || extension == ".com";
}

}  // namespace Quenwick::Platform
