// Splits the GPU's command stream into commands and hands each to a callback. All fields of a
// command are big-endian.

#pragma once

#include <algorithm>
#include <concepts>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "Common/Swap.h"
#include "VideoCommon/Commands/Primitive.h"

struct CPState;

namespace OpcodeDecoder
{
namespace Opcode
{
enum : u8
{
  NOP = 0x00,
  LOAD_CP = 0x08,
  LOAD_XF = 0x10,
  LOAD_INDEXED_XF_A = 0x20,
  LOAD_INDEXED_XF_B = 0x28,
  LOAD_INDEXED_XF_C = 0x30,
  LOAD_INDEXED_XF_D = 0x38,
  CALL_DISPLAY_LIST = 0x40,
  // These two have no effect here.
  UPDATE_METRICS = 0x44,
  INVALIDATE_VERTEX_CACHE = 0x48,
  LOAD_BP = 0x61,
  FIRST_DRAW = 0x80,
  LAST_DRAW = 0xBF,
};
}  // namespace Opcode

struct DrawOpcode : Register8
{
  constexpr u8 AttributeTable() const { return Bits<0, 3>(); }
  constexpr Primitive GetPrimitive() const { return Primitive(Bits<3, 3>()); }
};

struct XFLoadHeader : Register32
{
  constexpr u16 Address() const { return u16(Bits<0, 16>()); }
  constexpr u8 Count() const { return u8(Bits<16, 4>() + 1); }
  // The count with the bits above it, which must be clear.
  constexpr u32 WideCountField() const { return Bits<16, 16>(); }
};

struct IndexedXFLoad : Register32
{
  constexpr u16 Address() const { return u16(Bits<0, 12>()); }
  constexpr u8 Count() const { return u8(Bits<12, 4>() + 1); }
  constexpr u32 Index() const { return Bits<16, 16>(); }
};

class Callback
{
public:
  virtual ~Callback() = default;

  virtual void OnXF(u16 address, u8 count, const u8* data) = 0;
  virtual void OnCP(u8 sub_address, u32 value) = 0;
  virtual void OnBP(u8 address, u32 value) = 0;
  virtual void OnIndexedXF(u32 array, u32 index, u16 address, u8 count) = 0;
  virtual void OnPrimitiveCommand(Primitive primitive, u8 table, u32 vertex_size, u16 vertex_count,
                                  const u8* data) = 0;
  virtual void OnDisplayList(u32 address, u32 size) = 0;
  virtual void OnNop(u32 count) = 0;
  virtual void OnUnknown(u8 opcode, const u8* data) = 0;
  // Follows each of the above, with the whole command.
  virtual void OnCommand(const u8* data, u32 size) = 0;

  virtual CPState& CurrentCPState() = 0;
  virtual u32 VertexSizeFor(u8 table) = 0;
};

namespace Detail
{
void CheckXFLoadHeader(XFLoadHeader header);

template <typename Handler>
u32 RunXFLoad(std::span<const u8> data, Handler& callback)
{
  if (data.size() < 5)
    return 0;
  const XFLoadHeader header{Common::ReadBigEndian<u32>(&data[1])};
  const u32 size = 5 + header.Count() * sizeof(u32);
  if (data.size() < size)
    return 0;
  if (header.WideCountField() >= 16) [[unlikely]]
    CheckXFLoadHeader(header);
  callback.OnXF(header.Address(), header.Count(), &data[5]);
  return size;
}

template <typename Handler>
u32 RunDraw(std::span<const u8> data, Handler& callback)
{
  if (data.size() < 3)
    return 0;
  const DrawOpcode opcode{data[0]};
  const u32 vertex_size = callback.VertexSizeFor(opcode.AttributeTable());
  const u16 vertex_count = Common::ReadBigEndian<u16>(&data[1]);
  const u32 size = 3 + vertex_size * vertex_count;
  if (data.size() < size)
    return 0;
  callback.OnPrimitiveCommand(opcode.GetPrimitive(), opcode.AttributeTable(), vertex_size,
                              vertex_count, data.data() + 3);
  return size;
}
}  // namespace Detail

// Runs the command at the start of `data`, which is not empty. Returns its size, or 0 if it is not
// all there yet. A final callback class is called without virtual dispatch.
template <std::derived_from<Callback> Handler>
u32 RunCommand(std::span<const u8> data, Handler& callback)
{
  const auto word_at = [data](size_t offset) { return Common::ReadBigEndian<u32>(&data[offset]); };

  switch (const u8 opcode = data[0])
  {
  case Opcode::NOP:
  {
    const auto end = std::ranges::find_if(data, [](u8 byte) { return byte != Opcode::NOP; });
    const u32 count = u32(end - data.begin());
    callback.OnNop(count);
    return count;
  }

  case Opcode::LOAD_CP:
    if (data.size() < 6)
      return 0;
    callback.OnCP(data[1], word_at(2));
    return 6;

  case Opcode::LOAD_XF:
    return Detail::RunXFLoad(data, callback);

  case Opcode::LOAD_INDEXED_XF_A:
  case Opcode::LOAD_INDEXED_XF_B:
  case Opcode::LOAD_INDEXED_XF_C:
  case Opcode::LOAD_INDEXED_XF_D:
  {
    if (data.size() < 5)
      return 0;
    const IndexedXFLoad load{word_at(1)};
    const u32 array = opcode / 8 + 8;
    callback.OnIndexedXF(array, load.Index(), load.Address(), load.Count());
    return 5;
  }

  case Opcode::CALL_DISPLAY_LIST:
    if (data.size() < 9)
      return 0;
    callback.OnDisplayList(word_at(1), word_at(5));
    return 9;

  case Opcode::LOAD_BP:
    if (data.size() < 5)
      return 0;
    callback.OnBP(data[1], word_at(1) & 0xFF'FFFF);
    return 5;

  default:
    if (opcode >= Opcode::FIRST_DRAW && opcode <= Opcode::LAST_DRAW)
      return Detail::RunDraw(data, callback);
    callback.OnUnknown(opcode, data.data());
    return 1;
  }
}

// Runs every complete command, and returns how many bytes those are.
template <std::derived_from<Callback> Handler>
u32 DecodeBuffer(std::span<const u8> data, Handler& callback)
{
  u32 consumed = 0;
  while (consumed < data.size())
  {
    const u32 size = RunCommand(data.subspan(consumed), callback);
    if (size == 0)
      break;
    callback.OnCommand(&data[consumed], size);
    consumed += size;
  }
  return consumed;
}

struct DecodeResult
{
  u32 bytes = 0;
  // What the console's GPU would have taken, in CPU cycles.
  u32 cycles = 0;
};

// Executes the commands.
DecodeResult DecodeVideoRange(std::span<const u8> data);
// In deterministic dual core, does on the CPU thread what the guest can observe of the commands.
DecodeResult PreprocessVideoRange(std::span<const u8> data);
}  // namespace OpcodeDecoder
