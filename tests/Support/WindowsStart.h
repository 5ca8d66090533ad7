// Starts a Windows program for a test with the handles it inherits, trying once more when Wine
// could not load it.

#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace Support
{
// `command` is the program's path and then its arguments. On failure the system's error code is in
// `error`; `before_retry` runs before a start is tried again.
bool StartWindowsProgram(const std::vector<std::string>& command, STARTUPINFOW& start,
                         PROCESS_INFORMATION& child, DWORD& error,
                         const std::function<void()>& before_retry = {});
}  // namespace Support
