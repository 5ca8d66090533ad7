// The wording of a failed USB pass-through call in the log.

#pragma once

#include <string>

// "Description (number: NAME)" for one of libusb's error codes.
std::string DescribeLibusbError(int code);
