// The host's error codes as UTF-8 text for log lines and alerts.

#pragma once

#include <string>

// The calling thread's last system error: GetLastError on Windows, errno on Linux.
std::string GetLastErrorString();

// The C library's text for errno.
std::string LastStrerrorString();
