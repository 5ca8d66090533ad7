/*
 * Turns request blocks in guest memory into typed requests, and gives devices their default
 * behaviour. Each request's constructor first lets Request read the command and descriptor, then
 * reads its own arguments from the same block, so a request can be rebuilt from its address alone.
 * The buffers of reads, writes and ioctls stay guest addresses that are not checked here; only an
 * open's path and an ioctlv's vector table are copied out. The dump methods log a request together
 * with the memory that it points to.
 */
#include "Core/IOS/Device.h"

#include <algorithm>

#include "Common/PointerWrap.h"
#include "Common/Text/Hex.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE
{
namespace
{
enum RequestOffset : u32
{
  COMMAND = 0x00,
  FD = 0x08,
  ARGUMENT_0 = 0x0C,
  ARGUMENT_1 = 0x10,
  ARGUMENT_2 = 0x14,
  ARGUMENT_3 = 0x18,
  ARGUMENT_4 = 0x1C,
};

constexpr size_t MAX_OPEN_PATH = 64;
constexpr size_t VECTOR_RECORD_SIZE = 8;

// Guest memory that is not there reads as nothing.
std::vector<u8> ReadGuestBytes(Core::System& system, u32 address, u32 size)
{
  Memory::MemoryManager& memory = system.GetMemory();
  // The range is checked whole: if any part lies outside RAM, the result is empty rather than cut
  // short.
  if (size == 0 || !memory.IsRangeInRAM(address, size))
    return {};
  std::vector<u8> bytes(size);
  memory.CopyFromEmu(bytes.data(), address, size);
  return bytes;
}

void DumpBuffer(Core::System& system, Common::Log::LogType type, Common::Log::LogLevel level,
                std::string_view what, u32 address, u32 size)
{
  LOG_AT(level, type, "{} {:#010x} ({:#x} bytes):\n{}", what, address, size,
         HexDump(ReadGuestBytes(system, address, size)));
}
}  // namespace

Request::Request(Core::System& system, u32 address_) : address(address_)
{
  const Memory::MemoryManager& memory = system.GetMemory();
  command = IPCCommandType(memory.ReadU32(address + COMMAND));
  fd = memory.ReadU32(address + FD);
}

OpenRequest::OpenRequest(Core::System& system, u32 address_) : Request(system, address_)
{
  const Memory::MemoryManager& memory = system.GetMemory();
  const u32 path_address = memory.ReadU32(address + ARGUMENT_0);
  flags = memory.ReadU32(address + ARGUMENT_1);
  const std::vector<u8> bytes = ReadGuestBytes(system, path_address, MAX_OPEN_PATH);
  // The path ends at the first zero byte. Without one, all 64 bytes are taken; with an unreadable
  // address, the path is empty.
  path.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

ReadWriteRequest::ReadWriteRequest(Core::System& system, u32 address_) : Request(system, address_)
{
  const Memory::MemoryManager& memory = system.GetMemory();
  buffer = memory.ReadU32(address + ARGUMENT_0);
  size = memory.ReadU32(address + ARGUMENT_1);
}

SeekRequest::SeekRequest(Core::System& system, u32 address_) : Request(system, address_)
{
  const Memory::MemoryManager& memory = system.GetMemory();
  offset = memory.ReadU32(address + ARGUMENT_0);
  mode = memory.ReadU32(address + ARGUMENT_1);
}

IOCtlRequest::IOCtlRequest(Core::System& system, u32 address_) : Request(system, address_)
{
  const Memory::MemoryManager& memory = system.GetMemory();
  request = memory.ReadU32(address + ARGUMENT_0);
  buffer_in = memory.ReadU32(address + ARGUMENT_1);
  buffer_in_size = memory.ReadU32(address + ARGUMENT_2);
  buffer_out = memory.ReadU32(address + ARGUMENT_3);
  buffer_out_size = memory.ReadU32(address + ARGUMENT_4);
}

void IOCtlRequest::Log(std::string_view device_name, Common::Log::LogType type,
                       Common::Log::LogLevel level) const
{
  LOG_AT(level, type, "{} (fd {}) - IOCtl {:#x} (in_size={:#x}, out_size={:#x})", device_name, fd,
         request, buffer_in_size, buffer_out_size);
}

void IOCtlRequest::Dump(Core::System& system, std::string_view device_name,
                        Common::Log::LogType type, Common::Log::LogLevel level) const
{
  Log(device_name, type, level);
  DumpBuffer(system, type, level, "In buffer", buffer_in, buffer_in_size);
  // Shows what the out buffer holds at the time of the call, so a dump made before the device has
  // written its answer shows the older contents.
  DumpBuffer(system, type, level, "Out buffer", buffer_out, buffer_out_size);
}

void IOCtlRequest::DumpUnknown(Core::System& system, std::string_view device_name,
                               Common::Log::LogType type, Common::Log::LogLevel level) const
{
  LOG_AT(level, type, "Unknown IOCtl - {} (fd {}) - IOCtl {:#x}", device_name, fd, request);
  Dump(system, device_name, type, level);
}

IOCtlVRequest::IOCtlVRequest(Core::System& system, u32 address_) : Request(system, address_)
{
  Memory::MemoryManager& memory = system.GetMemory();
  request = memory.ReadU32(address + ARGUMENT_0);
  const u32 in_count = memory.ReadU32(address + ARGUMENT_1);
  const u32 io_count = memory.ReadU32(address + ARGUMENT_2);
  const u32 table = memory.ReadU32(address + ARGUMENT_3);

  // Each count is a byte to IOS; anything larger cannot have come from a guest's library.
  const u64 records = u64(in_count) + io_count;
  // The limits keep the records within m_vectors: at most 255 + 255 = 510 of them, or 4080 bytes
  // of table. The sum is 64 bits wide, so huge counts cannot wrap round to a small one. With no
  // records the table's address does not matter and is not checked.
  if (in_count > 0xFF || io_count > 0xFF ||
      (records != 0 && !memory.IsRangeInRAM(table, records * VECTOR_RECORD_SIZE)))
  {
    // Both counts are still 0 here, so the vector spans are empty and GetVector returns null for
    // every index.
    m_readable = false;
    return;
  }
  m_in_count = in_count;
  m_io_count = io_count;
  for (u32 i = 0; i < records; ++i)
  {
    // A record is an address followed by a size, four bytes each. For i = 2 the address is at
    // table + 16 and the size at table + 20.
    const u32 record = table + i * VECTOR_RECORD_SIZE;
    m_vectors[i] = {memory.ReadU32(record), memory.ReadU32(record + 4)};
  }
}

const IOCtlVRequest::IOVector* IOCtlVRequest::GetVector(size_t index) const
{
  // With two in vectors and one in-out vector, index 2 is the in-out vector and index 3 gives
  // null. The pointer leads into this request and must not outlive it.
  return index < m_in_count + m_io_count ? &m_vectors[index] : nullptr;
}

bool IOCtlVRequest::HasNumberOfValidVectors(size_t in_count, size_t io_count) const
{
  // Comparing the counts first also keeps the span below inside the array, whatever counts the
  // caller passes.
  if (m_in_count != in_count || m_io_count != io_count)
    return false;
  // Only the address is tested: a vector of size 0 passes, and a caller that needs a certain size
  // must check it. With both counts 0 the answer is true, even for an unreadable table, which
  // IsReadable tells apart.
  return std::ranges::all_of(std::span(m_vectors).first(in_count + io_count),
                             [](const IOVector& vector) { return vector.address != 0; });
}

void IOCtlVRequest::Dump(Core::System& system, std::string_view device_name,
                         Common::Log::LogType type, Common::Log::LogLevel level) const
{
  LOG_AT(level, type, "{} (fd {}) - IOCtlV {:#x} (in: {}, io: {})", device_name, fd, request,
         m_in_count, m_io_count);
  for (const IOVector& vector : InVectors())
    DumpBuffer(system, type, level, "In vector", vector.address, vector.size);
  for (const IOVector& vector : IoVectors())
    DumpBuffer(system, type, level, "In-out vector", vector.address, vector.size);
}

void IOCtlVRequest::DumpUnknown(Core::System& system, std::string_view device_name,
                                Common::Log::LogType type, Common::Log::LogLevel level) const
{
  LOG_AT(level, type, "Unknown IOCtlV - {} (fd {}) - IOCtlV {:#x}", device_name, fd, request);
  Dump(system, device_name, type, level);
}

Device::Device(EmulationKernel& ios, std::string device_name, DeviceType type)
    : m_ios(ios), m_name(std::move(device_name)), m_device_type(type)
{
}

// An override calls this first, as DIDevice does, and must keep the same order for saving and
// loading.
void Device::DoState(PointerWrap& p)
{
  p.Do(m_name, m_device_type, m_is_active);
}

// The default accepts any path and flags and only marks the device as open. An override that does
// not call it has to set m_is_active itself if IsOpened is to report it.
std::optional<IPCReply> Device::Open(const OpenRequest&)
{
  m_is_active = true;
  return IPCReply(IPC_SUCCESS);
}

std::optional<IPCReply> Device::Close(u32)
{
  m_is_active = false;
  return IPCReply(IPC_SUCCESS);
}

Core::System& Device::GetSystem() const
{
  // Defined here because the header only declares EmulationKernel and cannot call into it.
  return m_ios.GetSystem();
}

std::optional<IPCReply> Device::Unsupported(std::string_view command) const
{
  LOG_ERROR(IOS, "{} does not support {}()", m_name, command);
  // Answers at once with an error, so the guest is not left waiting for a reply.
  return IPCReply(IPC_EINVAL);
}
}  // namespace IOS::HLE
