// Writes GPU commands by their numbers, as a guest would, without the emulator's own definitions.

#pragma once

#include <bit>
#include <initializer_list>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

namespace Support
{
// The writers append to one buffer and return the object, so that calls chain. Words go out high
// byte first: U32(0x12345678) gives 12 34 56 78.
class GpuCommands
{
public:
  // The low three bits are clear, since Begin puts the vertex table there: QUADS with table 7
  // gives 0x87.
  enum Draw : u8
  {
    QUADS = 0x80,
    TRIANGLES = 0x90,
    STRIP = 0x98,
    FAN = 0xA0,
    LINES = 0xA8,
    LINE_STRIP = 0xB0,
    POINTS = 0xB8,
  };

  GpuCommands& Bytes(std::span<const u8> bytes)
  {
    for (const u8 byte : bytes)
      U8(byte);
    return *this;
  }
  GpuCommands& U8(u32 value)
  {
    m_bytes.push_back(u8(value));
    return *this;
  }
  GpuCommands& U16(u32 value) { return U8(value >> 8).U8(value); }
  GpuCommands& U32(u32 value) { return U16(value >> 16).U16(value); }
  GpuCommands& Floats(std::initializer_list<float> values)
  {
    for (const float value : values)
      U32(std::bit_cast<u32>(value));
    return *this;
  }

  GpuCommands& BP(u32 address, u32 value)
  {
    // The mask keeps a wide value from spilling into the address: BP(0x45, 2) gives 61 45 00 00
    // 02.
    return U8(0x61).U32(address << 24 | (value & 0xFFFFFF));
  }
  GpuCommands& CP(u32 address, u32 value) { return U8(0x08).U8(address).U32(value); }
  // To be followed by the words.
  GpuCommands& BeginXF(u32 address, u32 count) { return U8(0x10).U32((count - 1) << 16 | address); }
  // The length field holds the count less one, here 0.
  GpuCommands& XF(u32 address, u32 value) { return BeginXF(address, 1).U32(value); }
  // The list must not be empty, or the count less one would wrap.
  GpuCommands& XFFloats(u32 address, std::initializer_list<float> values)
  {
    return BeginXF(address, u32(values.size())).Floats(values);
  }
  // From array 12 to 15.
  GpuCommands& IndexedXF(u32 array, u32 index, u32 address, u32 count)
  {
    // Arrays 12 to 15 give the opcodes 0x20, 0x28, 0x30 and 0x38. The count has four bits, for 1
    // to 16 words, and the address the twelve below.
    return U8((array - 8) * 8).U32(index << 16 | (count - 1) << 12 | address);
  }
  GpuCommands& Call(u32 address, u32 size) { return U8(0x40).U32(address).U32(size); }
  // To be followed by the vertices.
  GpuCommands& Begin(u32 draw, u32 count, u32 table = 0) { return U8(draw | table).U16(count); }

  GpuCommands& PadToBurst()
  {
    // Rounds up to 32 bytes with zeros: 33 becomes 64, and 64 stays.
    m_bytes.resize((m_bytes.size() + 31) / 32 * 32);
    return *this;
  }

  u32 Size() const { return u32(m_bytes.size()); }
  const std::vector<u8>& Get() const { return m_bytes; }

private:
  std::vector<u8> m_bytes;
};
}  // namespace Support
