/*
 * Adds the Windows version to a report. The registry is asked first, and RtlGetVersion steps in
 * when a value there is missing or unreadable; if that function cannot be found either, the three
 * numbers are reported as zero.
 */
#include "Core/Analytics/ReportContents.h"

#include <optional>

#include <windows.h>

#include "Common/Host/LoadedLibrary.h"
#include "Common/Text/Parse.h"

namespace
{
struct WindowsVersion
{
  u32 major = 0;
  u32 minor = 0;
  u32 build = 0;
};

bool ReadVersionValue(const char* name, DWORD type, void* value, DWORD size)
{
  // The call overwrites size with the length it found, which changes this copy only. A value of
  // another type than the one asked for counts as a failure.
  return RegGetValueA(HKEY_LOCAL_MACHINE, R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)", name,
                      type, nullptr, value, &size) == ERROR_SUCCESS;
}

// The registry tells the truth even to a program that runs in a compatibility mode.
std::optional<WindowsVersion> ReadVersionFromRegistry()
{
  WindowsVersion version;
  char build[64];
  // All three must succeed, so a partly filled version is never returned. The build is stored as
  // text: "19045" is parsed to 19045.
  if (ReadVersionValue("CurrentMajorVersionNumber", RRF_RT_REG_DWORD, &version.major,
                       sizeof(u32)) &&
      ReadVersionValue("CurrentMinorVersionNumber", RRF_RT_REG_DWORD, &version.minor,
                       sizeof(u32)) &&
      ReadVersionValue("CurrentBuildNumber", RRF_RT_REG_SZ, build, sizeof(build)) &&
      TryParseUInt32(build, &version.build))
  {
    return version;
  }
  return std::nullopt;
}

WindowsVersion ReadWindowsVersion()
{
  if (const std::optional<WindowsVersion> version = ReadVersionFromRegistry())
    return *version;

  const LoadedLibrary ntdll("ntdll.dll");
  LONG(WINAPI * get_version)(OSVERSIONINFOW*) = nullptr;
  OSVERSIONINFOW info{};
  // RtlGetVersion expects the size to be filled in before the call.
  info.dwOSVersionInfoSize = sizeof(info);
  if (ntdll.GetSymbol("RtlGetVersion", &get_version))
    get_version(&info);
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}
}  // namespace

void DescribeOperatingSystem(AnalyticsReportBuilder& report)
{
  const WindowsVersion version = ReadWindowsVersion();
  report.Add("os-type", "windows");
  report.Add("win-ver-major", version.major);
  report.Add("win-ver-minor", version.minor);
  report.Add("win-ver-build", version.build);
}
