// The two SDP service records of a Wii Remote, and the fragments in which its SDP server sends
// them.

#pragma once

#include <optional>
#include <span>

#include "Common/CommonTypes.h"

namespace IOS::HLE::SDP
{
constexpr u32 HID_SERVICE_HANDLE = 0x0001'0000;
constexpr u32 PNP_SERVICE_HANDLE = 0x0001'0001;

// The whole attribute list of a record, as one data element sequence.
std::span<const u8> GetAttributeList(u32 service_handle);

struct Fragment
{
  std::span<const u8> attributes;
  // Where the next fragment starts; none for the last.
  std::optional<u16> next_offset;
};

// The fragment that an attribute request at this continuation offset gets, if any.
std::optional<Fragment> FindFragment(u32 service_handle, u16 offset);
}  // namespace IOS::HLE::SDP
