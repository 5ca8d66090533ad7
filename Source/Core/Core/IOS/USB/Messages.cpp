/*
 * Turns guest USB requests into the setup fields, endpoint, length and data address of a transfer
 * message, with one constructor for each request layout. Vector requests are read field by field
 * through VectorReader, while V4 ones are first copied into a fixed record and decoded from there.
 * A constructor hands its base the data address, or 0 where that address sits in the V4 record and
 * the body fills it in. Memory outside RAM yields zeros instead of an error.
 */
#include "Core/IOS/USB/Messages.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE::USB
{
namespace
{
// A vector that is missing, or lies outside RAM, reads as zero. The readers' callers refuse such
// requests before the messages are used.
class VectorReader
{
public:
  VectorReader(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
      : m_memory(ios.GetSystem().GetMemory()), m_ioctlv(ioctlv)
  {
  }

  // Counts the in vectors first and then the in/out ones, so index 1 finds a data buffer whichever
  // group the guest put it in. In and InOut count within their own group instead.
  u32 Address(size_t index) const
  {
    const IOCtlVRequest::IOVector* vector = m_ioctlv.GetVector(index);
    return vector ? vector->address : 0;
  }
  u32 Size(size_t index) const
  {
    const IOCtlVRequest::IOVector* vector = m_ioctlv.GetVector(index);
    return vector ? vector->size : 0;
  }
  u32 In(size_t n) const
  {
    return n < m_ioctlv.InVectors().size() ? m_ioctlv.InVectors()[n].address : 0;
  }
  u32 InOut(size_t n) const
  {
    return n < m_ioctlv.IoVectors().size() ? m_ioctlv.IoVectors()[n].address : 0;
  }

  // Guest values are big-endian and are swapped into host order, except single bytes, which have
  // none. The range is tested before the copy, so a bad address gives 0.
  template <typename T>
  T Read(u32 address) const
  {
    if (address == 0 || !m_memory.IsRangeInRAM(address, sizeof(T)))
      return T{};
    T value;
    m_memory.CopyFromEmu(&value, address, sizeof(T));
    if constexpr (sizeof(T) == 1)
      return value;
    else
      return Common::ByteSwap(value);
  }
  // Swaps a second time to undo the swap in Read: the bytes 34 12 come out of Read as 0x3412 and
  // leave here as 0x1234.
  template <typename T>
  T ReadLittle(u32 address) const
  {
    return Common::ByteSwap(Read<T>(address));
  }

private:
  const Memory::MemoryManager& m_memory;
  const IOCtlVRequest& m_ioctlv;
};

// Gives 32 zero bytes when the buffer is too short or outside RAM, which also leaves the message
// with a data address of 0. A longer buffer is accepted and its tail ignored.
std::array<u8, V4_REQUEST_RECORD_SIZE> ReadV4Record(EmulationKernel& ios, const IOCtlRequest& ioctl)
{
  std::array<u8, V4_REQUEST_RECORD_SIZE> record{};
  Memory::MemoryManager& memory = ios.GetSystem().GetMemory();
  if (ioctl.buffer_in_size >= record.size() && memory.IsRangeInRAM(ioctl.buffer_in, record.size()))
    memory.CopyFromEmu(record.data(), ioctl.buffer_in, record.size());
  return record;
}

// The offset is not checked: offset plus sizeof(T) must stay within the 32 bytes. The u32 at 28
// ends exactly there.
template <typename T>
T At(const std::array<u8, V4_REQUEST_RECORD_SIZE>& record, size_t offset)
{
  return Common::ReadBigEndian<T>(&record[offset]);
}

// The sizes lie back to back as 16-bit values, so the one at index 3 is read from address + 6. A
// count of 0 gives an empty vector.
std::vector<u16> ReadPacketSizes(const VectorReader& vectors, u32 address, u8 count)
{
  std::vector<u16> sizes(count);
  for (u8 i = 0; i < count; ++i)
    sizes[i] = vectors.Read<u16>(address + i * sizeof(u16));
  return sizes;
}

// Byte offsets into the command block that the first in vector points to. A message reads only the
// fields of its own kind of transfer.
enum V5CommandOffset : u32
{
  V5_REQUEST_TYPE = 8,
  V5_REQUEST = 9,
  V5_VALUE = 10,
  V5_INDEX = 12,
  V5_INTR_ENDPOINT = 14,
  V5_ISO_PACKET_COUNT = 16,
  V5_ISO_ENDPOINT = 17,
  V5_BULK_ENDPOINT = 18,
};
}  // namespace

// The base needs the data address before this body runs, hence the temporary reader in the
// initializer.
V0CtrlMessage::V0CtrlMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
    : CtrlMessage(ios, ioctlv, VectorReader(ios, ioctlv).InOut(0))
{
  const VectorReader vectors(ios, ioctlv);
  request_type = vectors.Read<u8>(vectors.In(0));
  request = vectors.Read<u8>(vectors.In(1));
  value = vectors.ReadLittle<u16>(vectors.In(2));
  index = vectors.ReadLittle<u16>(vectors.In(3));
  length = vectors.ReadLittle<u16>(vectors.In(4));
}

V0BulkMessage::V0BulkMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv, bool long_length)
    : BulkMessage(ios, ioctlv, VectorReader(ios, ioctlv).InOut(0))
{
  const VectorReader vectors(ios, ioctlv);
  endpoint = vectors.Read<u8>(vectors.In(0));
  // The flag has to match the request: a long length of 0x00010000 read as 16 bits would come out
  // as 1.
  length = long_length ? vectors.Read<u32>(vectors.In(1)) : vectors.Read<u16>(vectors.In(1));
}

V0IntrMessage::V0IntrMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
    : IntrMessage(ios, ioctlv, VectorReader(ios, ioctlv).InOut(0))
{
  const VectorReader vectors(ios, ioctlv);
  endpoint = vectors.Read<u8>(vectors.In(0));
  length = vectors.Read<u16>(vectors.In(1));
}

V0IsoMessage::V0IsoMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
    : IsoMessage(ios, ioctlv, VectorReader(ios, ioctlv).InOut(1))
{
  const VectorReader vectors(ios, ioctlv);
  endpoint = vectors.Read<u8>(vectors.In(0));
  length = vectors.Read<u16>(vectors.In(1));
  // The count must be read before the sizes, since it decides how many of them are fetched.
  packet_count = vectors.Read<u8>(vectors.In(2));
  sizes_address = vectors.InOut(0);
  sizes = ReadPacketSizes(vectors, sizes_address, packet_count);
}

V4CtrlMessage::V4CtrlMessage(EmulationKernel& ios, const IOCtlRequest& ioctl)
    : CtrlMessage(ios, ioctl, 0)
{
  const auto record = ReadV4Record(ios, ioctl);
  request_type = record[20];
  request = record[21];
  value = At<u16>(record, 22);
  index = At<u16>(record, 24);
  length = At<u16>(record, 26);
  data_address = At<u32>(record, 28);
}

V4StringDescriptorMessage::V4StringDescriptorMessage(EmulationKernel& ios,
                                                     const IOCtlRequest& ioctl)
    : CtrlMessage(ios, ioctl, 0)
{
  const auto record = ReadV4Record(ios, ioctl);
  request_type = MakeRequestType(DIR_DEVICE2HOST, TYPE_STANDARD, REC_DEVICE);
  request = REQUEST_GET_DESCRIPTOR;
  // The high byte 3 selects a string descriptor and the low byte says which, so 2 gives 0x0302.
  // The language in index is US English.
  value = u16(0x0300 + record[20]);
  index = 0x0409;
  length = MAX_LENGTH;
  data_address = At<u32>(record, 28);
}

// Only the bytes that were asked for are looked at, up to the first zero.
void V4StringDescriptorMessage::CompleteTransfer(s32 return_value) const
{
  Memory::MemoryManager& memory = m_ios.GetSystem().GetMemory();
  const u32 available = memory.IsRangeInRAM(data_address, length) ? length : 0;
  std::vector<u8> text(available);
  if (available != 0)
    memory.CopyFromEmu(text.data(), data_address, available);
  // The bytes 41 09 42 00 43 become 41 3F 42; the zero and what follows it stay as they are in
  // guest memory.
  text.erase(std::ranges::find(text, 0), text.end());
  for (u8& byte : text)
  {
    if (byte < 0x20 || byte > 0x7E)
      byte = '?';
  }
  if (!text.empty())
    memory.CopyToEmu(data_address, text.data(), text.size());
  CtrlMessage::CompleteTransfer(return_value);
}

V4IntrMessage::V4IntrMessage(EmulationKernel& ios, const IOCtlRequest& ioctl)
    : IntrMessage(ios, ioctl, 0)
{
  const auto record = ReadV4Record(ios, ioctl);
  // The endpoint takes a whole word in the record, of which the low byte is kept: 0x00000081 gives
  // 0x81.
  endpoint = u8(At<u32>(record, 20));
  length = At<u32>(record, 24);
  data_address = At<u32>(record, 28);
}

V5CtrlMessage::V5CtrlMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
    : CtrlMessage(ios, ioctlv, VectorReader(ios, ioctlv).Address(1))
{
  const VectorReader vectors(ios, ioctlv);
  const u32 command = vectors.In(0);
  request_type = vectors.Read<u8>(command + V5_REQUEST_TYPE);
  request = vectors.Read<u8>(command + V5_REQUEST);
  value = vectors.Read<u16>(command + V5_VALUE);
  index = vectors.Read<u16>(command + V5_INDEX);
  length = u16(vectors.Size(1));
}

V5BulkMessage::V5BulkMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
    : BulkMessage(ios, ioctlv, VectorReader(ios, ioctlv).Address(1))
{
  const VectorReader vectors(ios, ioctlv);
  length = vectors.Size(1);
  endpoint = vectors.Read<u8>(vectors.In(0) + V5_BULK_ENDPOINT);
}

V5IntrMessage::V5IntrMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
    : IntrMessage(ios, ioctlv, VectorReader(ios, ioctlv).Address(1))
{
  const VectorReader vectors(ios, ioctlv);
  length = vectors.Size(1);
  endpoint = vectors.Read<u8>(vectors.In(0) + V5_INTR_ENDPOINT);
}

V5IsoMessage::V5IsoMessage(EmulationKernel& ios, const IOCtlVRequest& ioctlv)
    : IsoMessage(ios, ioctlv, VectorReader(ios, ioctlv).Address(2))
{
  const VectorReader vectors(ios, ioctlv);
  const u32 command = vectors.In(0);
  packet_count = vectors.Read<u8>(command + V5_ISO_PACKET_COUNT);
  endpoint = vectors.Read<u8>(command + V5_ISO_ENDPOINT);
  sizes_address = vectors.Address(1);
  sizes = ReadPacketSizes(vectors, sizes_address, packet_count);
  length = vectors.Size(2);
  // The data buffer must be exactly as large as its packets together: three of 0xC0 bytes need
  // 0x240. At most 255 sizes of 16 bits are added, so the sum can't overflow.
  u32 total_packet_size = 0;
  for (const u16 size : sizes)
    total_packet_size += size;
  ASSERT_MSG(IOS_USB, length == total_packet_size, "Wrong buffer size ({:#x} != {:#x})", length,
             total_packet_size);
}
}  // namespace IOS::HLE::USB
