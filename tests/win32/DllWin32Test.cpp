// quenwick.dll as a host loads it: the C functions by name, and a module that
// stays mapped after FreeLibrary (it pins itself, since its threads outlive
// every call).
#include <windows.h>

#include <gtest/gtest.h>

#include "win32/Win32TestSupport.h"

namespace {

TEST(QuenwickDll, LoadsExportsByNameAndStaysLoadedAfterFreeLibrary) {
  const std::string path = Quenwick::Testing::TestProgramFolder() + "\\quenwick.dll";
  const std::wstring widePath(path.begin(), path.end());  // the build folder's path is ASCII
  ASSERT_EQ(::GetModuleHandleW(L"quenwick.dll"), nullptr) << "this program does not link the DLL";
  HMODULE module = ::LoadLibraryW(widePath.c_str());
  ASSERT_NE(module, nullptr) << "error " << ::GetLastError();
  for (const char* name : {"_qwSelfTest", "_qwCreateConfig", "_qwStart", "_qwStop", "_qwSessionStop"}) {
    EXPECT_NE(reinterpret_cast<void*>(::GetProcAddress(module, name)), nullptr) << name;
  }
  EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(module, "DllMain")), nullptr) << "nothing else is exported";
  // A call into the loaded library: nothing is loaded yet, so it says so.
  using GetPrivacyMode = int(__cdecl*)();
  const auto getPrivacyMode =
      reinterpret_cast<GetPrivacyMode>(reinterpret_cast<void*>(::GetProcAddress(module, "_qwGetPrivacyMode")));
  ASSERT_NE(getPrivacyMode, nullptr);
  EXPECT_EQ(getPrivacyMode(), -7);  // QW_NOT_LOADED

  EXPECT_TRUE(::FreeLibrary(module));
  EXPECT_EQ(::GetModuleHandleW(L"quenwick.dll"), module) << "pinned: still mapped at the same place";
}

}  // namespace
