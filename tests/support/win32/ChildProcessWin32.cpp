// Child processes of the Windows tests: CreateProcessW with the items quoted
// as the C runtime splits them, standard output (and error, when collected)
// into a pipe. The header keeps ints: the pipe's read end travels as a C
// runtime descriptor, the process handle stays in a table of this file.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "support/ChildProcess.h"

namespace Quenwick::Testing {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
}

std::wstring Wide(const std::string& text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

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
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Process handles by process id, with the signal a Kill sent (0: none).
struct Started {
  HANDLE process;
  int killedWith;
};
std::mutex tableLock;
std::map<int, Started> table;

Started* Find(int pid) {
  const auto it = table.find(pid);
  return it == table.end() ? nullptr : &it->second;
}

// CreateProcessW, with two more tries when the start failed for a reason
// other than the program itself: Wine fails a start now and then when the new
// process dies while it loads, with many programs starting at once. A name
// without a folder is looked for on PATH, a path is taken as it is.
DWORD Start(std::wstring& line, STARTUPINFOW& startup, PROCESS_INFORMATION& info, const std::string& program) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
      return ERROR_SUCCESS;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_EXE_FORMAT) return error;
    if (attempt == kAttempts) return error;  // the caller reports it
    std::fprintf(stderr, "test support: starting %s failed (error %lu, attempt %d of %d), trying again\n",
                 program.c_str(), static_cast<unsigned long>(error), attempt, kAttempts);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, StandardError errors) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 16)) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::wstring line;
  for (const auto& item : argv) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, Wide(item));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = errors == StandardError::Collected ? writeEnd : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const DWORD error = Start(line, startup, info, argv[0]);
  ::CloseHandle(writeEnd);
  if (error != ERROR_SUCCESS) {
    ::CloseHandle(readEnd);
    throw std::runtime_error("cannot start " + argv[0] + " (error " + std::to_string(error) + ")");
  }
  ::CloseHandle(info.hThread);
  pid = static_cast<int>(info.dwProcessId);
  outFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
  std::lock_guard lock(tableLock);
  table[pid] = Started{info.hProcess, 0};
}

ChildProcess::~ChildProcess() {
  HANDLE process = nullptr;
  {
    std::lock_guard lock(tableLock);
    if (Started* s = Find(pid)) process = s->process;
    table.erase(pid);
  }
  if (process != nullptr) {
    if (!exited) {
      ::TerminateProcess(process, 1);
      ::WaitForSingleObject(process, INFINITE);
    }
    ::CloseHandle(process);
  }
  if (outFd >= 0) ::_close(outFd);
}

bool ChildProcess::ReadMore(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const HANDLE pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(outFd));
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;  // closed
    if (available > 0) {
      char buffer[4096];
      DWORD n = 0;
      if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0) return false;
      pending.append(buffer, n);
      return true;
    }
    if (Left(deadline).count() <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (!ReadMore(Left(deadline))) return {};
  }
}

std::string ChildProcess::ReadRest(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (ReadMore(Left(deadline))) {
  }
  return std::exchange(pending, {});
}

// Windows has no signals: the process is ended, and Wait reports -signal as a
// POSIX parent would see it.
void ChildProcess::Kill(int signal) {
  std::lock_guard lock(tableLock);
  if (Started* s = Find(pid)) {
    if (::TerminateProcess(s->process, 128 + static_cast<UINT>(signal))) s->killedWith = signal;
  }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  HANDLE process = nullptr;
  int killedWith = 0;
  {
    std::lock_guard lock(tableLock);
    if (Started* s = Find(pid)) {
      process = s->process;
      killedWith = s->killedWith;
    }
  }
  if (process == nullptr) return -1000;
  if (::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return -1000;
  exited = true;
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  if (killedWith != 0) return -killedWith;
  status = static_cast<int>(code);
  return status;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, StandardError errors) {
  const auto deadline = Clock::now() + timeout;
  ChildProcess child(argv, errors);
  ProgramRun run;
  run.output = child.ReadRest(timeout);
  run.status = child.Wait(std::max(Left(deadline), std::chrono::milliseconds(1000)));
  return run;
}

std::string TestProgramFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return ".";
  std::wstring path(buffer, n);
  path = path.substr(0, path.find_last_of(L"\\/"));
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace Quenwick::Testing
