// The run loop: who runs which address, the copying of the registers, and the passing of time.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

#include <immintrin.h>

#include <fmt/format.h>

#include "Common/Host/Environment.h"
#include "Common/ScopeGuard.h"
#include "Common/Swap.h"
#include "Common/X64/HostCpuInfo.h"
#include "Core/Config/ConfigManager.h"
#include "Core/CoreTiming.h"
#include "Core/HW/CPU.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/PowerPC.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompLockstep.h"
#include "Core/System.h"

namespace
{
using SystemTimers::TIMER_RATIO;

constexpr u32 SYNCHRONOUS_EXCEPTIONS =
    ~(EXCEPTION_DECREMENTER | EXCEPTION_EXTERNAL_INT | EXCEPTION_PERFORMANCE_MONITOR);

constexpr u64 DISPATCHES_PER_TRACE_LINE = 1 << 20;
constexpr u64 DISPATCHES_PER_SAMPLE = 1 << 12;

struct MirroredSPR
{
  u32 CPUState::*field;
  u32 index;
};

constexpr MirroredSPR MIRRORED_SPRS[] = {
    {&CPUState::lr, SPR_LR},     {&CPUState::ctr, SPR_CTR},   {&CPUState::srr0, SPR_SRR0},
    {&CPUState::srr1, SPR_SRR1}, {&CPUState::dar, SPR_DAR},   {&CPUState::dsisr, SPR_DSISR},
    {&CPUState::ear, SPR_EAR},   {&CPUState::hid2, SPR_HID2},
};

// The block and the emulator's state never overlap: copied as one block of words, which the
// compiler does in a few wide moves where an element-by-element copy stays a loop.
template <size_t count>
void CopyWords(u32* to, const u32 (&from)[count])
{
  std::memcpy(to, from, sizeof(from));
}

template <size_t count>
void CopyWords(u32 (&to)[count], const u32* from)
{
  std::memcpy(to, from, sizeof(to));
}

// The emulator keeps each paired single's halves together, the block keeps all first halves and
// then all second halves: two registers at a time are moved and swapped over in SSE registers, or
// four at a time in AVX registers where the host has them. Only whole words are moved, so no value
// is changed.
using PairedSingles = std::array<PowerPC::PairedSingle, 32>;
static_assert(sizeof(PowerPC::PairedSingle) == 2 * sizeof(u64) &&
              offsetof(PowerPC::PairedSingle, ps1) == sizeof(u64));
static_assert(std::size(CPUState{}.ps0) == PairedSingles{}.size());

const double* Words(const PowerPC::PairedSingle& pair)
{
  return reinterpret_cast<const double*>(&pair);
}

double* Words(PowerPC::PairedSingle& pair)
{
  return reinterpret_cast<double*>(&pair);
}

[[gnu::target("avx")]] __m256d LoadSideBySide(const PowerPC::PairedSingle& low,
                                              const PowerPC::PairedSingle& high)
{
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(Words(low))),
                              _mm_loadu_pd(Words(high)), 1);
}

// Registers i and i + 2 fill one AVX register, i + 1 and i + 3 another, so that unpacking them
// within their 128-bit halves gives four first halves in a row and four second halves.
[[gnu::target("avx")]] void SplitPairsByFour(const PairedSingles& pairs, u64* ps0, u64* ps1)
{
#pragma GCC unroll 8
  for (size_t i = 0; i < pairs.size(); i += 4)
  {
    const __m256d even = LoadSideBySide(pairs[i], pairs[i + 2]);
    const __m256d odd = LoadSideBySide(pairs[i + 1], pairs[i + 3]);
    _mm256_storeu_pd(reinterpret_cast<double*>(&ps0[i]), _mm256_unpacklo_pd(even, odd));
    _mm256_storeu_pd(reinterpret_cast<double*>(&ps1[i]), _mm256_unpackhi_pd(even, odd));
  }
}

[[gnu::target("avx")]] void JoinPairsByFour(const u64* ps0, const u64* ps1, PairedSingles& pairs)
{
#pragma GCC unroll 8
  for (size_t i = 0; i < pairs.size(); i += 4)
  {
    const __m256d firsts = _mm256_loadu_pd(reinterpret_cast<const double*>(&ps0[i]));
    const __m256d seconds = _mm256_loadu_pd(reinterpret_cast<const double*>(&ps1[i]));
    const __m256d even = _mm256_unpacklo_pd(firsts, seconds);
    const __m256d odd = _mm256_unpackhi_pd(firsts, seconds);
    _mm_storeu_pd(Words(pairs[i]), _mm256_castpd256_pd128(even));
    _mm_storeu_pd(Words(pairs[i + 1]), _mm256_castpd256_pd128(odd));
    _mm_storeu_pd(Words(pairs[i + 2]), _mm256_extractf128_pd(even, 1));
    _mm_storeu_pd(Words(pairs[i + 3]), _mm256_extractf128_pd(odd, 1));
  }
}

void SplitPairs(const PairedSingles& pairs, u64* ps0, u64* ps1)
{
  if (cpu_info.bAVX)
    return SplitPairsByFour(pairs, ps0, ps1);
#pragma GCC unroll 16
  for (size_t i = 0; i < pairs.size(); i += 2)
  {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pairs[i]));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pairs[i + 1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&ps0[i]), _mm_unpacklo_epi64(first, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&ps1[i]), _mm_unpackhi_epi64(first, second));
  }
}

void JoinPairs(const u64* ps0, const u64* ps1, PairedSingles& pairs)
{
  if (cpu_info.bAVX)
    return JoinPairsByFour(ps0, ps1, pairs);
#pragma GCC unroll 16
  for (size_t i = 0; i < pairs.size(); i += 2)
  {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ps0[i]));
    const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ps1[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&pairs[i]), _mm_unpacklo_epi64(firsts, seconds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&pairs[i + 1]),
                     _mm_unpackhi_epi64(firsts, seconds));
  }
}

// A copy-out sets the fields from the packed word. Each field value packs back to itself, so while
// the fields stay as they were set, they pack to that same word.
constexpr bool EveryFieldValueComesBack()
{
  for (u32 value = 0; value < PowerPC::ConditionRegisterNibbleTable.size(); ++value)
  {
    PowerPC::ConditionRegister cr;
    cr.SetField(0, value);
    if (cr.GetField(0) != value)
      return false;
  }
  return true;
}
static_assert(EveryFieldValueComesBack());

// The fields are compared two at a time, in whole SSE registers.
static_assert(sizeof(PowerPC::ConditionRegister::fields) % sizeof(__m128i) == 0);

bool HaveSameFields(const PowerPC::ConditionRegister& a, const PowerPC::ConditionRegister& b)
{
  __m128i same = _mm_set1_epi8(-1);
  for (size_t i = 0; i < a.fields.size(); i += 2)
  {
    const __m128i in_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.fields[i]));
    const __m128i in_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b.fields[i]));
    same = _mm_and_si128(same, _mm_cmpeq_epi8(in_a, in_b));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
}

bool IsRunning(const CPU::CPUManager& cpu)
{
  return cpu.GetState() == CPU::State::Running;
}
}  // namespace

void StaticRecompCore::Run()
{
  OpenTraceFile();
  const Common::ScopeGuard close_trace_file([this] { m_trace_file = {}; });
  AttachMemory();
  UpdateModuleActive();
  if (!m_module_active && m_sub_core && !m_state.dispatch_hook)
    return RunSubCore();

  while (IsRunning(m_system.GetCPU()))
  {
    m_system.GetCoreTiming().Advance();
    // The settings may have switched the data cache on or off.
    if ((m_state.mem1_base == nullptr) != m_ppc_state.data_cache_enabled) [[unlikely]]
      AttachMemory();
    UpdateModuleActive();
    RunSlice();
  }
}

void StaticRecompCore::SingleStep()
{
  m_system.GetCoreTiming().Advance();
  const int cycles = m_system.GetInterpreter().SingleStepInner();
  m_ppc_state.downcount -= cycles;
}

void StaticRecompCore::OpenTraceFile()
{
  const auto path = Common::ReadEnvironment("STATICRECOMP_TRACE_FILE");
  if (!path || !m_trace_file.Open(*path, "w"))
    return;
  m_trace_file.WriteString("dispatch,pc,lr,ctr,cr,timebase,ppc_downcount\n");
  m_trace_file.Flush();
}

// Generated code reaches RAM in place, past the model of the data cache. While that model runs, the
// module is given no RAM, and every access goes through the callbacks to the MMU, which keeps it.
void StaticRecompCore::AttachMemory()
{
  const Memory::MemoryManager& memory = m_system.GetMemory();
  const bool in_place = !m_ppc_state.data_cache_enabled;
  m_state.mem1_base = in_place ? memory.GetRAM() : nullptr;
  m_state.mem1_size = memory.GetRamSize();
  m_state.exram_base = in_place ? memory.GetEXRAM() : nullptr;
  m_state.exram_size = memory.GetEXRAM() ? memory.GetExRamSize() : 0;
  RebuildAddressMap(m_state.mem1_size, m_state.exram_size);
}

std::span<const u8> StaticRecompCore::GetMEM1() const
{
  return {m_system.GetMemory().GetRAM(), m_state.mem1_size};
}

// Every slice asks, and the running game seldom changes: the answer stands until it does.
void StaticRecompCore::UpdateModuleActive()
{
  const ConfigManager& config = ConfigManager::GetInstance();
  const u32 game_changes = config.GetGameChanges();
  if (m_module_active_for_game_changes == game_changes)
    return;
  const std::string game_id = config.GetGameID();
  m_module_active = m_record && (game_id.empty() || game_id == m_record->game_id);
  m_module_active_for_game_changes = game_changes;
}

void StaticRecompCore::RunSlice()
{
  while (m_ppc_state.downcount > 0 && IsRunning(m_system.GetCPU()))
  {
    if (!IsNativeReady(m_ppc_state.pc) || IsHooked(m_ppc_state.pc))
      RunFallback();
    else if (NeedsInstrumentation())
      RunBurst<false>();
    else
      RunBurst<true>();
  }
}

bool StaticRecompCore::NeedsInstrumentation() const
{
  return m_trace_file.IsOpen() || m_sample_dispatches || m_lockstep->IsEnabled() ||
         m_has_rel_modules || !m_fallback_ranges.empty() || m_state.dispatch_hook;
}

// The registers stay in the block from one dispatch to the next.
template <bool plain>
void StaticRecompCore::RunBurst()
{
  m_verified_range = {};
  EnterNative();
  ++m_stats.native_bursts;
  if constexpr (plain)
    RunPlainDispatches();
  else
    RunInstrumentedDispatches();
  LeaveNative();

  if (MustTakeException())
    m_system.GetPowerPC().CheckExceptions();
}

// Every indirect call and many a return come through this loop, so a dispatch does only what it
// must: it charges its cycles, and one test finds whether any of the rare things happened, an
// exception raised or delivered or the idle address reached.
void StaticRecompCore::RunPlainDispatches()
{
  const CPU::CPUManager& cpu = m_system.GetCPU();
  PowerPC::PowerPCState& ppc = m_ppc_state;
  const auto dispatch = m_record->dispatch;
  u32 pc = m_state.pc;
  while (true)
  {
    dispatch(&m_state, pc);
    ++m_stats.native_dispatches;
    m_stats.charged_cycles += ChargeCycles(ppc);

    pc = m_state.pc;
    if ((u32(m_state.pending_exception) | ppc.Exceptions) != 0 || pc == m_idle_address) [[unlikely]]
    {
      if (EndsBurstAfterDispatch())
        return;
    }
    if (!StaysInVerifiedChunk(pc) || ppc.downcount <= 0 || !IsRunning(cpu))
      return;
  }
}

void StaticRecompCore::RunInstrumentedDispatches()
{
  const CPU::CPUManager& cpu = m_system.GetCPU();
  do
  {
    DispatchInstrumented();
    ++m_stats.native_dispatches;
    m_stats.charged_cycles += ChargeCycles(m_ppc_state);
  } while (!EndsBurstAfterDispatch() && IsNativeVerified(m_state.pc) && !IsHooked(m_state.pc) &&
           m_ppc_state.downcount > 0 && IsRunning(cpu));
  m_lockstep->EndBurst();
}

// Idling, and an exception that the module has delivered or that must be taken before the next
// dispatch. Answers whether the burst ends for the exception.
bool StaticRecompCore::EndsBurstAfterDispatch()
{
  if (m_state.pc == m_idle_address && m_idle_address != 0)
    m_system.GetCoreTiming().Idle();
  if (u32(m_state.pending_exception) != 0)
  {
    m_state.pending_exception = 0;
    ++m_stats.native_exceptions;
  }
  return m_ppc_state.Exceptions != 0 && MustTakeException();
}

// With no REL modules the module's addresses are the guest's, and a verified chunk covers every
// word of its range in the address map.
inline bool StaticRecompCore::StaysInVerifiedChunk(u32 address)
{
  if (m_verified_range.Contains(address)) [[likely]]
    return true;
  const s32 slot = MapEntry(address);
  if (!IsVerified(slot))
    return false;
  m_verified_range = m_chunks[slot].range;
  return true;
}

void StaticRecompCore::DispatchInstrumented()
{
  const u64 number = m_stats.native_dispatches;
  if (m_trace_file.IsOpen() && number % DISPATCHES_PER_TRACE_LINE == 0)
  {
    m_trace_file.WriteString(fmt::format("{},{:08x},{:08x},{:08x},{:08x},{},{}\n", number,
                                         m_state.pc, m_state.lr, m_state.ctr, m_state.cr,
                                         m_state.time_base, m_ppc_state.downcount));
    m_trace_file.Flush();
  }

  const bool checked = m_lockstep->ShouldCheck(m_state.pc);
  if (checked)
    m_lockstep->Begin(m_state);
  if (m_sample_dispatches && number % DISPATCHES_PER_SAMPLE == 0)
    ++m_dispatch_samples[m_state.pc];

  if (m_has_rel_modules)
    m_state.pc = ToModuleAddress(m_state.pc).value_or(m_state.pc);
  m_record->dispatch(&m_state, m_state.pc);
  m_state.pc = ToGuestAddress(m_state.pc);

  if (checked)
    m_lockstep->End(m_state);
}

// A dispatch that has counted nothing costs one cycle, so that time always passes.
inline u64 StaticRecompCore::ChargeCycles(PowerPC::PowerPCState& ppc)
{
  const u64 charge = u64(std::max<s64>(-std::exchange(m_state.cycles, 0), 1));
  ppc.downcount -= s32(charge);

  m_cycles_since_copy_in += charge;
  m_state.time_base = m_time_base_at_copy_in + m_cycles_since_copy_in / TIMER_RATIO;
  return charge;
}

// An interrupt waits for the end of the slice, unless the guest has just let it in.
bool StaticRecompCore::MustTakeException() const
{
  const u32 raised = m_ppc_state.Exceptions;
  return (raised & SYNCHRONOUS_EXCEPTIONS) ||
         ((raised & EXCEPTION_EXTERNAL_INT) && (m_state.msr & MSR_EE) && FollowsMtmsr(m_state.pc));
}

bool StaticRecompCore::FollowsMtmsr(u32 pc) const
{
  const auto is_mtmsr = [pc](const u8* ram, u32 base, u32 size) {
    const u32 offset = pc - sizeof(u32) - base;
    return ram && offset < size &&
           PPCTables::Decode(Common::ReadBigEndian<u32>(ram + offset)) == OpId::mtmsr;
  };
  const Memory::MemoryManager& memory = m_system.GetMemory();
  return pc % sizeof(u32) == 0 &&
         (is_mtmsr(memory.GetRAM(), CACHED_MEM1_BASE, m_state.mem1_size) ||
          is_mtmsr(memory.GetEXRAM(), CACHED_EXRAM_BASE, m_state.exram_size));
}

void StaticRecompCore::RunFallback()
{
  const bool hooked = IsHooked(m_ppc_state.pc);
  if (hooked && RunModHook())
    return;

  if (m_module_active && InFallbackRange(m_ppc_state.pc))
    return InterpretOneInstruction();

  if (m_sub_core)
  {
    if (hooked)
      m_skip_address = m_ppc_state.pc;
    return RunSubCore();
  }

  do
  {
    InterpretOneInstruction();
  } while (!IsNativeReady(m_ppc_state.pc) && !IsModPatchedAddress(m_ppc_state.pc) &&
           m_ppc_state.downcount > 0 && IsRunning(m_system.GetCPU()));
}

bool StaticRecompCore::RunModHook()
{
  EnterNative();
  const u32 pc = m_state.pc;
  const bool handled = OnDispatchHook(&m_state, pc) ||
                       (pc < m_state.mem1_size && OnDispatchHook(&m_state, pc | CACHED_MEM1_BASE));

  // A hook may have been put on the return address, where the sub-core would run past it.
  if (m_sub_core && IsModPatchedAddress(m_state.lr))
    m_sub_core->GetBlockCache()->InvalidateICache(m_state.lr, sizeof(u32), true);

  if (handled)
    ChargeCycles(m_ppc_state);
  LeaveNative();
  return handled;
}

void StaticRecompCore::RunSubCore()
{
  m_sub_core->Run();
  m_just_skipped_address.reset();
  // Compiled code leaves npc behind, and an interrupt resumes there.
  m_ppc_state.npc = m_ppc_state.pc;
}

void StaticRecompCore::InterpretOneInstruction()
{
  const int cycles = m_system.GetInterpreter().SingleStepInner();
  m_ppc_state.downcount -= cycles;
  ++m_stats.fallback_steps;
}

void StaticRecompCore::EnterNative()
{
  const PowerPC::PowerPCState& from = m_ppc_state;
  CopyWords(m_state.gpr, from.gpr.data());
  SplitPairs(from.ps, m_state.ps0, m_state.ps1);
#pragma GCC unroll 8
  for (const auto [field, index] : MIRRORED_SPRS)
    m_state.*field = from.spr[index];
  CopyWords(m_state.sr, from.sr.data());
  CopyWords(m_state.gqr, &from.spr[SPR_GQR0]);

  m_state.pc = from.pc;
  m_state.cr = HaveSameFields(from.cr, m_cr_left) ? m_cr_left_packed : from.cr.Get();
  m_state.xer = from.GetXER();
  m_state.fpscr = from.fpscr.hex;
  m_state.msr = from.msr.hex;
  m_state.reserve_address = from.reservation_address;
  m_state.reserve_valid = from.reservation_valid;
  m_state.pending_exception = 0;
  m_state.cycles = 0;

  const auto time_base = m_system.GetSystemTimers().ReadTimeBase();
  m_time_base_at_copy_in = m_state.time_base = time_base.value;
  m_cycles_since_copy_in = time_base.ticks_into_count;

  if (m_record && m_record->sync_fpscr)
    m_record->sync_fpscr(&m_state);
}

void StaticRecompCore::LeaveNative()
{
  m_ppc_state.downcount += s32(std::exchange(m_state.cycles, 0));
  CopyOut(m_state);
}

void StaticRecompCore::CopyOut(const CPUState& state)
{
  PowerPC::PowerPCState& to = m_ppc_state;
  CopyWords(to.gpr.data(), state.gpr);
  JoinPairs(state.ps0, state.ps1, to.ps);
#pragma GCC unroll 8
  for (const auto [field, index] : MIRRORED_SPRS)
    to.spr[index] = state.*field;
  CopyWords(to.sr.data(), state.sr);
  CopyWords(&to.spr[SPR_GQR0], state.gqr);

  to.pc = to.npc = state.pc;
  SetConditionRegister(state.cr);
  to.SetXER(state.xer);
  to.fpscr.hex = state.fpscr;
  to.reservation_address = state.reserve_address;
  to.reservation_valid = state.reserve_valid != 0;

  SyncMSR(state.msr);
  m_system.GetPowerPC().RoundingModeUpdated();
}

// Both sets of fields are stored from the same words: copying the emulator's fields to the kept
// ones would read them back before their stores had left the processor, and wait for them.
void StaticRecompCore::SetConditionRegister(u32 packed)
{
  PowerPC::ConditionRegister& to = m_ppc_state.cr;
#pragma GCC unroll 8
  for (u32 field = 0; field < PowerPC::ConditionRegister::FIELD_COUNT; ++field)
  {
    const u64 word = PowerPC::ConditionRegisterNibbleTable[packed >> (28 - 4 * field) & 0xF];
    to.fields[field] = word;
    m_cr_left.fields[field] = word;
  }
  m_cr_left_packed = packed;
}

void StaticRecompCore::SyncMSR(u32 msr)
{
  if (std::exchange(m_ppc_state.msr.hex, msr) != msr)
    m_system.GetPowerPC().MSRUpdated();
}
