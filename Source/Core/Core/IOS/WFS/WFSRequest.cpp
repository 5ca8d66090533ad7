/*
 * Gives the WFS devices checked access to a request's guest buffers. The typed readers go through
 * Read, which tests a field against the in buffer and then against RAM, and yield nothing when
 * either test fails. The out writers go through WriteOut, which cuts an answer to the out buffer
 * and drops it when it would land outside RAM.
 */
#include "Core/IOS/WFS/WFSRequest.h"

#include <algorithm>
#include <vector>

#include "Common/Swap.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/Device.h"

namespace IOS::HLE
{
WFSRequestBuffers::WFSRequestBuffers(Memory::MemoryManager& memory, const IOCtlRequest& request)
    : m_memory(memory), m_in(request.buffer_in), m_in_size(request.buffer_in_size),
      m_out(request.buffer_out), m_out_size(request.buffer_out_size)
{
}

// An empty range passes at any address. Sizes are 64-bit so that file sizes can be tested before
// they are narrowed.
bool WFSRequestBuffers::IsInRAM(u32 address, u64 size) const
{
  return size == 0 || (size <= 0xFFFF'FFFF && m_memory.IsRangeInRAM(address, size_t(size)));
}

bool WFSRequestBuffers::Read(u32 offset, void* destination, u32 size) const
{
  // Added in 64 bits: offset 0xFFFFFFFC plus 4 would wrap to 0 in 32 bits and pass.
  if (u64(offset) + size > m_in_size || !IsInRAM(m_in + offset, size))
    return false;
  m_memory.CopyFromEmu(destination, m_in + offset, size);
  return true;
}

std::optional<u8> WFSRequestBuffers::Byte(u32 offset) const
{
  u8 value;
  return Read(offset, &value, 1) ? std::optional(value) : std::nullopt;
}

std::optional<u16> WFSRequestBuffers::Half(u32 offset) const
{
  u8 bytes[2];
  return Read(offset, bytes, 2) ? std::optional(Common::ReadBigEndian<u16>(bytes)) : std::nullopt;
}

std::optional<u32> WFSRequestBuffers::Word(u32 offset) const
{
  u8 bytes[4];
  return Read(offset, bytes, 4) ? std::optional(Common::ReadBigEndian<u32>(bytes)) : std::nullopt;
}

std::optional<u64> WFSRequestBuffers::Double(u32 offset) const
{
  u8 bytes[8];
  return Read(offset, bytes, 8) ? std::optional(Common::ReadBigEndian<u64>(bytes)) : std::nullopt;
}

std::optional<std::string> WFSRequestBuffers::Path(u32 offset) const
{
  const std::optional<u16> length = Half(offset);
  if (!length)
    return std::nullopt;
  // The length has 16 bits, so at most 65535 bytes are made before Read checks them.
  std::string path(*length, '\0');
  if (!Read(offset + 2, path.data(), *length))
    return std::nullopt;
  // Without a NUL, find gives npos and the minimum keeps the full length. Length 5 with "ab", a
  // NUL and "cd" gives "ab".
  path.resize(std::min(path.size(), path.find('\0')));
  return path;
}

std::string WFSRequestBuffers::Text() const
{
  // The size is the guest's, so nothing is made for it before it is known to lie in RAM.
  if (!IsInRAM(m_in, m_in_size))
    return {};
  std::string text(m_in_size, '\0');
  if (!Read(0, text.data(), m_in_size))
    return {};
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

void WFSRequestBuffers::ClearOut() const
{
  if (IsInRAM(m_out, m_out_size))
    m_memory.Memset(m_out, 0, m_out_size);
}

void WFSRequestBuffers::WriteOut(u32 offset, std::span<const u8> bytes) const
{
  // Also keeps the subtraction below from wrapping.
  if (offset >= m_out_size)
    return;
  // An answer that is too long is cut, not refused: a word at offset 0 of a 2-byte buffer leaves
  // its upper two bytes there.
  const u32 size = u32(std::min<u64>(bytes.size(), m_out_size - offset));
  if (IsInRAM(m_out + offset, size))
    m_memory.CopyToEmu(m_out + offset, bytes.data(), size);
}

void WFSRequestBuffers::WriteOutHalf(u32 offset, u16 value) const
{
  u8 bytes[2];
  Common::WriteBigEndian<u16>(bytes, value);
  WriteOut(offset, bytes);
}

void WFSRequestBuffers::WriteOutWord(u32 offset, u32 value) const
{
  u8 bytes[4];
  Common::WriteBigEndian<u32>(bytes, value);
  WriteOut(offset, bytes);
}

void WFSRequestBuffers::WriteInWord(u32 offset, u32 value) const
{
  // Unlike WriteOut, this writes the whole word or nothing.
  if (u64(offset) + 4 <= m_in_size && IsInRAM(m_in + offset, 4))
    m_memory.WriteU32(value, m_in + offset);
}
}  // namespace IOS::HLE
