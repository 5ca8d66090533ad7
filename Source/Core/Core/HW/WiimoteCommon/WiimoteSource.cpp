/*
 * Keeps one atomic pointer for each Bluetooth slot, so threads can bind and look up sources
 * without a lock; it does not own them.
 */
#include "Core/HW/WiimoteCommon/WiimoteSource.h"

#include <array>
#include <atomic>

namespace Wiimote
{
namespace
{
std::array<std::atomic<WiimoteCommon::WiimoteSource*>, MAX_BBMOTES> s_slot_sources{};
}  // namespace

WiimoteCommon::WiimoteSource* GetSlotSource(u8 slot)
{
  return slot < MAX_BBMOTES ? s_slot_sources[slot].load() : nullptr;
}

void SetSlotSource(u8 slot, WiimoteCommon::WiimoteSource* source)
{
  if (slot < MAX_BBMOTES)
    s_slot_sources[slot] = source;
}
}  // namespace Wiimote
