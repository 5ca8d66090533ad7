#include "Core/PowerPC/StaticRecomp/StaticRecompLockstep.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "Common/Host/Environment.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/PowerPC/Interpreter/Interpreter.h"
#include "Core/PowerPC/MMUAccessHooks.h"
#include "Core/PowerPC/StaticRecomp/StaticRecompCore.h"
#include "Core/System.h"

using PowerPC::g_lockstep_hooks;

namespace
{
constexpr u32 LOOP_SEARCH_WORDS = 2047;
constexpr s64 TOLERATED_DEFICIT = 1200;
constexpr u64 UNDERCHARGES_SHOWN = 64;
constexpr size_t TRACED_BYTES = 20;

std::string ReadVariable(std::string_view suffix)
{
  const std::string name = fmt::format("STATICRECOMP_LOCKSTEP{}", suffix);
  return Common::ReadEnvironment(name.c_str()).value_or("");
}

u64 ReadNumber(std::string_view suffix)
{
  return std::strtoull(ReadVariable(suffix).c_str(), nullptr, 0);
}

bool ReadSwitch(std::string_view suffix)
{
  const std::string value = ReadVariable(suffix);
  return !value.empty() && !value.starts_with('0');
}

std::unordered_set<u32> ParseAddresses(std::string text)
{
  std::ranges::replace(text, ',', ' ');
  std::unordered_set<u32> addresses;
  for (char* position = text.data();;)
  {
    const char* const start = position;
    const u32 address = u32(std::strtoull(start, &position, 0));
    if (position == start)
      return addresses;
    addresses.insert(address);
  }
}

// Native code names a register by its effective address and the interpreter by its physical one.
bool IsSameRegister(u32 first, u32 second)
{
  return ((first ^ second) & 0x0FFF'FFFF) == 0;
}

u32 CutToSize(u32 value, u32 size)
{
  return size >= sizeof(u32) ? value : value & ((1u << 8 * size) - 1);
}
}  // namespace

StaticRecompLockstep::~StaticRecompLockstep()
{
  if (!IsEnabled())
    return;
  fmt::print(stderr,
             "[lockstep] summary: checks={} reports={} skipped_fallback={} skipped_zero={} "
             "cap_hits={} filtered={} undercharges={} max_deficit={} distinct_pcs={}\n",
             m_counters.checks, m_counters.reports, m_counters.skipped_fallback,
             m_counters.skipped_zero, m_counters.cap_hits, m_counters.filtered,
             m_counters.undercharges, m_counters.max_deficit, m_seen_entries.size());
  m_set_journal(nullptr, nullptr);
}

bool StaticRecompLockstep::IsRequested()
{
  return ReadSwitch("");
}

void StaticRecompLockstep::Configure()
{
  if (!IsRequested())
    return;
  if (!m_core.HasModule())
  {
    LOG_ERROR(PowerPC, "StaticRecomp: LOCKSTEP requested but no module loaded; ignored.");
    return;
  }
  if (m_core.m_system.IsWii())
  {
    fmt::print(stderr, "[lockstep] stores to EXRAM cannot be wound back; lockstep DISABLED.\n");
    return;
  }

  m_set_journal = m_core.m_library ? m_core.m_library->GetJournalSetter() : nullptr;
  if (!m_set_journal)
  {
    fmt::print(stderr, "[lockstep] module lacks ppc_set_mem_write_journal export; lockstep "
                       "DISABLED (rebuild the module).\n");
    return;
  }

  ReadOptions();
  Memory::MemoryManager& memory = m_core.m_system.GetMemory();
  if (m_stores == LockstepStores::WATCHED_WHERE_POSSIBLE)
    m_ram_watch.Watch({memory.GetRAM(), memory.GetRamSize()});
  fmt::print(stderr, "[lockstep] ENABLED: start={} limit={} maxreport={} stepcap={} whitelist={}\n",
             m_options.start, m_options.limit, m_options.max_reports, m_options.step_cap,
             m_options.whitelist.size());
  if (m_core.m_ppc_state.data_cache_enabled)
    fmt::print(stderr, "[lockstep] no dispatch is checked while the data cache is modelled.\n");
}

void StaticRecompLockstep::ReadOptions()
{
  m_options = {.start = ReadNumber("_START"),
               .limit = ReadNumber("_LIMIT"),
               .max_reports = ReadNumber("_MAXREPORT"),
               .filter = ReadVariable("_FILTER"),
               .no_dedup = ReadSwitch("_NODEDUP"),
               .trace_address = u32(ReadNumber("_TRACE")),
               .repeat_address = u32(ReadNumber("_REPEAT")),
               .whitelist = ParseAddresses(ReadVariable("_WHITELIST"))};
  if (const std::string step_cap = ReadVariable("_STEPCAP"); !step_cap.empty())
    m_options.step_cap = std::atoi(step_cap.c_str());
}

// Stores that wait in the model of the data cache are not in RAM, where the check winds memory
// back: the replay would see, and leave behind, the wrong bytes.
bool StaticRecompLockstep::ShouldCheck(u32 address) const
{
  const u64 dispatches = m_core.GetStatistics().native_dispatches;
  if (!IsEnabled() || m_core.m_ppc_state.data_cache_enabled || dispatches < m_options.start ||
      (m_options.limit != 0 && dispatches >= m_options.limit))
  {
    return false;
  }
  return m_options.no_dedup || address == m_options.repeat_address ||
         !m_seen_entries.contains(address);
}

void StaticRecompLockstep::Region::Save(Bytes& saved, u64 offset, u64 count) const
{
  for (u64 i = offset; i < offset + count && i < memory.size(); ++i)
    saved.try_emplace(u32(i), memory[i]);
}

void StaticRecompLockstep::Region::WriteBack(const Bytes& saved) const
{
  for (const auto& [offset, byte] : saved)
    memory[offset] = byte;
}

template <StaticRecompLockstep::Region::Bytes StaticRecompLockstep::Region::*saved>
void StaticRecompLockstep::ObserveStores()
{
  const auto save = [](u32 offset, u32 size, void* context) {
    Region& region = *static_cast<Region*>(context);
    region.Save(region.*saved, offset, size);
  };
  g_lockstep_hooks.mem1_observer = {save, &m_regions[MEM1]};
  g_lockstep_hooks.locked_cache_observer = {save, &m_regions[LOCKED_CACHE]};
  g_lockstep_hooks.fake_vmem_observer = {save, &m_regions[FAKE_VMEM]};
}

void StaticRecompLockstep::Begin(const CPUState& state)
{
  const Memory::MemoryManager& memory = m_core.m_system.GetMemory();
  m_regions[MEM1] = {{memory.GetRAM(), memory.GetRamSize()}};
  m_regions[LOCKED_CACHE] = {{memory.GetL1Cache(), memory.GetL1CacheSize()}};
  m_regions[FAKE_VMEM] = {
      {memory.GetFakeVMEM(), memory.GetFakeVMEM() ? memory.GetFakeVMemSize() : 0}};
  m_native_reads.clear();
  m_native_writes.clear();
  m_interpreter_writes.clear();
  m_stored_since_access.clear();
  m_left_before_access.clear();
  m_entry_state = state;
  m_journal_open = true;
  m_fallback_seen = false;

  ObserveStores<&Region::native_before>();
  // Where the pages of RAM can be watched, the module runs as it does unchecked: the journal would
  // shut the window of stores, and every run of accesses in it would step instead.
  m_watching = m_ram_watch.Arm();
  if (m_watching)
    return;
  if (!std::exchange(m_said_journaled, true))
  {
    fmt::print(stderr, "[lockstep] RAM's pages cannot be watched: the checker finds the "
                       "dispatches' stores by the module's journal, which sends runs of accesses "
                       "other ways than unchecked.\n");
  }
  m_set_journal(
      [](u64 offset, u64 size, void* context) {
        static_cast<StaticRecompLockstep*>(context)->JournalStore(offset, size);
      },
      this);
}

void StaticRecompLockstep::JournalStore(u64 offset, u64 size)
{
  Region& mem1 = m_regions[MEM1];
  mem1.Save(mem1.native_before, offset, size);
  if (offset < mem1.memory.size())
    m_stored_since_access.emplace_back(u32(offset),
                                       u32(std::min<u64>(size, mem1.memory.size() - offset)));
}

void StaticRecompLockstep::NoteWhatTheDispatchHasLeft()
{
  const std::span<const u8> mem1 = m_regions[MEM1].memory;
  for (const auto& [offset, size] : m_stored_since_access)
  {
    for (u32 i = offset; i < offset + size; ++i)
      m_left_before_access[i] = mem1[i];
  }
  m_stored_since_access.clear();
}

// What the dispatch has stored since its last hardware access is its own to the end.
void StaticRecompLockstep::FindWhatDevicesWroteLast()
{
  for (const auto& [offset, size] : m_stored_since_access)
  {
    for (u32 i = offset; i < offset + size; ++i)
      m_left_before_access.erase(i);
  }
  Region& mem1 = m_regions[MEM1];
  for (const auto& [offset, byte] : m_left_before_access)
  {
    if (mem1.memory[offset] != byte)
      mem1.written_by_devices.insert(offset);
  }
}

void StaticRecompLockstep::JournalRead(u32 address, u64 value, u32 size)
{
  m_native_reads.push_back({address, u32(value), size});
}

// The interpreter's doubleword store reaches the hardware as two words.
void StaticRecompLockstep::JournalWrite(u32 address, u64 value, u32 size)
{
  if (size != sizeof(u64))
    return m_native_writes.push_back({address, u32(value), size});
  JournalWrite(address, value >> 32, sizeof(u32));
  JournalWrite(address + sizeof(u32), value, sizeof(u32));
}

void StaticRecompLockstep::End(const CPUState& state)
{
  m_journal_open = false;
  if (m_watching)
  {
    // The watch has seen every write to RAM's pages, the emulator's for the dispatch too, and
    // keeps each byte's oldest value, where the emulator's hooks may have come to a byte only after
    // the dispatch had stored to it itself. A GPU on a thread of its own may be reading what the
    // gather pipe has just put in the FIFO: that is not wound back, and the replay finds it already
    // there.
    Region& mem1 = m_regions[MEM1];
    mem1.native_before.clear();
    const ProcessorInterface::CPUFifo& fifo = m_core.m_system.GetProcessorInterface().GetFifo();
    m_ram_watch.ForEachChange([&](u32 offset, u8 old, bool by_device) {
      if (!by_device || offset < fifo.base || offset >= fifo.end + GPFifo::BURST_SIZE)
        mem1.native_before.try_emplace(offset, old);
      if (by_device)
        mem1.written_by_devices.insert(offset);
      else
        mem1.written_by_devices.erase(offset);
    });
  }
  else
  {
    m_set_journal(nullptr, nullptr);
    FindWhatDevicesWroteLast();
  }
  g_lockstep_hooks = {};
  m_seen_entries.insert(m_entry_state.pc);

  ++m_counters.checks;
  if (m_fallback_seen)
    ++m_counters.skipped_fallback;
  else if (state.cycles >= 0)
    ++m_counters.skipped_zero;
  else
    Compare(state);
}

void StaticRecompLockstep::Compare(const CPUState& native)
{
  for (Region& region : m_regions)
  {
    for (const auto& [offset, byte] : region.native_before)
      region.native_after[offset] = std::exchange(region.memory[offset], byte);
  }

  PowerPC::PowerPCState& ppc_state = m_core.m_ppc_state;
  const u32 msr = ppc_state.msr.hex;
  const s32 downcount = ppc_state.downcount;
  const u32 exceptions = std::exchange(ppc_state.Exceptions, 0);
  m_core.CopyOut(m_entry_state);

  ObserveStores<&Region::interpreter_before>();
  InterceptHardware();
  const Replay replay = RunInterpreter(native);
  g_lockstep_hooks = {};
  Report(native, replay);

  for (const Region& region : m_regions)
  {
    region.WriteBack(region.interpreter_before);
    region.WriteBack(region.native_after);
  }
  m_core.SyncMSR(msr);
  ppc_state.downcount = downcount;
  ppc_state.Exceptions = exceptions;
  if (m_core.m_record->sync_fpscr)
    m_core.m_record->sync_fpscr(&m_core.m_state);
}

// The hardware has seen the native run, and must not see the replay.
void StaticRecompLockstep::InterceptHardware()
{
  const auto read = [](u32 address, u32, void* context) {
    return static_cast<StaticRecompLockstep*>(context)->ReplayRead(address);
  };
  const auto write = [](u32 address, u32 value, u32 size, void* context) {
    static_cast<std::vector<HardwareAccess>*>(context)->push_back({address, value, size});
  };
  g_lockstep_hooks.hardware_read = {read, this};
  g_lockstep_hooks.hardware_write = {write, &m_interpreter_writes};
  g_lockstep_hooks.override_time_base = true;
  g_lockstep_hooks.time_base = m_entry_state.time_base;
  m_reads_replayed = 0;
  m_reads_diverged = false;
}

u32 StaticRecompLockstep::ReplayRead(u32 address)
{
  if (m_reads_replayed == m_native_reads.size())
  {
    m_reads_diverged = true;
    return 0;
  }
  const HardwareAccess& read = m_native_reads[m_reads_replayed++];
  m_reads_diverged |= !IsSameRegister(read.address, address);
  return read.value;
}

StaticRecompLockstep::Replay StaticRecompLockstep::RunInterpreter(const CPUState& native)
{
  const PowerPC::PowerPCState& ppc_state = m_core.m_ppc_state;
  const s64 native_cycles = -native.cycles;
  const bool ends_at_loop_head = IsLoopHead(native.pc);
  if (IsTraced())
    TraceEntry(native_cycles);

  // Native code may have passed its last address before, as it does a return point inside a loop.
  // So an early arrival that differs counts only if no later one comes within the native cycles.
  std::optional<Replay> early_arrival;
  Replay replay;
  while (replay.steps < m_options.step_cap && !(early_arrival && replay.cycles >= native_cycles))
  {
    Step(replay);
    if (ppc_state.Exceptions != 0)
      break;
    const bool is_early = replay.cycles < native_cycles;
    if (ppc_state.pc != native.pc || (is_early && (ends_at_loop_head || early_arrival)))
      continue;

    replay.undercharged = !ends_at_loop_head && replay.cycles > native_cycles + TOLERATED_DEFICIT;
    replay.differences = DescribeRegisters(native) + DescribeMemory() + DescribeHardware();
    if (!is_early || replay.differences.empty())
      return replay;
    early_arrival = replay;
  }

  if (early_arrival && (replay.cycles >= native_cycles || ppc_state.Exceptions != 0))
    return *early_arrival;
  replay.hit_step_cap = ppc_state.Exceptions == 0;
  replay.differences =
      fmt::format(" CTRLFLOW:N_end={:#010x},I_pc={:#010x},steps={},N_cyc={},I_cyc={}", native.pc,
                  ppc_state.pc, replay.steps, native_cycles, replay.cycles);
  return replay;
}

void StaticRecompLockstep::Step(Replay& replay)
{
  const PowerPC::PowerPCState& state = m_core.m_ppc_state;
  const u32 pc = state.pc;
  replay.cycles += m_core.m_system.GetInterpreter().SingleStepInner();
  ++replay.steps;
  if (!IsTraced())
    return;
  fmt::print(stderr,
             "[ls-trace] step {}: pc=0x{:08X} r3=0x{:08X} r4=0x{:08X} r5=0x{:08X} r13=0x{:08X} "
             "msr=0x{:08X} xer=0x{:08X} cr=0x{:08X} lr=0x{:08X} ctr=0x{:08X}\n",
             replay.steps, pc, state.gpr[3], state.gpr[4], state.gpr[5], state.gpr[13],
             state.msr.hex, state.GetXER(), state.cr.Get(), state.LR(), state.CTR());
}

bool StaticRecompLockstep::IsLoopHead(u32 address) const
{
  const std::span<const u8> mem1 = m_regions[MEM1].memory;
  for (u32 word = 1; word <= LOOP_SEARCH_WORDS; ++word)
  {
    const s32 distance = s32(word * sizeof(u32));
    const u64 offset = u64{address - CACHED_MEM1_BASE} + distance;
    if (offset + sizeof(u32) > mem1.size())
      break;

    const PowerPC::Instruction inst = Common::ReadBigEndian<u32>(&mem1[offset]);
    const OpId id = PPCTables::Decode(inst);
    if (!inst.AA() &&
        ((id == OpId::bx && inst.LI() == -distance) || (id == OpId::bcx && inst.BD() == -distance)))
    {
      return true;
    }
  }
  return false;
}

bool StaticRecompLockstep::IsTraced() const
{
  return m_options.trace_address != 0 && m_options.trace_address == m_entry_state.pc;
}

void StaticRecompLockstep::TraceEntry(s64 native_cycles) const
{
  const auto& gpr = m_entry_state.gpr;
  fmt::print(stderr,
             "[ls-trace] ENTRY r3=0x{:08X} r4=0x{:08X} r5=0x{:08X} r13=0x{:08X} charge={}\n",
             gpr[3], gpr[4], gpr[5], gpr[13], native_cycles);

  const std::span<const u8> mem1 = m_regions[MEM1].memory;
  for (const int index : {3, 4})
  {
    if (gpr[index] < CACHED_MEM1_BASE || gpr[index] >= CACHED_EXRAM_BASE)
      continue;
    std::string bytes;
    const size_t first = gpr[index] - CACHED_MEM1_BASE;
    for (size_t offset = first; offset < std::min(first + TRACED_BYTES, mem1.size()); ++offset)
      bytes += fmt::format(" {:02X}", mem1[offset]);
    fmt::print(stderr, "[ls-trace] entry r{}=0x{:08X} bytes:{}\n", index, gpr[index], bytes);
  }
}

std::string StaticRecompLockstep::DescribeRegisters(const CPUState& native) const
{
  std::string text;
  const auto compare = [&text](const char* name, u64 in_native, u64 interpreted,
                               std::optional<u32> number = std::nullopt) {
    if (in_native != interpreted)
    {
      text += fmt::format(" {}{}:N={:#x},I={:#x}", name, number ? fmt::to_string(*number) : "",
                          in_native, interpreted);
    }
  };

  const PowerPC::PowerPCState& state = m_core.m_ppc_state;
  for (u32 i = 0; i < state.gpr.size(); ++i)
    compare("r", native.gpr[i], state.gpr[i], i);
  for (u32 i = 0; i < state.ps.size(); ++i)
  {
    compare("f", native.ps0[i], state.ps[i].ps0, i);
    compare("ps1_", native.ps1[i], state.ps[i].ps1, i);
  }
  compare("lr", native.lr, state.LR());
  compare("ctr", native.ctr, state.CTR());
  compare("cr", native.cr, state.cr.Get());
  compare("xer", native.xer, state.GetXER());
  compare("fpscr", native.fpscr, state.fpscr.hex);
  compare("msr", native.msr, state.msr.hex);
  compare("srr0", native.srr0, state.spr[SPR_SRR0]);
  compare("srr1", native.srr1, state.spr[SPR_SRR1]);
  compare("pc", native.pc, state.pc);
  return text;
}

std::string StaticRecompLockstep::DescribeMemory() const
{
  const auto name_of = [](size_t region, u32 offset) {
    if (region == MEM1)
      return fmt::format("mem[{:#010x}]", CACHED_MEM1_BASE + offset);
    if (region == LOCKED_CACHE)
      return fmt::format("lc[{:#010x}]", Memory::L1_CACHE_BASE + offset);
    return fmt::format("vmem[{:#08x}]", offset);
  };

  std::string text;
  for (size_t index = 0; index < m_regions.size(); ++index)
  {
    // Where only the interpreter has written, the native run has left the old byte.
    const Region& region = m_regions[index];
    Region::Bytes native = region.native_after;
    native.insert(region.interpreter_before.begin(), region.interpreter_before.end());
    for (const auto& [offset, byte] : native)
    {
      if (region.written_by_devices.contains(offset))
        continue;
      if (const u8 interpreted = region.memory[offset]; interpreted != byte)
        text += fmt::format(" {}:N={:#04x},I={:#04x}", name_of(index, offset), byte, interpreted);
    }
  }
  return text;
}

std::string StaticRecompLockstep::DescribeHardware() const
{
  std::string text;
  if (m_native_writes.size() != m_interpreter_writes.size())
  {
    text = fmt::format(" mmio#:N={},I={}", m_native_writes.size(), m_interpreter_writes.size());
    for (const HardwareAccess& write : m_native_writes)
      text += fmt::format(" N@{:#010x}/{}", write.address, write.size);
    for (const HardwareAccess& write : m_interpreter_writes)
      text += fmt::format(" I@{:#010x}/{}", write.address, write.size);
  }
  else
  {
    for (size_t i = 0; i < m_native_writes.size(); ++i)
    {
      const HardwareAccess& n = m_native_writes[i];
      const HardwareAccess& other = m_interpreter_writes[i];
      if (IsSameRegister(n.address, other.address) && n.size == other.size &&
          CutToSize(n.value, n.size) == CutToSize(other.value, other.size))
      {
        continue;
      }
      text += fmt::format(" mmio[{}]:N={:#x}={:#x}/{},I={:#x}={:#x}/{}", i, n.address, n.value,
                          n.size, other.address, other.value, other.size);
    }
  }
  return m_reads_diverged ? text + " mmio-read-seq-divergence" : text;
}

void StaticRecompLockstep::Report(const CPUState& native, const Replay& replay)
{
  const u32 entry = m_entry_state.pc;
  if (replay.hit_step_cap)
  {
    ++m_counters.cap_hits;
  }
  else if (!replay.differences.empty() && !m_options.whitelist.contains(entry))
  {
    if (!replay.differences.contains(m_options.filter))
    {
      ++m_counters.filtered;
    }
    else if (++m_counters.reports <= m_options.max_reports || m_options.max_reports == 0)
    {
      fmt::print(stderr, "[lockstep] DIVERGE #{} entry=0x{:08X} end=0x{:08X}:{}\n",
                 m_counters.reports, entry, native.pc, replay.differences);
    }
  }
  else if (replay.undercharged)
  {
    const s64 deficit = replay.cycles + native.cycles;
    m_counters.max_deficit = std::max(m_counters.max_deficit, deficit);
    if (++m_counters.undercharges > UNDERCHARGES_SHOWN)
      return;
    fmt::print(stderr,
               "[lockstep] UNDERCHARGE #{} entry=0x{:08X} end=0x{:08X}: N_cyc={} I_cyc={} "
               "deficit={} (regs/mem exact)\n",
               m_counters.undercharges, entry, native.pc, -native.cycles, replay.cycles, deficit);
  }
}
