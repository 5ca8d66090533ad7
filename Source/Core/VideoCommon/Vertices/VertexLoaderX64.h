// The vertex loader that generates x86-64 code: one loop for one vertex format, with no dispatch.
//
// It differs from the table-driven loader in two ways. Positions and texture coordinates are scaled
// only if the attribute table asks for dequantisation, and a texture matrix index keeps its whole
// byte.

#pragma once

#include <memory>
#include <optional>

#include "Common/X64/X64CodeBlock.h"
#include "VideoCommon/Vertices/VertexLoaderBase.h"

class VertexLoaderX64 final : public VertexLoaderBase, private X64::X64CodeBlock
{
public:
  // Null if the host grants no executable memory.
  static std::unique_ptr<VertexLoaderBase> Create(const VertexDescriptor& descriptor,
                                                  const VertexAttributeTable& table);

  u32 RunVertices(const u8* source, u8* destination, u32 count) override;

private:
  // Guest bytes. A load may be wider than what it is after, but not than what is readable.
  struct Source
  {
    X64::X64Operand At(u32 byte = 0) const { return X64::Mem(base, s32(offset + byte)); }
    Source Skip(u32 bytes) const { return {base, offset + bytes, readable - bytes}; }

    X64::X64Register base;
    u32 offset;
    u32 readable;
  };

  VertexLoaderX64(const VertexDescriptor& descriptor, const VertexAttributeTable& table)
      : VertexLoaderBase(descriptor, table)
  {
  }

  bool GenerateVertexLoader();
  void EmitLoop();
  void EmitPositionMatrixIndex();
  void EmitPosition();
  void EmitNormals();
  void EmitColor(u32 index);
  void EmitTexCoord(u32 index, Source matrix_index);

  Source TakeSource(u32 size);
  Source EmitAttributeAddress(u32 array, VertexComponentFormat form, u32 size);

  void EmitReadVector(Source source, ComponentFormat format, u32 count, u32 shift);
  void EmitLoadAndShuffle(Source source, ComponentFormat format, u32 count);
  void EmitLoadOneByOne(Source source, ComponentFormat format, u32 count);
  void EmitLoadBytes(Source source, u32 size);
  void EmitLoadThreeBytes(Source source);
  void EmitStoreVector(s32 offset, u32 count);
  X64::JumpFixup EmitSkipUnlessAmongLast(u32 vertices);

  void EmitReadColor(Source source, ColorFormat format, const X64::X64Operand& destination);
  void EmitDeposit(u32 mask);
  void EmitRepeatTopBits(u8 field_width, u32 low_bits);

  X64::GeneratedFunction<u32(const u8*, u8*, u32, const void*)> m_function;

  // While generating: the bytes of a guest vertex that the code has dealt with, and the jump taken
  // for a vertex without a position.
  u32 m_src_ofs = 0;
  std::optional<X64::JumpFixup> m_skip_jump;
};
