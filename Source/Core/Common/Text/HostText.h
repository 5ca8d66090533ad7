// What the text utilities need from the host.

#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

namespace HostText
{
// The characters that end the directory part of a path.
extern const std::string_view DIRECTORY_ENDS;

// vsnprintf, with a full stop for a decimal point whatever the user's locale.
int PrintInCLocale(char* buffer, std::size_t size, const char* format, std::va_list arguments);
}  // namespace HostText
