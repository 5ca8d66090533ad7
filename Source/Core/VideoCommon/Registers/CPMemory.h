// The command processor's (CP) register file, which the command stream loads: vertex formats, the
// arrays of indexed attributes, and the default matrix indices.

#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "Common/CommonTypes.h"
#include "VideoCommon/Registers/CPVertexFormat.h"
#include "VideoCommon/Registers/MatrixIndices.h"

// The high nibble of a sub-address selects the register; the low one a table or an array.
namespace CPAddress
{
enum : u8
{
  PERFORMANCE_SELECT = 0x20,
  MATINDEX_A = 0x30,
  MATINDEX_B = 0x40,
  VCD_LO = 0x50,
  VCD_HI = 0x60,
  CP_VAT_REG_A = 0x70,
  CP_VAT_REG_B = 0x80,
  CP_VAT_REG_C = 0x90,
  ARRAY_BASE = 0xA0,
  ARRAY_STRIDE = 0xB0,

  GROUP_MASK = 0xF0,
};
}  // namespace CPAddress

namespace CPArray
{
enum : u32
{
  POSITION = 0,
  NORMAL = 1,
  COLOR0 = 2,
  TEXCOORD0 = 4,
  // The sources of the four indexed XF loads follow the arrays of vertex attributes.
  XF_A = 12,

  NUM_VERTEX_ARRAYS = XF_A,
  COUNT = 16,
};
}  // namespace CPArray

constexpr u32 NUM_ATTRIBUTE_TABLES = 8;

struct CPState
{
  static constexpr u32 NUM_REGISTERS = 256;

  constexpr CPState() = default;
  // From one word a sub-address, as FIFO logs hold it.
  explicit CPState(std::span<const u32, NUM_REGISTERS> registers);

  void LoadRegister(u8 sub_address, u32 value);

  constexpr u32 GetElementAddress(u32 array, u32 index) const
  {
    return array_bases[array] + array_strides[array] * index;
  }

  std::array<u32, CPArray::COUNT> array_bases{};
  std::array<u32, CPArray::COUNT> array_strides{};
  MatrixIndexA matrix_index_a;
  MatrixIndexB matrix_index_b;
  VertexDescriptor vtx_desc;
  std::array<VertexAttributeTable, NUM_ATTRIBUTE_TABLES> vtx_attr;
};

static_assert(sizeof(CPState) == 240);
static_assert(offsetof(CPState, matrix_index_a) == 128 && offsetof(CPState, vtx_attr) == 144);

// The state of the stream being executed.
inline constinit CPState g_main_cp_state;
// The state of the CPU thread's pass that runs ahead of it in deterministic dual core.
inline constinit CPState g_preprocess_cp_state;

void CopyMainCPStateToPreprocess();
