// The in and out buffers of a WFS request: fields are read big-endian and only from within the in
// buffer, and answers are written only within the out buffer, both in guest RAM.

#pragma once

#include <optional>
#include <span>
#include <string>

#include "Common/CommonTypes.h"

namespace Memory
{
class MemoryManager;
}

namespace IOS::HLE
{
struct IOCtlRequest;

// Results of the WFS devices.
enum WFSResult : s32
{
  WFS_EINVAL = -4,
  WFS_EEMPTY = -10003,
  WFS_EBADFD = -10026,
  WFS_EEXIST = -10027,
  WFS_ENOENT = -10028,
  WFS_FILE_IS_OPENED = -10032,
  WFS_INVALID_TICKET = -11028,
};

class WFSRequestBuffers
{
public:
  WFSRequestBuffers(Memory::MemoryManager& memory, const IOCtlRequest& request);

  std::optional<u8> Byte(u32 offset) const;
  std::optional<u16> Half(u32 offset) const;
  std::optional<u32> Word(u32 offset) const;
  std::optional<u64> Double(u32 offset) const;
  // A 16-bit length and that many characters, cut at the first NUL.
  std::optional<std::string> Path(u32 offset) const;
  // Up to the first NUL or the end of the in buffer.
  std::string Text() const;

  void ClearOut() const;
  void WriteOut(u32 offset, std::span<const u8> bytes) const;
  void WriteOutHalf(u32 offset, u16 value) const;
  void WriteOutWord(u32 offset, u32 value) const;
  // Some answers go back into the in buffer.
  void WriteInWord(u32 offset, u32 value) const;

  // Whether guest bytes to be moved lie in RAM.
  bool IsInRAM(u32 address, u64 size) const;

private:
  bool Read(u32 offset, void* destination, u32 size) const;

  Memory::MemoryManager& m_memory;
  u32 m_in;
  u32 m_in_size;
  u32 m_out;
  u32 m_out_size;
};
}  // namespace IOS::HLE
