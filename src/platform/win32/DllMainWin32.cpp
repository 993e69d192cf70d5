// quenwick.dll's entry point. The library's threads (the worker pool, the
// timer, the power notifications) run for the life of the process and are
// never joined, so the module must never be unmapped under them: at load it
// takes a pin on itself (the counterpart of ELF's -z nodelete), after which
// FreeLibrary no longer unloads it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                         reinterpret_cast<LPCWSTR>(&DllMain), &pinned);
  }
  return TRUE;
}
