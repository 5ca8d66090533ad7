#include "Common/X64/X64Operand.h"

#include <array>
#include <bit>
#include <utility>

#include "Common/Assert.h"
#include "Common/X64/X64Emitter.h"

namespace X64
{
namespace
{
constexpr u8 NO_FORM = 0xCC;

struct NormalOpcodes
{
  u8 to_rm8, to_rm, from_rm8, from_rm, imm8, imm, signed_imm8, al_imm8, eax_imm, extension;
};

constexpr std::array<NormalOpcodes, 11> NORMAL_OPCODES = {{
    {0x00, 0x01, 0x02, 0x03, 0x80, 0x81, 0x83, 0x04, 0x05, 0},                 // ADD
    {0x10, 0x11, 0x12, 0x13, 0x80, 0x81, 0x83, 0x14, 0x15, 2},                 // ADC
    {0x28, 0x29, 0x2A, 0x2B, 0x80, 0x81, 0x83, 0x2C, 0x2D, 5},                 // SUB
    {0x18, 0x19, 0x1A, 0x1B, 0x80, 0x81, 0x83, 0x1C, 0x1D, 3},                 // SBB
    {0x20, 0x21, 0x22, 0x23, 0x80, 0x81, 0x83, 0x24, 0x25, 4},                 // AND
    {0x08, 0x09, 0x0A, 0x0B, 0x80, 0x81, 0x83, 0x0C, 0x0D, 1},                 // OR
    {0x30, 0x31, 0x32, 0x33, 0x80, 0x81, 0x83, 0x34, 0x35, 6},                 // XOR
    {0x88, 0x89, 0x8A, 0x8B, 0xC6, 0xC7, NO_FORM, NO_FORM, NO_FORM, 0},        // MOV
    {0x84, 0x85, 0x84, 0x85, 0xF6, 0xF7, NO_FORM, 0xA8, 0xA9, 0},              // TEST
    {0x38, 0x39, 0x3A, 0x3B, 0x80, 0x81, 0x83, 0x3C, 0x3D, 7},                 // CMP
    {0x86, 0x87, 0x86, 0x87, NO_FORM, NO_FORM, NO_FORM, NO_FORM, NO_FORM, 7},  // XCHG
}};

constexpr u8 MOV_REG_IMM8 = 0xB0;
constexpr u8 MOV_REG_IMM = 0xB8;
constexpr u8 OPERAND_SIZE_PREFIX = 0x66;
constexpr u8 REX = 0x40;
constexpr u8 VEX_TWO_BYTES = 0xC5;
constexpr u8 VEX_THREE_BYTES = 0xC4;

enum Mod : u8
{
  MOD_NO_DISPLACEMENT,
  MOD_DISPLACEMENT8,
  MOD_DISPLACEMENT32,
  MOD_REGISTER,
};

// Where RSP and RBP would stand, the r/m, index and base fields mean something else.
constexpr int FIELD_SIB = 4;
constexpr int FIELD_NO_INDEX = 4;
constexpr int FIELD_NO_BASE = 5;

// The ModRM and SIB bytes have the same shape.
constexpr u8 PackFields(int top, int middle, int bottom)
{
  return u8(top << 6 | (middle & 7) << 3 | (bottom & 7));
}

constexpr int HighBit(X64Register reg)
{
  return reg >> 3 & 1;
}

// Without a REX prefix, these numbers would mean AH to BH in an 8-bit operation.
constexpr bool IsUniformByteRegister(X64Register reg)
{
  return reg >= RSP && reg <= RDI;
}

int ScaleField(int scale)
{
  if (scale == 1 || scale == 2 || scale == 4 || scale == 8)
    return std::countr_zero(unsigned(scale));
  ASSERT_MSG(JIT, 0, "Invalid scale for SIB byte");
  return 0;
}

void WriteBased(X64Emitter& emitter, const X64Operand& operand, X64Register reg)
{
  const s32 displacement = s32(operand.offset);
  Mod mod = std::in_range<s8>(displacement) ? MOD_DISPLACEMENT8 : MOD_DISPLACEMENT32;
  if (displacement == 0 && (operand.base_reg & 7) != FIELD_NO_BASE)
    mod = MOD_NO_DISPLACEMENT;
  if (operand.extra_displacement_bytes != 0)
  {
    const int needed = mod == MOD_NO_DISPLACEMENT ? 0 : mod == MOD_DISPLACEMENT8 ? 1 : 4;
    mod = needed + operand.extra_displacement_bytes <= 1 ? MOD_DISPLACEMENT8 : MOD_DISPLACEMENT32;
  }

  const bool indexed = operand.scale != KIND_BASE;
  emitter.Write8(PackFields(mod, reg, indexed ? FIELD_SIB : int{operand.base_reg}));
  if (indexed)
    emitter.Write8(PackFields(ScaleField(operand.scale), operand.index_reg, operand.base_reg));
  else if ((operand.base_reg & 7) == FIELD_SIB)
    emitter.Write8(PackFields(0, FIELD_NO_INDEX, operand.base_reg));

  if (mod == MOD_DISPLACEMENT8)
    emitter.Write8(u8(displacement));
  else if (mod == MOD_DISPLACEMENT32)
    emitter.Write32(u32(displacement));
}

// The encodings of one operation with an immediate source.
class ImmediateWriter
{
public:
  ImmediateWriter(X64Emitter& emitter, NormalOp op, const X64Operand& dest, const X64Operand& value)
      : m_emitter(emitter), m_op(op), m_opcodes(NORMAL_OPCODES[size_t(op)]), m_dest(dest),
        m_value(value.SignedImmValue())
  {
  }

  void WriteByte() const
  {
    if (m_dest.IsSimpleReg(RAX) && m_opcodes.al_imm8 != NO_FORM)
      Bare(m_opcodes.al_imm8, 1);
    else if (m_dest.IsSimpleReg() && m_op == NormalOp::MOV)
      Bare(MOV_REG_IMM8 + (m_dest.base_reg & 7), 1);
    else
      WithModRM(m_opcodes.imm8, 1);
  }

  void WriteSignExtendedByte() const { WithModRM(m_opcodes.signed_imm8, 1); }

  void WriteFull(int bits) const
  {
    const int bytes = bits == 16 ? 2 : 4;
    if (m_opcodes.signed_imm8 != NO_FORM && std::in_range<s8>(m_value))
      WriteSignExtendedByte();
    else if (m_dest.IsSimpleReg() && m_op == NormalOp::MOV && bits != 64)
      Bare(MOV_REG_IMM + (m_dest.base_reg & 7), bytes);
    else if (m_dest.IsSimpleReg(RAX) && m_opcodes.eax_imm != NO_FORM)
      Bare(m_opcodes.eax_imm, bytes);
    else
      WithModRM(m_opcodes.imm, bytes);
  }

  void WriteQuad() const
  {
    if (!m_dest.IsSimpleReg())
      ASSERT_MSG(JIT, 0, "WriteNormalOp - MOV with 64-bit imm requires register destination");
    else if (m_op != NormalOp::MOV)
      ASSERT_MSG(JIT, 0, "WriteNormalOp - Only MOV can take 64-bit imm");
    else if (std::in_range<s32>(m_value))
      WithModRM(m_opcodes.imm, 4);
    else
      Bare(MOV_REG_IMM + (m_dest.base_reg & 7), 8);
  }

private:
  void Bare(int opcode, int bytes) const
  {
    m_emitter.Write8(u8(opcode));
    WriteValue(bytes);
  }

  void WithModRM(u8 opcode, int bytes) const
  {
    m_emitter.Write8(opcode);
    m_dest.WriteRest(m_emitter, bytes, X64Register(m_opcodes.extension));
    WriteValue(bytes);
  }

  // An immediate is little-endian, as the host itself is.
  void WriteValue(int bytes) const
  {
    switch (bytes)
    {
    case 1:
      m_emitter.Write8(u8(m_value));
      break;
    case 2:
      m_emitter.Write16(u16(m_value));
      break;
    case 4:
      m_emitter.Write32(u32(m_value));
      break;
    default:
      m_emitter.Write64(u64(m_value));
      break;
    }
  }

  X64Emitter& m_emitter;
  NormalOp m_op;
  const NormalOpcodes& m_opcodes;
  const X64Operand& m_dest;
  s64 m_value;
};
}  // namespace

void X64Operand::WriteREX(X64Emitter& emitter, int operation_bits, int operand_bits,
                          X64Register reg) const
{
  if (reg == INVALID_REG)
    reg = operand_reg;

  const int extensions =
      (operation_bits == 64) << 3 | HighBit(reg) << 2 | HighBit(index_reg) << 1 | HighBit(base_reg);
  if (extensions != 0 || (IsSimpleReg() && operand_bits == 8 && IsUniformByteRegister(base_reg)) ||
      (operation_bits == 8 && IsUniformByteRegister(reg)))
  {
    emitter.Write8(u8(REX | extensions));
  }
}

void X64Operand::WriteVEX(X64Emitter& emitter, X64Register first, X64Register second, int length,
                          int prefix, int map, int w) const
{
  const int not_r = !HighBit(first);
  const int not_x = !HighBit(index_reg);
  const int not_b = !HighBit(base_reg);
  const int vvvv = second == INVALID_REG ? 0xF : ~second & 0xF;
  const int tail = vvvv << 3 | length << 2 | prefix;

  if (not_x && not_b && w == 0 && map == 1)
  {
    emitter.Write8(VEX_TWO_BYTES);
    emitter.Write8(u8(not_r << 7 | tail));
    return;
  }
  emitter.Write8(VEX_THREE_BYTES);
  emitter.Write8(u8(not_r << 7 | not_x << 6 | not_b << 5 | map));
  emitter.Write8(u8(w << 7 | tail));
}

void X64Operand::WriteRest(X64Emitter& emitter, int extra_bytes, X64Register reg,
                           bool warn_64bit_offset) const
{
  if (reg == INVALID_REG)
    reg = operand_reg;

  if (scale == KIND_RIP)
  {
    emitter.Write8(PackFields(MOD_NO_DISPLACEMENT, reg, FIELD_NO_BASE));
    const u64 next = reinterpret_cast<u64>(emitter.GetCodePtr()) + sizeof(s32) + extra_bytes;
    const s64 distance = s64(offset - next);
    ASSERT_MSG(JIT, (distance < 0x80000000LL && distance >= -0x80000000LL) || !warn_64bit_offset,
               "WriteRest: op out of range ({:#x} uses {:#x})", next, offset);
    emitter.Write32(u32(distance));
  }
  else if (scale == KIND_REGISTER)
  {
    emitter.Write8(PackFields(MOD_REGISTER, reg, base_reg));
  }
  else if ((scale & 0xF0) == KIND_NO_BASE)
  {
    emitter.Write8(PackFields(MOD_NO_DISPLACEMENT, reg, FIELD_SIB));
    emitter.Write8(PackFields(ScaleField(scale - KIND_NO_BASE), index_reg, FIELD_NO_BASE));
    emitter.Write32(u32(offset));
  }
  else
  {
    WriteBased(emitter, *this, reg);
  }
}

void X64Operand::WriteNormalOp(X64Emitter& emitter, bool to_rm, NormalOp op,
                               const X64Operand& other, int bits) const
{
  if (IsImm())
    ASSERT_MSG(JIT, 0, "WriteNormalOp - Imm argument, wrong order");
  if (bits == 16)
    emitter.Write8(OPERAND_SIZE_PREFIX);

  if (!other.IsImm())
  {
    const NormalOpcodes& opcodes = NORMAL_OPCODES[size_t(op)];
    WriteREX(emitter, bits, bits, other.base_reg);
    if (bits == 8)
      emitter.Write8(to_rm ? opcodes.to_rm8 : opcodes.from_rm8);
    else
      emitter.Write8(to_rm ? opcodes.to_rm : opcodes.from_rm);
    WriteRest(emitter, 0, other.base_reg);
    return;
  }

  WriteREX(emitter, bits, bits);
  if (!to_rm)
    ASSERT_MSG(JIT, 0, "WriteNormalOp - Writing to Imm (!toRM)");

  const ImmediateWriter writer(emitter, op, *this, other);
  const int immediate_bits = other.GetImmBits();
  if (immediate_bits == 8 && bits == 8)
    writer.WriteByte();
  else if (immediate_bits == 8 && NORMAL_OPCODES[size_t(op)].signed_imm8 != NO_FORM)
    writer.WriteSignExtendedByte();
  else if ((immediate_bits == 16 && bits == 16) || (immediate_bits == 32 && bits >= 32))
    writer.WriteFull(bits);
  else if (immediate_bits == 64 && bits == 64)
    writer.WriteQuad();
  else
    ASSERT_MSG(JIT, 0, "WriteNormalOp - Unhandled case {} {}", other.scale, bits);
}

s32 PtrOffset(const void* pointer, const void* base)
{
  const s64 distance = s64(reinterpret_cast<u64>(pointer) - reinterpret_cast<u64>(base));
  ASSERT_MSG(JIT, std::in_range<s32>(distance), "pointer offset out of range");
  return s32(distance);
}
}  // namespace X64
