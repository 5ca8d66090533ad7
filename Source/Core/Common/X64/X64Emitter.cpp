// The window, padding, jumps, calls and stack frames.

#include "Common/X64/X64Emitter.h"

#include <algorithm>
#include <bit>
#include <ranges>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "Common/Assert.h"

namespace X64
{
namespace
{
constexpr u8 JCC_SHORT = 0x70;
constexpr u8 JCC_NEAR = 0x80;
constexpr u8 JMP_SHORT = 0xEB;
constexpr u8 JMP_NEAR = 0xE9;
constexpr u8 CALL_NEAR = 0xE8;
constexpr size_t SHORT_JUMP_SIZE = 2;
constexpr size_t NEAR_JCC_SIZE = 6;

using namespace std::string_view_literals;
constexpr std::array NOP_FORMS = {
    "\x90"sv,
    "\x66\x90"sv,
    "\x0F\x1F\x00"sv,
    "\x0F\x1F\x40\x00"sv,
    "\x0F\x1F\x44\x00\x00"sv,
    "\x66\x0F\x1F\x44\x00\x00"sv,
    "\x0F\x1F\x80\x00\x00\x00\x00"sv,
    "\x0F\x1F\x84\x00\x00\x00\x00\x00"sv,
    "\x66\x0F\x1F\x84\x00\x00\x00\x00\x00"sv,
    "\x66\x66\x0F\x1F\x84\x00\x00\x00\x00\x00"sv,
    "\x66\x66\x66\x0F\x1F\x84\x00\x00\x00\x00\x00"sv,
};

constexpr size_t STACK_ALIGNMENT = 16;
constexpr size_t VECTOR_SIZE = 16;

// From the top: pushed general registers, padding, XMM registers, extra bytes, shadow space.
struct Frame
{
  Frame(RegisterMask mask, size_t rsp_alignment, size_t frame_size)
      : general(u16(mask & ~GeneralMask({RSP}))), vector(u16(mask >> 16))
  {
    const size_t alignment = rsp_alignment - sizeof(u64) * std::popcount(general);
    const size_t vector_bytes =
        vector == 0 ? 0 : alignment % STACK_ALIGNMENT + VECTOR_SIZE * std::popcount(vector);
    subtraction = vector_bytes + frame_size + ABI_SHADOW_SPACE;
    subtraction += (alignment - subtraction) % STACK_ALIGNMENT;
    vector_offset = subtraction - vector_bytes;
  }

  bool Pushes(int reg) const { return general >> reg & 1; }

  template <typename Action>
  void ForEachVectorSlot(Action action) const
  {
    s32 offset = s32(vector_offset);
    for (u16 rest = vector; rest != 0; rest &= u16(rest - 1), offset += s32(VECTOR_SIZE))
      action(X64Register(std::countr_zero(rest)), Mem(RSP, offset));
  }

  u16 general;
  u16 vector;
  size_t subtraction;
  size_t vector_offset;
};
}  // namespace

void X64Emitter::SetCodePtr(u8* pointer, u8* end, bool write_failed)
{
  m_code_ptr = pointer;
  m_code_end = end;
  m_write_failed = write_failed;
}

void X64Emitter::CheckFlags() const
{
  ASSERT_MSG(JIT, !m_flags_locked, "Attempt to modify flags while flags locked!");
}

void X64Emitter::ReserveCodeSpace(size_t bytes)
{
  if (u8* const place = Claim(bytes))
    std::memset(place, INT3_OPCODE, bytes);
}

u8* X64Emitter::AlignCodeTo(size_t alignment)
{
  ASSERT_MSG(JIT, alignment != 0 && (alignment & (alignment - 1)) == 0,
             "Alignment must be power of two");
  ReserveCodeSpace(-reinterpret_cast<size_t>(m_code_ptr) & (alignment - 1));
  return m_code_ptr;
}

void X64Emitter::NOP(size_t bytes)
{
  while (bytes != 0)
  {
    const std::string_view form = NOP_FORMS[std::min(bytes, NOP_FORMS.size()) - 1];
    for (const char byte : form)
      Write8(u8(byte));
    bytes -= form.size();
  }
}

s64 X64Emitter::DistanceTo(const u8* target, size_t instruction_size) const
{
  return s64(reinterpret_cast<u64>(target) - reinterpret_cast<u64>(m_code_ptr) - instruction_size);
}

JumpFixup X64Emitter::WriteDisplacementPlaceholder(Jump kind)
{
  if (kind == Jump::Near)
    Write32(0);
  else
    Write8(0);
  return {m_write_failed ? nullptr : m_code_ptr, kind};
}

JumpFixup X64Emitter::J(Jump kind)
{
  Write8(kind == Jump::Near ? JMP_NEAR : JMP_SHORT);
  return WriteDisplacementPlaceholder(kind);
}

JumpFixup X64Emitter::J_CC(X64Condition condition, Jump kind)
{
  if (kind == Jump::Near)
    Write8(ESCAPE);
  Write8((kind == Jump::Near ? JCC_NEAR : JCC_SHORT) + condition);
  return WriteDisplacementPlaceholder(kind);
}

JumpFixup X64Emitter::CALL()
{
  Write8(CALL_NEAR);
  return WriteDisplacementPlaceholder(Jump::Near);
}

void X64Emitter::SetJumpTarget(const JumpFixup& jump)
{
  if (!jump.address)
    return;

  const s64 distance = m_code_ptr - jump.address;
  if (jump.type == Jump::Short)
  {
    ASSERT_MSG(JIT, distance >= -0x80 && distance < 0x80,
               "Jump::Short target too far away ({}), needs Jump::Near", distance);
    jump.address[-1] = u8(distance);
    return;
  }
  ASSERT_MSG(JIT, distance >= -0x80000000LL && distance < 0x80000000LL,
             "Jump::Near target too far away ({}), needs indirect register", distance);
  const u32 displacement = u32(distance);
  std::memcpy(jump.address - sizeof(displacement), &displacement, sizeof(displacement));
}

void X64Emitter::JMP(const u8* target, Jump kind)
{
  if (const s64 distance = DistanceTo(target, SHORT_JUMP_SIZE); std::in_range<s8>(distance))
  {
    Write8(JMP_SHORT);
    Write8(u8(distance));
    if (kind == Jump::Near)
      ReserveCodeSpace(NEAR_JUMP_SIZE - SHORT_JUMP_SIZE);
    return;
  }
  const s64 distance = DistanceTo(target, NEAR_JUMP_SIZE);
  ASSERT_MSG(JIT, distance >= -0x80000000LL && distance < 0x80000000LL,
             "Jump target too far away ({}), needs indirect register", distance);
  Write8(JMP_NEAR);
  Write32(u32(distance));
}

void X64Emitter::J_CC(X64Condition condition, const u8* target)
{
  if (const s64 distance = DistanceTo(target, SHORT_JUMP_SIZE); std::in_range<s8>(distance))
  {
    Write8(JCC_SHORT + condition);
    Write8(u8(distance));
    return;
  }
  const s64 distance = DistanceTo(target, NEAR_JCC_SIZE);
  ASSERT_MSG(JIT, distance >= -0x80000000LL && distance < 0x80000000LL,
             "Jump target too far away ({}), needs indirect register", distance);
  Write8(ESCAPE);
  Write8(JCC_NEAR + condition);
  Write32(u32(distance));
}

void X64Emitter::CALL(const u8* target)
{
  const u64 distance = u64(DistanceTo(target, NEAR_JUMP_SIZE));
  ASSERT_MSG(JIT, distance < 0x0000000080000000ULL || distance >= 0xFFFFFFFF80000000ULL,
             "CALL out of range ({} calls {})", fmt::ptr(m_code_ptr), fmt::ptr(target));
  Write8(CALL_NEAR);
  Write32(u32(distance));
}

void X64Emitter::WriteIndirect(Operand target, int extension)
{
  target.WriteREX(*this, 0, 0);
  Write8(0xFF);
  target.WriteRest(*this, 0, X64Register(extension));
}

void X64Emitter::JMPptr(Operand target)
{
  if (target.IsImm())
    ASSERT_MSG(JIT, 0, "JMPptr - Imm argument");
  WriteIndirect(target, 4);
}

void X64Emitter::CALLptr(Operand target)
{
  if (target.IsImm())
    ASSERT_MSG(JIT, 0, "CALLptr - Imm argument");
  WriteIndirect(target, 2);
}

void X64Emitter::CallAnywhere(HostFunction function)
{
  if (std::in_range<s32>(DistanceTo(function.Address(), NEAR_JUMP_SIZE)))
  {
    CALL(function.Address());
    return;
  }
  MOV(64, RAX, ImmPtr(function.Address()));
  CALLptr(RAX);
}

void X64Emitter::MoveArguments(std::initializer_list<X64Operand> arguments)
{
  ASSERT(arguments.size() <= ABI_PARAMS.size());
  std::array<X64Register, ABI_PARAMS.size()> sources;
  sources.fill(INVALID_REG);
  std::ranges::transform(arguments, sources.begin(), &X64Operand::GetSimpleReg);

  const auto is_pending = [&](size_t i) {
    return sources[i] != INVALID_REG && sources[i] != ABI_PARAMS[i];
  };
  const auto can_move = [&](size_t i) {
    return is_pending(i) && std::ranges::count(sources, ABI_PARAMS[i]) == 0;
  };
  const auto indices = std::views::iota(size_t{0}, sources.size());

  while (std::ranges::any_of(indices, is_pending))
  {
    if (const auto ready = std::ranges::find_if(indices, can_move); ready != indices.end())
    {
      MOV(64, ABI_PARAMS[*ready], std::exchange(sources[*ready], INVALID_REG));
      continue;
    }
    // Only cycles are left; an exchange shortens one.
    const size_t i = *std::ranges::find_if(indices, is_pending);
    const X64Register from = std::exchange(sources[i], INVALID_REG);
    XCHG(64, ABI_PARAMS[i], from);
    std::ranges::replace(sources, ABI_PARAMS[i], from);
  }

  for (size_t i = 0; const X64Operand& argument : arguments)
  {
    const X64Register to = ABI_PARAMS[i++];
    if (argument.IsImm())
      MOV(64, to, Imm64(argument.ImmValue()));
    else if (argument.IsMemory())
      MOV(32, to, argument);
  }
}

void X64Emitter::CallWithArguments(HostFunction function,
                                   std::initializer_list<X64Operand> arguments)
{
  MoveArguments(arguments);
  CallAnywhere(function);
}

void X64Emitter::CallWithPtrAndConst(HostFunction function, const void* pointer, u32 constant)
{
  CallWithArguments(function, {ImmPtr(pointer), Imm32(constant)});
}

void X64Emitter::CallWithObjectAndTwoRegisters(HostFunction function, const void* object,
                                               X64Register a, X64Register b)
{
  CallWithArguments(function, {ImmPtr(object), a, b});
}

size_t X64Emitter::PushRegistersAndAlignStack(RegisterMask mask, size_t rsp_alignment,
                                              size_t frame_size)
{
  const Frame frame(mask, rsp_alignment, frame_size);
  if (frame.Pushes(RBP))
  {
    PUSH(RBP);
    MOV(64, RBP, RSP);
  }
  for (int reg = RAX; reg <= R15; ++reg)
  {
    if (reg != RBP && frame.Pushes(reg))
      PUSH(X64Register(reg));
  }
  SUB(64, RSP, Imm32(u32(frame.subtraction)));
  frame.ForEachVectorSlot([this](X64Register reg, Operand slot) { MOVAPS(slot, reg); });
  return ABI_SHADOW_SPACE;
}

void X64Emitter::PopRegistersAndAlignStack(RegisterMask mask, size_t rsp_alignment,
                                           size_t frame_size)
{
  const Frame frame(mask, rsp_alignment, frame_size);
  frame.ForEachVectorSlot([this](X64Register reg, Operand slot) { MOVAPS(reg, slot); });
  ADD(64, RSP, Imm32(u32(frame.subtraction)));
  for (int reg = R15; reg >= RAX; --reg)
  {
    if (reg != RBP && frame.Pushes(reg))
      POP(X64Register(reg));
  }
  if (frame.Pushes(RBP))
    POP(RBP);
}
}  // namespace X64
