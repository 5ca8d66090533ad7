/*
 * Tracks where each DSP register lives while x64 code is generated: at its home in the state
 * struct or in a host register. GetReg brings a register into a host register and locks it, the
 * caller emits code on the operand, and PutReg unlocks it and records whether it changed. Parts
 * such as REG_AC0_M have no place of their own: they are reached by rotating the host register of
 * their 32- or 64-bit parent. Values return to memory when a host register is needed or on a
 * flush. At a branch, a copy of the cache serves as the state that FlushRegs must restore where
 * paths meet.
 */
#include "Core/DSP/Jit/x64/DSPJitRegCache.h"

#include <algorithm>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/DSP/DSPCore.h"
#include "Core/DSP/DSPTables.h"
#include "Core/DSP/Jit/x64/DSPEmitter.h"

namespace DSP::JIT::x64
{
using namespace X64;

namespace
{
// Free registers are taken in this order; the reserved ones are never free.
constexpr std::array ALLOCATION_ORDER = {R8,  R9,  R10, R11, R12, R13, R14, R15,
                                         RSI, RDI, RBX, RCX, RDX, RAX, RBP};
// Host registers the cache never hands out or frees. The emitter code can therefore use RAX, RCX
// and RDX as temporaries between cache calls, while R8 and R9 belong to the two accumulators.
constexpr std::array STATIC_REGS = {RAX, RCX, RDX, RBX, RSP, R8, R9, R15};
// With STATIC_REGS this covers all 16 general registers without overlap. CheckHostRegStates
// expects each of these to be free after a full flush, so a register moved between the lists must
// leave the other.
constexpr std::array ALLOCATABLE_REGS = {RBP, RSI, RDI, R10, R11, R12, R13, R14};

// How a register is stored: its own width, the wider register that contains it if there is one,
// and its bit offset in that parent.
struct Layout
{
  int width_bytes;
  int parent;
  int shift;
};

// The parent is found by offset, so paired names must be numbered in the same order: REG_AC1_H is
// one past REG_AC0_H and so maps to DSP_REG_ACC1_FULL.
constexpr Layout LayoutOf(int reg)
{
  switch (reg)
  {
  case REG_AC0_H:
  case REG_AC1_H:
    return {2, DSP_REG_ACC0_FULL + reg - REG_AC0_H, 32};
  case REG_PROD_L:
  case REG_PROD_M1:
  case REG_PROD_H:
  case REG_PROD_M2:
    return {2, DSP_REG_PROD_FULL, 16 * (reg - REG_PROD_L)};
  case REG_AX0_L:
  case REG_AX1_L:
    return {2, DSP_REG_AX0_PAIR + reg - REG_AX0_L, 0};
  case REG_AX0_H:
  case REG_AX1_H:
    return {2, DSP_REG_AX0_PAIR + reg - REG_AX0_H, 16};
  case REG_AC0_L:
  case REG_AC1_L:
    return {2, DSP_REG_ACC0_FULL + reg - REG_AC0_L, 0};
  case REG_AC0_M:
  case REG_AC1_M:
    return {2, DSP_REG_ACC0_FULL + reg - REG_AC0_M, 16};
  case DSP_REG_AX0_PAIR:
  case DSP_REG_AX1_PAIR:
    return {4, int(DSP_REG_NONE), 0};
  case DSP_REG_ACC0_FULL:
  case DSP_REG_ACC1_FULL:
  case DSP_REG_PROD_FULL:
    return {8, int(DSP_REG_NONE), 0};
  default:
    return {2, int(DSP_REG_NONE), 0};
  }
}

constexpr int Bits(u64 width_bytes)
{
  return int(width_bytes * 8);
}

bool IsAccumulator(int reg)
{
  return reg == DSP_REG_ACC0_FULL || reg == DSP_REG_ACC1_FULL;
}
}  // namespace

// All registers start in memory, including the two with a fixed host register; LoadStaticRegs has
// to run before R8 and R9 count as holding the accumulators.
DSPJitRegCache::DSPJitRegCache(DSPEmitter& owner) : m_owner(owner)
{
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    GuestRegState& state = m_regs[size_t(reg)];
    const Layout layout = LayoutOf(reg);
    state.home = GetRegisterPointer(reg);
    state.loc = state.home;
    state.width_bytes = u64(layout.width_bytes);
    state.parentReg = layout.parent;
    state.shift = layout.parent == int(DSP_REG_NONE) ? 0 : layout.shift;
  }
  m_regs[DSP_REG_ACC0_FULL].fixed_host_reg = R8;
  m_regs[DSP_REG_ACC1_FULL].fixed_host_reg = R9;
  for (const X64Register reg : STATIC_REGS)
    m_xregs[size_t(reg)].guest_reg = DSP_REG_STATIC;
}

// Takes a snapshot of the bookkeeping without emitting code. The copy is temporary and must be
// passed to the merging FlushRegs before it is destroyed, or the destructor asserts.
DSPJitRegCache::DSPJitRegCache(const DSPJitRegCache& cache)
    : m_regs(cache.m_regs), m_xregs(cache.m_xregs), m_owner(cache.m_owner), m_is_temporary(true)
{
}

DSPJitRegCache::~DSPJitRegCache()
{
  ASSERT_MSG(DSPLLE, !m_is_temporary || m_is_merged, "temporary cache not merged");
}

bool DSPJitRegCache::IsValid(int reg) const
{
  ASSERT_MSG(DSPLLE, reg >= 0 && size_t(reg) < m_regs.size(), "bad register name {}", reg);
  return reg >= 0 && size_t(reg) < m_regs.size();
}

// Guards the functions that move or rotate values. A part has no host register of its own, so only
// its parent may be passed to them.
bool DSPJitRegCache::IsWhole(int reg) const
{
  if (!IsValid(reg))
    return false;
  ASSERT_MSG(DSPLLE, m_regs[size_t(reg)].parentReg == int(DSP_REG_NONE),
             "register {} is proxy for {}", reg, m_regs[size_t(reg)].parentReg);
  return m_regs[size_t(reg)].parentReg == int(DSP_REG_NONE);
}

// Gives the memory home. The byte offsets of parts must agree with the bit shifts in LayoutOf: a
// shift of 16 is 2 bytes and a shift of 32 is 4 bytes, low word first.
X64Operand DSPJitRegCache::GetRegisterPointer(int reg) const
{
  DSPRegisters& r = m_owner.GetState().r;
  switch (reg)
  {
  case REG_AR0 ... REG_AR0 + 3:
    return m_owner.StateMem(&r.ar[size_t(reg - REG_AR0)]);
  case REG_IX0 ... REG_IX0 + 3:
    return m_owner.StateMem(&r.ix[size_t(reg - REG_IX0)]);
  case REG_WR0 ... REG_WR0 + 3:
    return m_owner.StateMem(&r.wr[size_t(reg - REG_WR0)]);
  case REG_ST0 ... REG_ST3:
    return m_owner.StateMem(&r.st[size_t(reg - REG_ST0)]);
  case REG_AC0_H:
  case REG_AC1_H:
    return m_owner.StateMem(&r.ac[size_t(reg - REG_AC0_H)]).Displaced(4);
  case REG_CR:
    return m_owner.StateMem(&r.cr);
  case REG_SR:
    return m_owner.StateMem(&r.sr);
  case REG_PROD_L ... REG_PROD_M2:
    return m_owner.StateMem(&r.prod).Displaced(2 * (reg - REG_PROD_L));
  case REG_AX0_L:
  case REG_AX1_L:
    return m_owner.StateMem(&r.ax[size_t(reg - REG_AX0_L)]);
  case REG_AX0_H:
  case REG_AX1_H:
    return m_owner.StateMem(&r.ax[size_t(reg - REG_AX0_H)]).Displaced(2);
  case REG_AC0_L:
  case REG_AC1_L:
    return m_owner.StateMem(&r.ac[size_t(reg - REG_AC0_L)]);
  case REG_AC0_M:
  case REG_AC1_M:
    return m_owner.StateMem(&r.ac[size_t(reg - REG_AC0_M)]).Displaced(2);
  case DSP_REG_AX0_PAIR:
  case DSP_REG_AX1_PAIR:
    return m_owner.StateMem(&r.ax[size_t(reg - DSP_REG_AX0_PAIR)]);
  case DSP_REG_ACC0_FULL:
  case DSP_REG_ACC1_FULL:
    return m_owner.StateMem(&r.ac[size_t(reg - DSP_REG_ACC0_FULL)]);
  case DSP_REG_PROD_FULL:
    return m_owner.StateMem(&r.prod);
  default:
    ASSERT_MSG(DSPLLE, false, "cannot happen");
    return Mem(R15);
  }
}

// Finds a free host register, spilling an unlocked guest register if there is none. The result is
// not yet claimed, so the caller must mark it before asking for another. Returns INVALID_REG when
// every candidate is static, scratch or locked.
X64Register DSPJitRegCache::TakeHostReg()
{
  for (const X64Register reg : ALLOCATION_ORDER)
  {
    if (m_xregs[size_t(reg)].guest_reg == DSP_REG_NONE)
      return reg;
  }

  // Spill the register released longest ago; on a tie the later one in the order goes.
  X64Register first_candidate = INVALID_REG;
  X64Register best = INVALID_REG;
  int best_age = 0;
  for (const X64Register reg : ALLOCATION_ORDER)
  {
    // Static and scratch marks lie outside the guest register range, so the first test must
    // precede the lookup in m_regs.
    const u64 guest = m_xregs[size_t(reg)].guest_reg;
    if (guest >= CACHED_REGISTER_COUNT || m_regs[guest].used)
      continue;
    if (first_candidate == INVALID_REG)
      first_candidate = reg;
    // With the counter at 12, registers released at 4 and 9 have ages 8 and 3, and the first is
    // spilled.
    const int age = m_use_counter - m_regs[guest].last_use;
    if (age >= best_age)
    {
      best_age = age;
      best = reg;
    }
  }
  if (best == INVALID_REG)
    best = first_candidate;
  if (best == INVALID_REG)
    return INVALID_REG;
  MovToMemory(int(m_xregs[size_t(best)].guest_reg));
  return best;
}

// Moves a whole register into a given host register, from memory or from another host register.
// The host must be static or free, since its previous owner mark is overwritten. With load false
// only the bookkeeping changes, which suits a caller about to overwrite the whole value.
void DSPJitRegCache::MovToHostReg(int reg, X64Register host, bool load)
{
  if (!IsWhole(reg))
    return;
  GuestRegState& state = m_regs[size_t(reg)];
  ASSERT_MSG(DSPLLE, !state.used, "moving to host reg in use guest reg {}", reg);
  if (state.loc.IsSimpleReg(host))
    return;

  // Taken before loc changes, so the register left behind can be released below; it is INVALID_REG
  // when the value came from memory.
  const X64Register old_host = state.loc.GetSimpleReg();
  if (m_xregs[size_t(host)].guest_reg != DSP_REG_STATIC)
    m_xregs[size_t(host)].guest_reg = u64(reg);
  if (load)
  {
    const int bits = Bits(state.width_bytes);
    if (bits == 16 || bits == 32 || bits == 64)
      m_owner.MOV(bits, host, state.loc);
    else
      ASSERT_MSG(DSPLLE, false, "unsupported memory size");
  }
  state.loc = host;
  if (old_host != INVALID_REG && m_xregs[size_t(old_host)].guest_reg != DSP_REG_STATIC)
    m_xregs[size_t(old_host)].guest_reg = DSP_REG_NONE;
}

// Picks the host register itself: the fixed one for an accumulator, otherwise whatever TakeHostReg
// yields. A value already in a host register stays where it is.
void DSPJitRegCache::MovToHostReg(int reg, bool load)
{
  if (!IsWhole(reg))
    return;
  GuestRegState& state = m_regs[size_t(reg)];
  if (state.loc.IsSimpleReg())
    return;
  const X64Register host =
      state.fixed_host_reg != INVALID_REG ? X64Register(state.fixed_host_reg) : TakeHostReg();
  if (host != INVALID_REG)
    MovToHostReg(reg, host, load);
}

// Writes a changed value home and releases its host register, unless that is static. The guest
// register must not be locked, as its holder would be left with an operand that no longer tracks
// it.
void DSPJitRegCache::MovToMemory(int reg)
{
  if (!IsWhole(reg))
    return;
  GuestRegState& state = m_regs[size_t(reg)];
  ASSERT_MSG(DSPLLE, !state.used, "moving to memory in use guest reg {}", reg);
  if (state.used)
    m_owner.INT3();
  if (!state.loc.IsSimpleReg())
    return;

  // The rotation must be undone before the sign extension and the store, because both expect bit 0
  // of the value at bit 0 of the host register.
  RotateHostReg(reg, 0, true);
  ASSERT_MSG(DSPLLE, state.shift == 0, "still shifted??");
  const X64Register host = state.loc.GetSimpleReg();
  if (state.dirty)
  {
    // A part written on its own can leave the bits above 39 behind; the home holds them extended.
    if (IsAccumulator(reg))
      m_owner.EmitSignExtend40(host);
    m_owner.MOV(Bits(state.width_bytes), state.home, host);
    state.dirty = false;
  }
  if (m_xregs[size_t(host)].guest_reg != DSP_REG_STATIC)
    m_xregs[size_t(host)].guest_reg = DSP_REG_NONE;
  state.last_use = -1;
  state.loc = state.home;
}

// Brings the part at bit offset shift down to bit 0. Going from 0 to 16 emits ROR 16, from 16 to
// 32 another ROR 16, and from 32 back to 0 a ROL 32. No bits are lost, so the other parts survive.
// With emit false the new shift is recorded without touching the value.
void DSPJitRegCache::RotateHostReg(int reg, int shift, bool emit)
{
  if (!IsWhole(reg))
    return;
  GuestRegState& state = m_regs[size_t(reg)];
  ASSERT_MSG(DSPLLE, state.loc.IsSimpleReg(), "register {} is not a simple reg", reg);
  ASSERT_MSG(DSPLLE, !state.used, "rotating in use guest reg {}", reg);
  const int bits = Bits(state.width_bytes);
  if (emit && state.loc.IsSimpleReg() && (bits == 16 || bits == 32 || bits == 64))
  {
    if (state.shift < shift)
      m_owner.ROR(bits, state.loc, Imm8(u8(shift - state.shift)));
    else if (state.shift > shift)
      m_owner.ROL(bits, state.loc, Imm8(u8(state.shift - shift)));
  }
  state.shift = shift;
}

// Locks a register and returns its host operand. For a part, the operand is the parent's host
// register with the part in its low 16 bits and its neighbours above, so only 16-bit operations
// may write to it. The lock is on the parent: REG_AC0_L and REG_AC0_M cannot be held at once. Each
// call needs a PutReg.
void DSPJitRegCache::GetReg(int reg, X64Operand& out, bool load)
{
  if (!IsValid(reg))
    return;
  const int parent = m_regs[size_t(reg)].parentReg;
  const bool is_part = parent != int(DSP_REG_NONE);
  const int real = is_part ? parent : reg;
  const int rotation = is_part ? m_regs[size_t(reg)].shift : 0;
  // A part is loaded even when it is about to be written, since the write replaces only 16 bits
  // and the rest of the parent must already be there.
  load |= is_part;

  GuestRegState& state = m_regs[size_t(real)];
  ASSERT_MSG(DSPLLE, !state.used, "register {} already in use", real);
  if (state.used)
    m_owner.INT3();

  MovToHostReg(real, load);
  ASSERT_MSG(DSPLLE, state.loc.IsSimpleReg(), "did not get host reg for {}", reg);
  // If nothing was loaded, the whole value will be overwritten, so the shift is reset without
  // emitting a rotation.
  RotateHostReg(real, rotation, load);
  out = state.loc;
  state.used = true;

  // An earlier write to REG_AC0_H or REG_AC1_H corrects only 16 bits and may leave bits 48 to 63
  // stale, so a whole accumulator is extended again before use.
  if (IsAccumulator(reg) && load)
    m_owner.EmitSignExtend40(out.GetSimpleReg());
}

// Brings a written part into the form its register can hold: 0x0080 in REG_AC0_H becomes 0xFF80,
// and 0x1234 in REG_PROD_H becomes 0x0034. The operations are 16 bits wide so that the parent's
// other parts, higher in the same host register, are kept.
void DSPJitRegCache::FixUpSixteenBitPart(int reg, const X64Operand& where)
{
  switch (reg)
  {
  case REG_AC0_H:
  case REG_AC1_H:
    m_owner.MOVSX(16, 8, where.GetSimpleReg(), where);
    break;
  case REG_CR:
  case REG_PROD_H:
    m_owner.MOVZX(16, 8, where.GetSimpleReg(), where);
    break;
  case REG_SR:
    m_owner.AND(16, where, Imm16(SR_WRITABLE));
    break;
  default:
    break;
  }
}

// Ends a GetReg. Pass dirty as true if the operand was written: otherwise the value is not
// corrected to its register's form, and a later spill may drop the change.
void DSPJitRegCache::PutReg(int reg, bool dirty)
{
  if (!IsValid(reg))
    return;
  const int parent = m_regs[size_t(reg)].parentReg;
  const int real = parent != int(DSP_REG_NONE) ? parent : reg;
  GuestRegState& state = m_regs[size_t(real)];
  const X64Operand where = state.loc;

  if (dirty)
  {
    const bool needs_fix =
        reg == REG_AC0_H || reg == REG_AC1_H || reg == REG_CR || reg == REG_PROD_H || reg == REG_SR;
    if (where.IsImm())
    {
      ASSERT(false);
    }
    else if (IsAccumulator(reg))
    {
      // Wraps the result to 40 bits: 0x7F'FFFF'FFFF plus 1 gives 0x80'0000'0000, which is stored
      // as 0xFFFF'FF80'0000'0000.
      m_owner.EmitSignExtend40(where.GetSimpleReg());
    }
    else if (needs_fix && where.IsSimpleReg())
    {
      FixUpSixteenBitPart(reg, where);
    }
    else if (needs_fix && reg == REG_SR)
    {
      m_owner.AND(16, where, Imm16(SR_WRITABLE));
    }
    else if (needs_fix)
    {
      // The parent is in memory: mend the part's own word there.
      const X64Operand home = m_regs[size_t(reg)].home;
      const X64Register scratch = GetFreeXReg();
      m_owner.MOV(16, scratch, home);
      FixUpSixteenBitPart(reg, scratch);
      m_owner.MOV(16, home, scratch);
      PutXReg(scratch);
    }
  }

  state.used = false;
  if (state.loc.IsSimpleReg())
  {
    // Combined with OR, so that a later read does not cancel the store still owed for an earlier
    // write.
    state.dirty |= dirty;
    state.last_use = m_use_counter;
    ++m_use_counter;
  }
}

// Copies a register into host, locking it only for the copy. Extension applies to 16- and 32-bit
// registers; a whole accumulator arrives already sign-extended from GetReg. A 16-bit read without
// extension leaves the upper bits of host as they were.
void DSPJitRegCache::ReadReg(int reg, X64Register host, ReadExtend extend)
{
  X64Operand value;
  GetReg(reg, value, true);
  const int bits = Bits(m_regs[size_t(reg)].width_bytes);
  switch (bits)
  {
  case 16:
    if (extend == ReadExtend::SignExtend)
      m_owner.MOVSX(64, 16, host, value);
    else if (extend == ReadExtend::ZeroExtend)
      m_owner.MOVZX(64, 16, host, value);
    else
      m_owner.MOV(16, host, value);
    break;
  case 32:
    if (extend == ReadExtend::SignExtend)
      m_owner.MOVSX(64, 32, host, value);
    else
      m_owner.MOV(32, host, value);
    // The plain 32-bit MOV also serves zero extension, because on x64 it clears the upper half of
    // the destination.
    break;
  case 64:
    m_owner.MOV(64, host, value);
    break;
  default:
    ASSERT_MSG(DSPLLE, false, "unsupported memory size");
    break;
  }
  PutReg(reg, false);
}

// Stores an immediate or operand at the register's own width. Nothing is loaded for a whole
// register, while GetReg still loads the parent of a part. PutReg then applies the sign extension
// or masking.
void DSPJitRegCache::WriteReg(int reg, X64Operand value)
{
  X64Operand place;
  GetReg(reg, place, false);
  const int bits = Bits(m_regs[size_t(reg)].width_bytes);
  if (value.IsImm())
  {
    switch (bits)
    {
    case 16:
      m_owner.MOV(16, place, Imm16(u16(value.ImmValue())));
      break;
    case 32:
      m_owner.MOV(32, place, Imm32(u32(value.ImmValue())));
      break;
    case 64:
      m_owner.MOV(64, place, Imm64(value.ImmValue()));
      break;
    default:
      ASSERT_MSG(DSPLLE, false, "unsupported memory size");
      break;
    }
  }
  else if (bits == 16 || bits == 32 || bits == 64)
  {
    m_owner.MOV(bits, place, value);
  }
  else
  {
    ASSERT_MSG(DSPLLE, false, "unsupported memory size");
  }
  PutReg(reg, true);
}

// Reserves a scratch register that the cache will neither hand out again nor spill until PutXReg.
// It may emit a store to make room. On failure it emits a trap and returns RAX, which must not be
// given to PutXReg.
X64Register DSPJitRegCache::GetFreeXReg()
{
  const X64Register reg = TakeHostReg();
  ASSERT_MSG(DSPLLE, reg != INVALID_REG, "could not find register");
  if (reg == INVALID_REG)
  {
    m_owner.INT3();
    return RAX;
  }
  m_xregs[size_t(reg)].guest_reg = DSP_REG_USED;
  return reg;
}

void DSPJitRegCache::PutXReg(X64Register reg)
{
  HostRegState& state = m_xregs[size_t(reg)];
  if (state.guest_reg == DSP_REG_STATIC)
  {
    LOG_ERROR(DSPLLE, "Trying to put statically used XReg {}", int(reg));
    return;
  }
  ASSERT_MSG(DSPLLE, state.guest_reg == DSP_REG_USED, "PutXReg without get(Free)XReg");
  state.guest_reg = DSP_REG_NONE;
}

// Assigns the accumulators to R8 and R9. With emit false no load is emitted, so the generated code
// must already have the values there.
void DSPJitRegCache::LoadStaticRegs(bool emit)
{
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    if (m_regs[size_t(reg)].fixed_host_reg != INVALID_REG)
      MovToHostReg(reg, X64Register(m_regs[size_t(reg)].fixed_host_reg), emit);
  }
}

// Sends every register without a fixed host to memory, and leaves the accumulators in R8 and R9
// unrotated. Parts are skipped because they travel with their parent. No register may be locked.
void DSPJitRegCache::FlushMemBackedRegs()
{
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    GuestRegState& state = m_regs[size_t(reg)];
    ASSERT_MSG(DSPLLE, !state.used, "register {} still in use", reg);
    if (state.used)
      m_owner.INT3();
    if (state.fixed_host_reg != INVALID_REG)
    {
      MovToHostReg(reg, X64Register(state.fixed_host_reg), true);
      RotateHostReg(reg, 0, true);
    }
    else if (state.parentReg == int(DSP_REG_NONE))
    {
      MovToMemory(reg);
    }
  }
}

void DSPJitRegCache::CheckFlushed() const
{
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    ASSERT_MSG(DSPLLE, !m_regs[size_t(reg)].loc.IsSimpleReg(), "register {} is still a simple reg",
               reg);
  }
}

// Any scratch register still reserved fails the second check, so a full flush requires that each
// GetFreeXReg has been matched by PutXReg.
void DSPJitRegCache::CheckHostRegStates() const
{
  for (const X64Register reg : {RSP, RBX, R8, R9, R15})
  {
    ASSERT_MSG(DSPLLE, m_xregs[size_t(reg)].guest_reg == DSP_REG_STATIC, "wrong xreg state for {}",
               int(reg));
  }
  for (const X64Register reg : ALLOCATABLE_REGS)
  {
    ASSERT_MSG(DSPLLE, m_xregs[size_t(reg)].guest_reg == DSP_REG_NONE, "wrong xreg state for {}",
               int(reg));
  }
}

// Leaves all guest registers in memory, accumulators included. R8 and R9 stay reserved, so
// LoadStaticRegs can take them up again.
void DSPJitRegCache::FlushRegs()
{
  FlushMemBackedRegs();
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    if (m_regs[size_t(reg)].fixed_host_reg != INVALID_REG)
      MovToMemory(reg);
  }
  CheckFlushed();
  CheckHostRegStates();
}

void DSPJitRegCache::SaveRegs()
{
  FlushRegs();
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    if (m_regs[size_t(reg)].fixed_host_reg != INVALID_REG)
      MovToMemory(reg);
  }
  CheckFlushed();
}

// Prepares for a call out of generated code: guest registers go to memory, where the callee can
// see them, and reserved scratch registers go on the stack. PopPushedRegs must follow, with RSP
// back at the same value.
void DSPJitRegCache::PushRegs()
{
  FlushMemBackedRegs();
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    if (m_regs[size_t(reg)].fixed_host_reg != INVALID_REG)
      MovToMemory(reg);
  }
  CheckFlushed();

  const auto pushed = std::ranges::count_if(
      m_xregs, [](const HostRegState& state) { return state.guest_reg == DSP_REG_USED; });
  // Keeps the stack's 16-byte alignment. Three scratch registers take 24 bytes, and 8 bytes of
  // padding make 32. The padding goes in before the pushes, so it comes off after the pops.
  if (pushed % 2 != 0)
    m_owner.SUB(64, RSP, Imm8(8));
  for (size_t reg = 0; reg < m_xregs.size(); ++reg)
  {
    HostRegState& state = m_xregs[reg];
    if (state.guest_reg == DSP_REG_USED)
    {
      m_owner.PUSH(X64Register(reg));
      // Remembers what was pushed, since the scratch mark itself is cleared on the next line.
      state.saved_on_stack = true;
      state.guest_reg = DSP_REG_NONE;
    }
    ASSERT_MSG(DSPLLE, state.guest_reg == DSP_REG_NONE || state.guest_reg == DSP_REG_STATIC,
               "register {} is still used", reg);
  }
  // The callee may use the 32 bytes above its return address as its own.
  m_owner.SUB(64, RSP, Imm8(u8(ABI_SHADOW_SPACE)));
}

// Undoes PushRegs in exact reverse and marks the scratch registers as reserved again, so their
// holders can go on using them.
void DSPJitRegCache::PopPushedRegs()
{
  m_owner.ADD(64, RSP, Imm8(u8(ABI_SHADOW_SPACE)));
  int popped = 0;
  // Pushes ran from the lowest register number up, so pops must run from the highest down.
  for (int reg = int(m_xregs.size()) - 1; reg >= 0; --reg)
  {
    HostRegState& state = m_xregs[size_t(reg)];
    if (!state.saved_on_stack)
      continue;
    m_owner.POP(X64Register(reg));
    state.saved_on_stack = false;
    state.guest_reg = DSP_REG_USED;
    ++popped;
  }
  if (popped % 2 != 0)
    m_owner.ADD(64, RSP, Imm8(8));
  // The callee may have overwritten R8 and R9 or changed the accumulators in memory, so both are
  // loaded afresh. Other registers are loaded when next requested.
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    if (m_regs[size_t(reg)].fixed_host_reg != INVALID_REG)
      MovToHostReg(reg, X64Register(m_regs[size_t(reg)].fixed_host_reg), true);
  }
}

// Records which guest registers sit in which host registers and with what rotation, in a form
// Place can recreate later. Accumulators are left out because their host registers are fixed.
std::vector<DSPJitRegCache::Placement> DSPJitRegCache::HostPlacements() const
{
  std::vector<Placement> placements;
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    const GuestRegState& state = m_regs[size_t(reg)];
    if (state.parentReg == int(DSP_REG_NONE) && state.fixed_host_reg == INVALID_REG &&
        state.loc.IsSimpleReg())
    {
      placements.push_back({reg, state.loc.GetSimpleReg(), state.shift});
    }
  }
  return placements;
}

// Recreates a recorded placement by loading each value and rotating it. Every host register named
// must be free at that point.
void DSPJitRegCache::Place(std::span<const Placement> placements)
{
  for (const Placement& placement : placements)
  {
    GuestRegState& state = m_regs[size_t(placement.reg)];
    ASSERT_MSG(DSPLLE, m_xregs[size_t(placement.host)].guest_reg == DSP_REG_NONE,
               "host register {} is not free for {}", int(placement.host), placement.reg);
    MovToHostReg(placement.reg, placement.host, true);
    RotateHostReg(placement.reg, placement.shift, true);
    // Marked as changed, so a later MovToMemory emits a store even if no write was seen since.
    state.dirty = true;
    state.last_use = m_use_counter++;
  }
}

// Emits the moves that bring this cache's layout to that of snapshot, so that code after the
// meeting point can rely on one layout whichever path was taken. The snapshot itself changes only
// in being marked as merged.
void DSPJitRegCache::FlushRegs(DSPJitRegCache& snapshot, bool emit)
{
  snapshot.m_is_merged = true;
  const auto host_of = [](const GuestRegState& state) { return state.loc.GetSimpleReg(); };

  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    // Locks are dropped first because the move functions refuse a locked register; the snapshot's
    // locks are put back further down.
    m_regs[size_t(reg)].used = false;
    if (m_regs[size_t(reg)].loc.IsSimpleReg() && !snapshot.m_regs[size_t(reg)].loc.IsSimpleReg())
      MovToMemory(reg);
  }

  // Repeats because one move can free the target of another. If A in R10 wants R11 and B in R11
  // wants a free R12, A may have to wait for B and move on the next pass.
  for (bool moved = true; moved;)
  {
    moved = false;
    for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
    {
      const X64Register here = host_of(m_regs[size_t(reg)]);
      const X64Register there = host_of(snapshot.m_regs[size_t(reg)]);
      if (here == there || there == INVALID_REG)
        continue;
      if (m_xregs[size_t(there)].guest_reg == DSP_REG_NONE)
      {
        MovToHostReg(reg, there, true);
        moved = true;
      }
    }
  }

  // What is left is blocked, for example two registers that want each other's places. Storing them
  // to memory breaks the cycle, and the next loop loads them where they belong.
  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    const X64Register here = host_of(m_regs[size_t(reg)]);
    if (here != INVALID_REG && here != host_of(snapshot.m_regs[size_t(reg)]))
      MovToMemory(reg);
  }

  for (int reg = 0; reg < CACHED_REGISTER_COUNT; ++reg)
  {
    const GuestRegState& target = snapshot.m_regs[size_t(reg)];
    GuestRegState& state = m_regs[size_t(reg)];
    if (target.loc.IsSimpleReg())
    {
      MovToHostReg(reg, target.loc.GetSimpleReg(), true);
      // Host registers can match while rotations differ, so the shift is aligned separately.
      RotateHostReg(reg, target.shift, true);
    }
    state.used = target.used;
    state.last_use = target.last_use;
    // If either path changed the value, code after the meeting point must store it, so the flags
    // are combined rather than copied.
    state.dirty |= target.dirty;
  }

  // With emit false, scratch reservations are taken over from the snapshot. Otherwise they must
  // already match, or the check below asserts.
  if (!emit)
  {
    for (size_t reg = 0; reg < m_xregs.size(); ++reg)
    {
      const u64 target = snapshot.m_xregs[reg].guest_reg;
      u64& here = m_xregs[reg].guest_reg;
      if (target == DSP_REG_USED && here == DSP_REG_NONE)
        here = DSP_REG_USED;
      else if (target == DSP_REG_NONE && here == DSP_REG_USED)
        here = DSP_REG_NONE;
    }
  }

  for (size_t reg = 0; reg < m_xregs.size(); ++reg)
  {
    ASSERT_MSG(DSPLLE, m_xregs[reg].guest_reg == snapshot.m_xregs[reg].guest_reg,
               "cache and current xreg guest_reg mismatch for {}", reg);
  }
  for (size_t reg = 0; reg < m_regs.size(); ++reg)
  {
    const GuestRegState& target = snapshot.m_regs[reg];
    const GuestRegState& state = m_regs[reg];
    ASSERT_MSG(DSPLLE,
               state.loc.IsImm() == target.loc.IsImm() &&
                   state.loc.GetSimpleReg() == target.loc.GetSimpleReg(),
               "cache and current reg loc mismatch for {}", reg);
    ASSERT_MSG(DSPLLE, !target.dirty || state.dirty, "cache and current reg dirty mismatch for {}",
               reg);
    ASSERT_MSG(DSPLLE, state.used == target.used, "cache and current reg used mismatch for {}",
               reg);
    ASSERT_MSG(DSPLLE, state.shift == target.shift, "cache and current reg shift mismatch for {}",
               reg);
  }
  // The last_use values now come from the snapshot, so the counter must too, or the ages
  // TakeHostReg compares would be wrong.
  m_use_counter = snapshot.m_use_counter;
}
}  // namespace DSP::JIT::x64
