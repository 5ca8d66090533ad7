#include "Common/Host/ErrorText.h"

#include <cerrno>
#include <system_error>

std::string GetLastErrorString()
{
  return LastStrerrorString();
}

std::string LastStrerrorString()
{
  return std::generic_category().message(errno);
}
