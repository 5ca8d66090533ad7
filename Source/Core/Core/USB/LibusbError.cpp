/*
 * Builds log text such as "Entity not found (-5: LIBUSB_ERROR_NOT_FOUND)".
 */
#include "Core/USB/LibusbError.h"

#include <fmt/format.h>
#include <libusb.h>

std::string DescribeLibusbError(int code)
{
  return fmt::format("{} ({}: {})", libusb_strerror(code), code, libusb_error_name(code));
}
