// Guest loads and stores take one of three shapes. The fast one touches the host's view of guest
// memory directly, and is patched if it ever faults. The guarded one asks the BAT table first. The
// slow one calls the MMU.

#include <bit>

#include "Common/BitSet.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/PowerPC/Debug/MemChecks.h"
#include "Core/PowerPC/Jit64/Support/EmuCodeBlock.h"
#include "Core/PowerPC/JitCommon/JitBase.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/System.h"

using namespace X64;
using PowerPC::MMU;

namespace
{
HostFunction ReadRoutine(int bits)
{
  switch (bits)
  {
  case 8:
    return Thunk<&MMU::ReadU8>();
  case 16:
    return Thunk<&MMU::ReadU16>();
  case 32:
    return Thunk<&MMU::ReadU32>();
  default:
    return Thunk<&MMU::ReadU64>();
  }
}

HostFunction WriteRoutine(int bits, bool in_guest_order)
{
  switch (bits)
  {
  case 8:
    return Thunk<&MMU::WriteU8>();
  case 16:
    return in_guest_order ? Thunk<&MMU::WriteU16Swapped>() : Thunk<&MMU::WriteU16>();
  case 32:
    return in_guest_order ? Thunk<&MMU::WriteU32Swapped>() : Thunk<&MMU::WriteU32>();
  default:
    return in_guest_order ? Thunk<&MMU::WriteU64Swapped>() : Thunk<&MMU::WriteU64>();
  }
}

// Swaps while emitting, so the store itself is a plain one: 0x1234 at 16 bits goes out as the
// immediate 0x3412.
X64Operand NarrowImmediate(int bits, u32 value, bool swap)
{
  if (bits == 8)
    return Imm8(u8(value));
  if (bits == 16)
    return Imm16(swap ? std::byteswap(u16(value)) : u16(value));
  return Imm32(swap ? std::byteswap(value) : value);
}

RegisterMask MaskOf(const X64Operand& operand)
{
  return operand.IsSimpleReg() ? GeneralMask({operand.GetSimpleReg()}) : 0;
}
}  // namespace

// Inlines the read of a hardware register whose address is known.
template <typename T>
class EmuCodeBlock::MMIOLoadEmitter final : public MMIO::ReadVisitor<T>
{
public:
  static void Emit(EmuCodeBlock& code, const MemoryAccess& access, u32 address)
  {
    MMIOLoadEmitter visitor(code, access, address);
    code.m_jit.m_system.GetMemory().GetMMIOMapping()->GetReadHandler<T>(address).Visit(visitor);
  }

private:
  MMIOLoadEmitter(EmuCodeBlock& code, const MemoryAccess& access, u32 address)
      : m_code(code), m_access(access), m_address(address)
  {
  }

  void VisitConstant(T value) override
  {
    const bool is_signed = m_access.flags & ACCESS_SIGN_EXTEND;
    // Extended now rather than by the emitted code: a signed 16-bit 0x8000 is loaded as
    // 0xFFFF8000.
    m_code.MOV(32, m_access.value, Imm32(is_signed ? u32(std::make_signed_t<T>(value)) : value));
  }

  void VisitDirect(const T* variable, u32 mask) override
  {
    m_code.MOV(64, RSCRATCH, ImmPtr(variable));
    // The mask covers the whole of T, as 0xFFFF does for u16, so the load can extend the value by
    // itself.
    if (T(~mask) == 0)
    {
      m_code.ExtendLoadedValue(m_access, Mem(RSCRATCH));
      return;
    }
    m_code.MOVZX(32, m_access.bits, RSCRATCH, Mem(RSCRATCH));
    m_code.AND(32, RSCRATCH, Imm32(mask));
    m_code.ExtendLoadedValue(m_access, RSCRATCH);
  }

  void VisitComplex(const MMIO::ReadHandlingMethod<T>& method) override
  {
    // The method's address goes into the code, so the handler must live as long as the code does.
    m_code.EmitCall(Thunk<&MMIO::ReadHandlingMethod<T>::Read>(),
                    {ImmPtr(&method), ImmPtr(&m_code.m_jit.m_system), Imm32(m_address)},
                    m_access.live);
    m_code.ExtendLoadedValue(m_access, ABI_RETURN);
  }

  EmuCodeBlock& m_code;
  const MemoryAccess& m_access;
  u32 m_address;
};

bool EmuCodeBlock::StoreClobbersValue(int bits, bool swap)
{
  // Without MOVBE the bytes are reversed in the value's own register before the store; a single
  // byte needs no reversal.
  return swap && bits > 8 && !cpu_info.bMOVBE;
}

// Watched memory is left out of the translated view only, and a block may run untranslated although
// the options were read while the guest translated.
bool EmuCodeBlock::UsesFastmem(u8 flags) const
{
  const bool translating = m_jit.m_ppc_state.feature_flags & FEATURE_FLAG_MSR_DR;
  return m_jit.jo.fastmem && !(flags & (ACCESS_FORCE_SLOW | ACCESS_FROM_ROUTINE)) &&
         (translating || !m_jit.m_system.GetPowerPC().GetMemChecks().HasAny());
}

// The check reads the table for translated data accesses, so it means nothing for an untranslated
// one. Direct access also goes past the emulated data cache, which therefore has to be off.
bool EmuCodeBlock::CanCheckRamInline(u8 flags) const
{
  const PowerPC::PowerPCState& state = m_jit.m_ppc_state;
  const bool translating =
      (flags & ACCESS_FROM_ROUTINE) || (state.feature_flags & FEATURE_FLAG_MSR_DR);
  return translating && !(flags & ACCESS_FORCE_SLOW) && m_jit.jo.fastmem_arena &&
         !state.data_cache_enabled && !m_jit.GetSettings().accurate_cpu_cache;
}

// A fault writes a jump over the access. Where the access is shorter than that jump, it is written
// again with a wider displacement, which costs nothing when it runs; a NOP after it would be one
// more instruction on every pass.
template <typename Emit>
void EmuCodeBlock::EmitWithPatchRoom(u8* start, const Emit& emit)
{
  // If the first pass comes out short, the second overwrites it: an access of NEAR_JUMP_SIZE - 1
  // bytes is emitted again with room 1. So emit must be able to run twice and fill in its results
  // anew.
  emit(0);
  const size_t size = size_t(GetCodePtr() - start);
  if (size >= NEAR_JUMP_SIZE || HasWriteFailed())
    return;
  SetCodePtr(start, GetCodeEnd());
  emit(int(NEAR_JUMP_SIZE - size));
}

void EmuCodeBlock::RecordFastmemAccess(const u8* instruction, FastmemAccessInfo info)
{
  if (const size_t size = size_t(GetCodePtr() - info.start); size < NEAR_JUMP_SIZE)
    NOP(NEAR_JUMP_SIZE - size);
  info.end = GetWritableCodePtr();
  info.pc = m_jit.js.compilerPC;
  info.downcount_in_host = m_downcount_in_host;
  // Replaces a record left by earlier code at this address. The pointer stays valid as the map
  // grows, since rehashing does not move elements.
  m_fastmem_access = &m_back_patch_info.insert_or_assign(instruction, info).first->second;
}

// An offset that makes the address wrap lands in the arena's guard, and so on the slow path.
void EmuCodeBlock::EmitDirectLoad(const MemoryAccess& access, SwapMoveInfo* info, int room)
{
  const X64Register dest = access.value.GetSimpleReg();
  // A constant address passes through the destination, which the load overwrites anyway, so no
  // other register is needed.
  if (access.address.IsImm())
    MOV(32, dest, access.address);
  const X64Register address = access.address.IsImm() ? dest : access.address.GetSimpleReg();
  LoadByteSwapped(access.bits, dest, MemIndexed(RMEM, address, 1, access.offset).Widened(room),
                  access.flags & ACCESS_SIGN_EXTEND, info);
}

void EmuCodeBlock::EmitDirectStore(const MemoryAccess& access, SwapMoveInfo* info, int room)
{
  const X64Operand place =
      MemIndexed(RMEM, access.address.GetSimpleReg(), 1, access.offset).Widened(room);
  const bool swap = !(access.flags & ACCESS_NO_SWAP);
  // For a plain MOV the first instruction is the one that can fault. StoreByteSwapped gets info as
  // well, because a swap may come before its store.
  if (info)
    *info = {.address = GetWritableCodePtr()};

  if (access.value.IsImm())
    MOV(access.bits, place, NarrowImmediate(access.bits, u32(access.value.ImmValue()), swap));
  else if (swap)
    StoreByteSwapped(access.bits, place, access.value.GetSimpleReg(), info);
  else
    MOV(access.bits, place, access.value);
}

void EmuCodeBlock::EmitBatLookup(X64Register address, X64Register temporary,
                                 const PowerPC::BatTable& table)
{
  MOV(64, temporary, ImmPtr(table.data()));
  SHR(32, address, Imm8(PowerPC::BAT_BLOCK_SHIFT));
  MOV(32, address, MemIndexed(temporary, address, sizeof(u32)));
}

JumpFixup EmuCodeBlock::EmitRamAddressCheck(X64Register address, RegisterMask live)
{
  using Common::BitSet16;
  // Looks for two registers to work in, leaving the address itself alone. If only one candidate is
  // not live, another is pushed, and restored before the jump, so both outcomes find the live
  // registers as they were.
  const BitSet16 candidates = BitSet16::FromMask(u16(ABI_CALLER_SAVED)) & ~BitSet16{address};
  BitSet16 temporaries = candidates & ~BitSet16::FromMask(u16(live));
  std::array<X64Register, 2> borrowed;
  size_t borrowed_count = 0;
  while (temporaries.Count() < 2)
  {
    const auto reg = X64Register(*(candidates & ~temporaries).begin());
    PUSH(borrowed[borrowed_count++] = reg);
    temporaries.Set(reg);
  }

  const auto entry = X64Register(*temporaries.begin());
  MOV(32, entry, address);
  EmitBatLookup(entry, X64Register(*++temporaries.begin()), m_jit.m_mmu.GetDBATTable());
  TEST(8, entry, Imm8(PowerPC::BAT_RAM));

  // POP leaves the flags alone, so the jump below still sees the result of TEST.
  while (borrowed_count != 0)
    POP(borrowed[--borrowed_count]);
  return J_CC(CC_Z, Jump::Near);
}

template <typename Fast, typename Slow>
void EmuCodeBlock::EmitGuardedAccess(const MemoryAccess& access, Fast fast, Slow slow)
{
  if (!CanCheckRamInline(access.flags))
  {
    slow();
    return;
  }

  // An access that runs on into the next block might not find RAM there. Testing only 16 bits
  // catches a few harmless ones as well, but needs no register.
  JumpFixup straddles;
  if (access.bits > 8)
  {
    // At 32 bits the limit is 0xFFFC: an address ending in 0xFFFC still fits, while 0xFFFD and up
    // would run over the 64 KiB boundary.
    CMP(16, access.address, Imm16(u16(-access.bits / 8)));
    straddles = J_CC(CC_A, Jump::Near);
  }
  // The value is added to the live registers so that the check does not pick a store's value as a
  // temporary.
  const JumpFixup not_ram =
      EmitRamAddressCheck(access.address.GetSimpleReg(), access.live | MaskOf(access.value));
  fast();

  const bool has_far_code = m_far_code.GetRegionStart() != nullptr;
  const JumpFixup done = has_far_code ? JumpFixup{} : J(Jump::Near);
  if (has_far_code)
    EnterFarCode();
  SetJumpTarget(straddles);
  SetJumpTarget(not_ram);
  slow();
  SetJumpTarget(has_far_code ? ReturnFromFarCode() : done);
}

void EmuCodeBlock::EmitMemoryExceptionCheck()
{
  // Emits no test when a fast access is on record, whose DSI shows as a fault, or when a jump is
  // already pending, since there is room for only one.
  if (!m_jit.jo.memory_checks || m_fastmem_access || m_exception_branch)
    return;
  TEST(32, Guest::EXCEPTIONS, Imm32(EXCEPTION_DSI));
  m_exception_branch = J_CC(CC_NZ, Jump::Near);
}

void EmuCodeBlock::EmitSlowCall(HostFunction function, std::initializer_list<X64Operand> arguments,
                                const MemoryAccess& access)
{
  if (access.flags & ACCESS_FROM_ROUTINE)
  {
    EmitCall(function, arguments, access.live, ROUTINE_ALIGNMENT);
    return;
  }
  // The pc goes first because the MMU may raise an exception during the call; the test for one can
  // only follow it.
  StoreCompilerPC();
  EmitCall(function, arguments, access.live);
  EmitMemoryExceptionCheck();
}

void EmuCodeBlock::ExtendLoadedValue(const MemoryAccess& access, const X64Operand& source)
{
  const X64Register dest = access.value.GetSimpleReg();
  // A 32-bit MOV clears the upper half by itself. Narrower values are extended even in place, as
  // the host's ABI leaves the bits above a narrow return value undefined.
  if (access.bits >= 32)
  {
    if (!source.IsSimpleReg(dest))
      MOV(access.bits, dest, source);
  }
  else if (access.flags & ACCESS_SIGN_EXTEND)
  {
    MOVSX(32, access.bits, dest, source);
  }
  else
  {
    MOVZX(32, access.bits, dest, source);
  }
}

void EmuCodeBlock::EmitSlowLoad(const MemoryAccess& access)
{
  EmitSlowCall(ReadRoutine(access.bits), {ImmPtr(&m_jit.m_mmu), access.address}, access);
  ExtendLoadedValue(access, ABI_RETURN);
}

void EmuCodeBlock::SafeLoadFromConstAddress(const MemoryAccess& access)
{
  const u32 address = u32(access.address.ImmValue());
  const MMU& mmu = m_jit.m_mmu;
  // Settled while emitting, so the code is right only as long as the answers for this address stay
  // the same.
  if (!(access.flags & ACCESS_FORCE_SLOW) && m_jit.jo.fastmem_arena &&
      mmu.IsOptimizableRAMAddress(address, access.bits))
  {
    EmitDirectLoad(access);
    return;
  }

  const u32 physical = mmu.IsOptimizableMMIOAccess(address, access.bits);
  // Zero means that the address is no hardware register to inline, and there is no inline form for
  // 64 bits.
  if (physical == 0 || access.bits == 64)
    EmitSlowLoad(access);
  else if (access.bits == 32)
    MMIOLoadEmitter<u32>::Emit(*this, access, physical);
  else if (access.bits == 16)
    MMIOLoadEmitter<u16>::Emit(*this, access, physical);
  else
    MMIOLoadEmitter<u8>::Emit(*this, access, physical);
}

void EmuCodeBlock::SafeLoadToReg(MemoryAccess access)
{
  ASSERT_MSG(JIT, !access.address.IsMemory(),
             "Incorrect use of SafeLoadToReg (address isn't register or immediate)");
  // Were the destination ABI_RETURN and kept as live, the pops after a slow call would overwrite
  // the result. A caller-saved destination may thus lose its old value even when the load ends in
  // a DSI.
  access.live &= ~MaskOf(access.value);

  if (UsesFastmem(access.flags))
  {
    FastmemAccessInfo record{.access = access, .start = GetWritableCodePtr(), .is_load = true};
    SwapMoveInfo move;
    EmitWithPatchRoom(record.start, [&](int room) { EmitDirectLoad(access, &move, room); });
    RecordFastmemAccess(move.address, record);
    return;
  }
  if (access.address.IsImm())
  {
    SafeLoadFromConstAddress(access);
    return;
  }

  if (access.offset != 0)
  {
    // The BAT check and the slow call take a bare register, so the offset is added first. The sum
    // wraps at 32 bits as a guest address does: 0xFFFFFFFC plus 8 gives 4.
    LEA(32, RSCRATCH, Mem(access.address.GetSimpleReg(), std::exchange(access.offset, 0)));
    access.address = RSCRATCH;
  }
  EmitGuardedAccess(
      access, [&] { EmitDirectLoad(access); }, [&] { EmitSlowLoad(access); });
}

void EmuCodeBlock::SafeStoreFromReg(MemoryAccess access)
{
  if (UsesFastmem(access.flags))
  {
    FastmemAccessInfo record{.access = access, .start = GetWritableCodePtr(), .is_load = false};
    SwapMoveInfo move;
    EmitWithPatchRoom(record.start, [&](int room) { EmitDirectStore(access, &move, room); });
    // Tells the patch that a fault finds the value reversed already, so that it is not stored in
    // the wrong order.
    record.value_swapped = move.source_swapped;
    RecordFastmemAccess(move.address, record);
    return;
  }

  if (access.offset != 0)
  {
    const X64Register base = access.address.GetSimpleReg();
    // Keeps the address from overwriting a value that sits in RSCRATCH.
    access.address = access.value.IsSimpleReg(RSCRATCH) ? RSCRATCH2 : RSCRATCH;
    LEA(32, access.address.GetSimpleReg(), Mem(base, std::exchange(access.offset, 0)));
  }
  const auto slow = [&] {
    // The checks branch off before the fast store could swap the value, so it arrives here as the
    // caller left it.
    EmitSlowCall(WriteRoutine(access.bits, access.flags & ACCESS_NO_SWAP),
                 {ImmPtr(&m_jit.m_mmu), access.value, access.address}, access);
  };
  EmitGuardedAccess(
      access, [&] { EmitDirectStore(access); }, slow);
}

// The pipe sends a burst as soon as it holds one, as the interpreter's writes do: a guest that
// writes until the FIFO's write pointer moves must see it move, or what it wrote last stays behind.
// RSCRATCH2 holds the cursor.
void EmuCodeBlock::SendFullBurst(RegisterMask live)
{
  SUB(64, RSCRATCH2, Guest::GATHER_PIPE_BASE);
  // RSCRATCH2 is now the number of bytes waiting. A 4-byte store at BURST_SIZE - 2 ends at
  // BURST_SIZE + 2, so testing for equality would miss it.
  CMP(64, RSCRATCH2, Imm8(GPFifo::BURST_SIZE));
  const JumpFixup full = J_CC(CC_GE, Jump::Near);

  const bool has_far_code = m_far_code.GetRegionStart() != nullptr;
  const JumpFixup done = has_far_code ? JumpFixup{} : J(Jump::Near);
  if (has_far_code)
    EnterFarCode();
  SetJumpTarget(full);
  StoreCompilerPC();
  EmitCall(Thunk<&GPFifo::GPFifoManager::CheckGatherPipe>(), {ImmPtr(&m_jit.m_system.GetGPFifo())},
           live);
  SetJumpTarget(has_far_code ? ReturnFromFarCode() : done);
}

void EmuCodeBlock::StoreToConstAddress(int bits, const X64Operand& value, u32 address,
                                       RegisterMask live)
{
  const auto store = [&](const X64Operand& place) {
    if (value.IsImm())
    {
      MOV(bits, place, NarrowImmediate(bits, u32(value.ImmValue()), true));
      return;
    }
    // A register is used directly only if the store leaves it as it was. Otherwise the swap is
    // done in RSCRATCH, so a value that is there already may be lost.
    const bool in_place = value.IsSimpleReg() && !StoreClobbersValue(bits, true);
    if (!in_place && !value.IsSimpleReg(RSCRATCH))
      MOV(std::max(bits, 32), RSCRATCH, value);
    StoreByteSwapped(bits, place, in_place ? value.GetSimpleReg() : RSCRATCH);
  };

  MMU& mmu = m_jit.m_mmu;
  if (m_jit.jo.optimize_gather_pipe && mmu.IsOptimizableGatherPipeWrite(address))
  {
    // Overwrites RSCRATCH2 before the value is read, as the RAM case does too, so the value must
    // not be in it.
    MOV(64, RSCRATCH2, Guest::GATHER_PIPE_CURSOR);
    store(Mem(RSCRATCH2));
    ADD(64, RSCRATCH2, Imm8(u8(bits / 8)));
    // Written back first, since the burst check turns RSCRATCH2 into a byte count and may call the
    // host.
    MOV(64, Guest::GATHER_PIPE_CURSOR, RSCRATCH2);
    m_jit.js.gatherBytesSinceCheck += bits / 8;
    SendFullBurst(live);
  }
  else if (m_jit.jo.fastmem_arena && mmu.IsOptimizableRAMAddress(address, bits))
  {
    // Goes through a register because a 32-bit displacement is sign-extended: 0x80001000 would
    // count as negative.
    MOV(32, RSCRATCH2, Imm32(address));
    store(MemIndexed(RMEM, RSCRATCH2));
  }
  else
  {
    StoreCompilerPC();
    EmitCall(WriteRoutine(bits, false), {ImmPtr(&mmu), value, Imm32(address)}, live);
  }
}
