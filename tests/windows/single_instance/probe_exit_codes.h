#pragma once
// How the probe tells the test what it saw.
#include <windows.h>

namespace wsi_test {

inline constexpr DWORD kProbeSignalled = 0;
inline constexpr DWORD kProbeFirst = 10;
inline constexpr DWORD kProbeFurther = 11;
inline constexpr DWORD kProbeError = 2;
inline constexpr DWORD kProbeUsage = 64;

}  // namespace wsi_test
