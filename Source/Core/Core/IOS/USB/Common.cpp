#include "Core/IOS/USB/Common.h"

#include <algorithm>

#include <fmt/format.h>

#include "Common/Assert.h"
#include "Common/Swap.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE::USB
{
void DeviceDescriptor::Swap()
{
  for (u16* field : {&bcdUSB, &idVendor, &idProduct, &bcdDevice})
    *field = Common::ByteSwap(*field);
}

void ConfigDescriptor::Swap()
{
  wTotalLength = Common::ByteSwap(wTotalLength);
}

void EndpointDescriptor::Swap()
{
  wMaxPacketSize = Common::ByteSwap(wMaxPacketSize);
}

void TransferCommand::CompleteTransfer(s32 return_value) const
{
  m_ios.ScheduleIPCReply(guest_request, return_value, 0);
}

void TransferCommand::CompleteTransferAfter(s32 return_value, u32 expected_time_us) const
{
  const u64 ticks_per_second = m_ios.GetSystem().GetSystemTimers().GetTicksPerSecond();
  const s64 ticks = s64(u64(expected_time_us) * ticks_per_second / 1'000'000);
  m_ios.ScheduleIPCReply(guest_request, return_value, ticks);
}

std::unique_ptr<u8[]> TransferCommand::MakeBuffer(u32 size) const
{
  ASSERT_MSG(IOS_USB, data_address != 0, "Invalid data_address");
  auto buffer = std::make_unique_for_overwrite<u8[]>(size);
  std::fill_n(buffer.get(), size, u8{0});
  Memory::MemoryManager& memory = m_ios.GetSystem().GetMemory();
  if (memory.IsRangeInRAM(data_address, size))
    memory.CopyFromEmu(buffer.get(), data_address, size);
  return buffer;
}

void TransferCommand::FillBuffer(const u8* source, u32 size) const
{
  ASSERT_MSG(IOS_USB, size == 0 || data_address != 0, "Invalid data_address");
  Memory::MemoryManager& memory = m_ios.GetSystem().GetMemory();
  if (size != 0 && memory.IsRangeInRAM(data_address, size))
    memory.CopyToEmu(data_address, source, size);
}

bool TransferCommand::HasValidData(u32 size) const
{
  return size == 0 ||
         (data_address != 0 && m_ios.GetSystem().GetMemory().IsRangeInRAM(data_address, size));
}

void IsoMessage::SetPacketResult(size_t packet_number, u16 value) const
{
  Memory::MemoryManager& memory = m_ios.GetSystem().GetMemory();
  const u32 address = sizes_address + u32(packet_number * sizeof(u16));
  if (memory.IsRangeInRAM(address, sizeof(u16)))
    memory.WriteU16(value, address);
}

u16 IsoMessage::SpreadOverPackets(u16 total) const
{
  for (size_t i = 0; i < sizes.size(); ++i)
  {
    const u16 carried = std::min(sizes[i], total);
    SetPacketResult(i, carried);
    total -= carried;
  }
  return total;
}

bool IsoMessage::HasValidPackets() const
{
  u32 sum = 0;
  for (const u16 size : sizes)
    sum += size;
  return sum <= length && HasValidData(length) &&
         m_ios.GetSystem().GetMemory().IsRangeInRAM(sizes_address, u32(sizes.size() * 2));
}

Device::~Device() = default;

u16 Device::GetVid() const
{
  return GetDeviceDescriptor().idVendor;
}

u16 Device::GetPid() const
{
  return GetDeviceDescriptor().idProduct;
}

bool Device::HasClass(u8 device_class) const
{
  if (GetDeviceDescriptor().bDeviceClass == device_class)
    return true;
  return std::ranges::any_of(GetInterfaces(0), [device_class](const InterfaceDescriptor& d) {
    return d.bInterfaceClass == device_class;
  });
}

std::string Device::GetErrorName(int error_code) const
{
  return fmt::format("unknown error {}", error_code);
}
}  // namespace IOS::HLE::USB
