// The part of the Wii's crypto service that holds the common keys, under which title keys are
// encrypted. The keys are the console's secret and are not built in: the caller supplies them.

#pragma once

#include <array>
#include <optional>

#include "Common/CommonTypes.h"

namespace IOS::HLE
{
using AESKey = std::array<u8, 16>;

namespace IOSC
{
enum class CommonKey : u8
{
  Standard,
  Korean,
};
constexpr u8 COMMON_KEY_COUNT = 2;

// Both may be called from any thread.
void SetCommonKey(CommonKey which, const std::optional<AESKey>& key);
std::optional<AESKey> DecryptTitleKey(CommonKey which, u64 title_id, const AESKey& encrypted);
}  // namespace IOSC
}  // namespace IOS::HLE
