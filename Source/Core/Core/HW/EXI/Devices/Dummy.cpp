/*
 * Fills a slot with a device that does nothing: writes are logged and dropped, immediate reads
 * give zero, and the DMA calls log their range and return, so a DMA read leaves the guest's memory
 * as it was.
 */
#include "Core/HW/EXI/Devices/Dummy.h"

#include "Common/Logging/Log.h"

namespace ExpansionInterface
{
CEXIDummy::CEXIDummy(Core::System& system, std::string name)
    : IEXIDevice(system), m_name(std::move(name))
{
}

void CEXIDummy::ImmWrite(u32 data, u32)
{
  LOG_INFO(EXI, "EXI DUMMY {} ImmWrite: {:08x}", m_name, data);
}

u32 CEXIDummy::ImmRead(u32)
{
  LOG_INFO(EXI, "EXI DUMMY {} ImmRead", m_name);
  return 0;
}

void CEXIDummy::DMAWrite(u32 address, u32 size)
{
  LOG_INFO(EXI, "EXI DUMMY {} DMAWrite: {:08x} bytes, from {:08x} to device", m_name, size,
           address);
}

void CEXIDummy::DMARead(u32 address, u32 size)
{
  LOG_INFO(EXI, "EXI DUMMY {} DMARead:  {:08x} bytes, from device to {:08x}", m_name, size,
           address);
}
}  // namespace ExpansionInterface
