#ifndef QUENWICK_PLATFORM_WIN32_POWER_EVENTS_WIN32_H
#define QUENWICK_PLATFORM_WIN32_POWER_EVENTS_WIN32_H

namespace Quenwick::Platform::Win32 {

// The window class of the hidden windows that receive WM_POWERBROADCAST, one
// per subscription (tests find them by it).
inline constexpr const wchar_t* kPowerEventsWindowClass = L"QuenwickPowerEvents";

}  // namespace Quenwick::Platform::Win32

#endif  // QUENWICK_PLATFORM_WIN32_POWER_EVENTS_WIN32_H
