// The results that the WiiConnect24 services give the guest.

#pragma once

#include "Common/CommonTypes.h"

namespace IOS::HLE::NWC24
{
enum ErrorCode : s32
{
  WC24_OK = 0,
  WC24_ERR_FATAL = -1,
  WC24_ERR_NOT_FOUND = -13,
  WC24_ERR_BROKEN = -14,
  WC24_ERR_FILE_OPEN = -16,
  WC24_ERR_FILE_CLOSE = -17,
  WC24_ERR_FILE_READ = -18,
  WC24_ERR_FILE_WRITE = -19,
  WC24_ERR_VER_MISMATCH = -27,
};

// The WiiConnect24 process's own user and group.
constexpr u16 WC24_UID = 12;
constexpr u16 WC24_GID = 12;
}  // namespace IOS::HLE::NWC24
