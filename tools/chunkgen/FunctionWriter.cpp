#include "FunctionWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ranges>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/ranges.h>

#include "Operands.h"

namespace ChunkGen
{
namespace
{
using Common::BitSet8;
using Kind = Operation::Kind;

constexpr BitSet8 ALL_FIELDS = ~BitSet8{};
constexpr std::string_view WRITE_BACK = Operation::WRITE_BACK;
constexpr size_t WORDS_PER_LINE = 8;
// Where an access of a run lies.
constexpr std::string_view PLACE_IN_RUN = "PlaceInRun{";

constexpr std::string_view LOCALS = R"(  u8* const ram = s.mem1_base;
  u32 r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19;
  u32 r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31, ctr, cr, ea, target;
  CarryFlag ca;
  u32 left0, left1, left2, left3, left4, left5, left6, left7;
  u32 right0, right1, right2, right3, right4, right5, right6, right7;
)";

// The nests of a kernel that one test at their heads covers, where the first copy's runs of
// arithmetic leave them.
std::map<u32, LoopWindow> FindKernelLoopWindowsOf(const ChunkFlow& flow, const Places& places)
{
  const AccessRuns runs = FindAccessRuns(flow, places.scope);
  const auto is_label = [&](const Slot& slot) { return places.IsLabel(slot); };
  const FloatRunsOfCopies first =
      FindFloatRunsOfCopies(flow.GetSlots(places.scope), is_label, runs, LoopWindow{}, true);
  return FindKernelLoopWindows(flow, places.scope, runs, first.tested_before);
}

// An access that a loop's test has let through lies in the window, where a base register plus a
// displacement of 16 bits or fewer cannot have wrapped round: the host takes the register and adds
// the displacement in its addressing. An indexed sum may have wrapped, and goes by the address, as
// does an update form, whose address becomes the base anyway.
std::string PlaceOffBase(const BlockAnalysis::AnalyzedOp& op)
{
  const GekkoOPInfo& info = *op.info;
  if (info.Has(FL_READS_B) || UpdatesBase(info) || (info.Has(FL_READS_A0) && op.inst.RA() == 0))
    return fmt::format("{}ea, 0}}", PLACE_IN_RUN);
  const s32 displacement = DisplacementOf(info, op.inst);
  return fmt::format("{}r{}, {}}}", PLACE_IN_RUN, op.inst.RA(),
                     displacement < 0 ? fmt::format("u32({})", displacement)
                                      : std::to_string(displacement));
}

std::string KernelName(u32 head)
{
  return fmt::format("kernel_{:08x}", head);
}

std::string WriteWords(const ChunkFlow& flow)
{
  std::string text = fmt::format("static const u32 words_{:08x}[] = {{", flow.GetRange().start);
  size_t count = 0;
  for (const Slot& slot : flow.GetSlots())
    text += fmt::format("{}{:#010x},", count++ % WORDS_PER_LINE ? " " : "\n  ", slot.op.inst.hex);
  return text + "\n};\n\n";
}

bool WritesSpecialRegister(const Slot& slot, u32 spr)
{
  return slot.op.Id() == OpId::mtspr && slot.op.inst.SPR() == spr;
}

// An lfs keeps the word that it loads in wordN, from which a single operation of a run takes it
// as the single that it is, with no conversion from the widened register.
std::string KeepingWord(std::string text, int index)
{
  const std::string widened = fmt::format("SetBoth(f{}, ppc_single_to_double(", index);
  if (!text.starts_with(widened) || !text.ends_with("))"))
    return text;
  text.replace(0, widened.size(), fmt::format("LoadSingle(f{0}, word{0}, ", index));
  text.resize(text.size() - 1);
  return text;
}

// The same for an lfs whose widened register only the exact way of its run needs.
std::string KeepingWordAlone(std::string text, int index)
{
  const std::string widened = fmt::format("SetBoth(f{}, ppc_single_to_double(", index);
  if (!text.starts_with(widened) || !text.ends_with("))"))
    return text;
  text.replace(0, widened.size(), fmt::format("word{} = ", index));
  text.resize(text.size() - 2);
  return text;
}

bool StoresSingle(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::stfs || id == OpId::stfsu || id == OpId::stfsx || id == OpId::stfsux;
}

// An stfs of a register that holds a single stores the single's own bits.
std::string StoringSingle(std::string text, int index)
{
  const std::string narrowed = fmt::format("ppc_double_to_single(f{}.ps0)", index);
  if (const size_t at = text.find(narrowed); at != std::string::npos)
    text.replace(at, narrowed.size(), fmt::format("SingleBitsOf(f{}.ps0)", index));
  return text;
}

// An stfs of a register whose single's bits a run has left beside it stores those.
std::string StoringWord(std::string text, int index)
{
  const std::string narrowed = fmt::format("ppc_double_to_single(f{}.ps0)", index);
  if (const size_t at = text.find(narrowed); at != std::string::npos)
    text.replace(at, narrowed.size(), fmt::format("word{}", index));
  return text;
}

// A conversion to a word of a register that the kernel holds as its word alone takes the word,
// which the conversion widens only on its way to the routine. A register converted into itself is
// widened first in any case, for the half that the conversion keeps.
bool ConvertsToWord(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return (id == OpId::fctiwx || id == OpId::fctiwzx) && slot.op.inst.FD() != slot.op.inst.FB();
}

std::string ConvertingWord(std::string text, int index)
{
  const std::string operand = fmt::format(", f{})", index);
  if (text.ends_with(operand))
    text.insert(text.size() - 1, fmt::format(", WordOperand{{word{}}}", index));
  return text;
}

// Where a text names a floating-point register, whole or by a half, at or after `from`.
size_t FindFloatName(std::string_view text, int index, size_t from = 0)
{
  const auto is_name_character = [](char c) { return std::isalnum(u8(c)) || c == '_'; };
  size_t found = std::string_view::npos;
  for (const std::string& name :
       {FloatRegisterName(index), fmt::format("ps0_{}", index), fmt::format("ps1_{}", index)})
  {
    for (size_t at = text.find(name, from); at != std::string_view::npos;
         at = text.find(name, at + 1))
    {
      const size_t end = at + name.size();
      const bool starts = at == 0 || !is_name_character(text[at - 1]);
      const bool ends = end == text.size() || !is_name_character(text[end]);
      if (starts && ends)
      {
        found = std::min(found, at);
        break;
      }
    }
  }
  return found;
}

u32 MaskOf(FloatRegisters registers)
{
  u32 mask = 0;
  for (const int index : registers)
    mask |= 1u << index;
  return mask;
}

// A run's scalar single whose register the run and the code after it take as the word alone is
// written to nothing else: a register that no code reads.
std::string KeepingWordOnly(std::string text, int index)
{
  if (const size_t at = FindFloatName(text, index); at != std::string::npos)
    text.replace(at, FloatRegisterName(index).size(), "unkept");
  return text;
}

// The operands of a run's single operation that takes singles as they are, which it takes from the
// words beside their registers.
std::string TakingWords(std::string text, FloatRegisters loaded)
{
  for (const int index : loaded)
  {
    for (const std::string_view kind : {"SingleOperand", "SingleMultiplier"})
    {
      const std::string name = fmt::format("{}{{f{}}}", kind, index);
      const std::string word = fmt::format("LoadedSingle{{word{}}}", index);
      for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += word.size())
        text.replace(at, name.size(), word);
    }
  }
  return text;
}

bool DoesDoubleArithmetic(std::span<const Slot> slots)
{
  return std::ranges::any_of(slots, [](const Slot& slot) {
    switch (slot.op.Id())
    {
    case OpId::faddx:
    case OpId::fsubx:
    case OpId::fmulx:
    case OpId::fdivx:
    case OpId::fmaddx:
    case OpId::fmsubx:
    case OpId::fnmaddx:
    case OpId::fnmsubx:
      return true;
    default:
      return false;
    }
  });
}

bool IsPartOfName(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// What comes before a reload in a run finds the register's earlier low half beside it.
std::string KeptStoreName(const FloatRun::KeptStore& store)
{
  return fmt::format("stored_{:08x}", store.store);
}

std::string TakingEarlier(std::string text, FloatRegisters earlier)
{
  for (const int index : earlier)
  {
    for (const std::string& name : {FloatRegisterName(index), fmt::format("ps0_{}", index)})
    {
      for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += name.size())
      {
        const size_t after = at + name.size();
        if ((at > 0 && IsPartOfName(text[at - 1])) ||
            (after < text.size() && IsPartOfName(text[after])))
        {
          continue;
        }
        text.insert(after, "_earlier");
      }
    }
  }
  return text;
}
// Which of a run's scalar singles leave their word alone, in a kernel: those whose register the
// rest of the run takes only as that word, in a sum, difference, product or quotient of singles,
// before it writes the register again as such a single. Their plain texts write the word and no
// register, and those after them take the word.
std::vector<bool> KeepWordsAlone(std::span<const Slot* const> floating,
                                 std::vector<std::string>& plain, const SlotTest& takes_words)
{
  std::vector<bool> alone(floating.size());
  for (size_t at = 0; at < floating.size(); ++at)
    alone[at] = GivesWord(*floating[at]);
  for (bool changed = true; changed;)
  {
    changed = false;
    std::vector<std::string> texts = plain;
    std::map<int, size_t> producers;
    for (size_t at = 0; at < floating.size(); ++at)
    {
      std::string& text = texts[at];
      if (takes_words(*floating[at]))
      {
        FloatRegisters taken;
        for (const auto& [index, producer] : producers)
          taken.Set(index);
        text = TakingWords(text, taken);
      }
      const int target = int(floating[at]->op.inst.FD());
      if (alone[at])
        text = KeepingWordOnly(text, target);
      for (const auto& [index, producer] : producers)
      {
        if (FindFloatName(text, index) != std::string::npos)
        {
          alone[producer] = false;
          changed = true;
        }
      }
      for (const int index : FloatsWrittenBy(*floating[at]))
        producers.erase(index);
      if (alone[at])
        producers[target] = at;
    }
    if (!changed)
      plain = std::move(texts);
  }
  return alone;
}
}  // namespace

std::string ChunkName(u32 start)
{
  return fmt::format("chunk_{:08x}", start);
}

std::string FunctionWriter::WriteChunk(const Program& program, const ChunkFlow& flow)
{
  WriteBacks write_backs(flow.GetRange().start);
  Replays replays(flow.GetRange().start);
  std::string functions;
  for (const Slot& slot : flow.GetSlots() | std::views::filter(&Slot::kernel_end))
  {
    functions += FunctionWriter(program, flow, {slot.op.address, slot.kernel_end}, true,
                                write_backs, replays)
                     .WriteHandingFields();
  }
  functions += FunctionWriter(program, flow, flow.GetRange(), false, write_backs, replays)
                   .WriteHandingFields();
  return WriteWords(flow) + write_backs.Write(functions) + replays.Write(functions) + functions;
}

FunctionWriter::FunctionWriter(const Program& program, const ChunkFlow& flow,
                               StaticRecompRange scope, bool is_kernel, WriteBacks& write_backs,
                               Replays& replays)
    : m_program(program), m_flow(flow), m_scope(scope), m_is_kernel(is_kernel),
      m_write_backs(write_backs), m_replays(replays), m_places(FindPlaces(flow, scope, is_kernel)),
      m_operands(FindFieldOperands(flow, m_places)),
      m_words(FindFloatWords(flow, m_places, FindFloatSingles(flow, m_places))),
      m_chunk_windows(is_kernel ? FindKernelLoopWindowsOf(flow, m_places)
                                : FindChunkLoopWindows(flow)),
      m_floats(FloatsOf(flow.GetSlots(scope))), m_hand_over(flow, m_places, &m_chunk_windows),
      m_runs(is_kernel ? FindAccessRuns(flow, scope) : AccessRuns{}),
      m_loop_window(is_kernel ? FindLoopWindow(flow, scope) : LoopWindow{}),
      m_residency(flow, m_places, m_runs, m_loop_window),
      m_paths(FindPaths(flow, m_places, m_residency, m_chunk_windows))
{
  if (!is_kernel)
  {
    m_kernel_call_tests = FindKernelCallTests(flow, m_places, m_paths);
    FindFloatRunsOfFunction();
    m_bounded = FindBoundedIndexes(flow, scope, AddressesLeftOutOfBoundedSpans());
    m_runs_tested_once = FindRunsTestedOnce(flow, scope, AccessesLeftOutOfRunsTestedOnce());
    FindUnstoredOfCopies();
    FindLoadedWordsOfCopies();
    return;
  }
  m_kernel_registers = m_residency.KernelRegisters();
  m_floats_held_back = m_residency.FloatsHeldBack();
  m_held_back = m_residency.HeldBack();
  m_holds_fields = m_residency.HoldsFields();
  m_holds_fpscr = m_residency.HoldsFPSCR();
  for (const auto& [head, window] : m_chunk_windows)
  {
    NestInvariantLoads loads = FindNestInvariantLoads(flow, {head, flow.At(head).loop_end}, window);
    if (!loads.loads.empty())
      m_invariant_loads.emplace(head, std::move(loads));
  }
  FindFloatRunsOfFunction();
  FindUnstoredOfCopies();
  FindLoadedWordsOfCopies();
}

void FunctionWriter::FindFloatRunsOfFunction()
{
  const auto is_label = [this](const Slot& slot) { return IsLabel(slot); };
  // A kernel holds every floating-point register that it uses in locals, and its test at the way
  // in shows apart what the runs of its copy past the test need.
  m_float_runs_of_copies = FindFloatRunsOfCopies(m_flow.GetSlots(m_scope), is_label, m_runs,
                                                 m_loop_window, m_is_kernel, m_is_kernel);
  if (!m_is_kernel)
    return;
  for (const auto& [head, window] : m_chunk_windows)
  {
    m_tested_float_runs[head] = FindFloatRunsOfTestedNest(
        m_flow.GetSlots(m_scope), is_label, m_runs, window, {head, m_flow.At(head).loop_end});
  }
}

void FunctionWriter::FindUnstoredOfCopies()
{
  const bool tests_runs = !m_runs.places.empty();
  const auto of_copy = [this](CopyTests tests, const std::map<u32, FloatRun>& float_runs,
                              const TestedFloatRuns& tested_float_runs) {
    return FindUnstored(m_flow, m_places, m_residency, m_paths, m_chunk_windows, tests, float_runs,
                        tested_float_runs);
  };
  m_unstored_first =
      of_copy({tests_runs, false}, m_float_runs_of_copies.first, m_tested_float_runs);
  if (tests_runs)
    m_unstored_checked = of_copy({}, m_float_runs_of_copies.checked, {});
  if (!m_loop_window.bases.empty())
    m_unstored_hoisted = of_copy({tests_runs, true}, m_float_runs_of_copies.hoisted, {});
}

void FunctionWriter::FindLoadedWordsOfCopies()
{
  const bool tests_runs = !m_runs.places.empty();
  const auto of_copy = [this](CopyTests tests, const std::map<u32, FloatRun>& float_runs,
                              const TestedFloatRuns& tested_float_runs) {
    return FindLoadedWords(m_flow, m_places, m_paths, m_words, m_runs, m_loop_window,
                           m_chunk_windows, m_float_runs_of_copies, tests, float_runs,
                           tested_float_runs);
  };
  m_loaded_first = of_copy({tests_runs, false}, m_float_runs_of_copies.first, m_tested_float_runs);
  if (tests_runs)
    m_loaded_checked = of_copy({}, m_float_runs_of_copies.checked, {});
  if (!m_loop_window.bases.empty())
    m_loaded_hoisted = of_copy({tests_runs, true}, m_float_runs_of_copies.hoisted, {});
}

void FunctionWriter::FindFieldsOfCopies()
{
  const auto of_copy = [this](const std::map<u32, FloatRun>& float_runs,
                              const TestedFloatRuns& tested_float_runs) {
    return FindFieldsAlongPaths(m_flow, m_places, m_residency, m_paths, m_hand_over, float_runs,
                                tested_float_runs);
  };
  m_fields_first = of_copy(m_float_runs_of_copies.first, m_tested_float_runs);
  if (!m_runs.places.empty())
    m_fields_checked = of_copy(m_float_runs_of_copies.checked, {});
  if (!m_loop_window.bases.empty())
    m_fields_hoisted = of_copy(m_float_runs_of_copies.hoisted, {});
}

template <typename Body>
void FunctionWriter::SidePath(std::string_view condition, Body body)
{
  const Path main_path = *m_path;
  Line("if ({})", condition);
  Line("{{");
  ++m_depth;
  body();
  --m_depth;
  Line("}}");
  m_path = main_path;
}

std::string FunctionWriter::WriteHandingFields()
{
  m_hand_over.Settle([this] { FindFieldsOfCopies(); });
  return Write();
}

std::string FunctionWriter::Write()
{
  m_copy = {};
  m_depth = 1;
  m_path.reset();
  m_round_cost.reset();
  m_text = fmt::format("(CPUState& s)\n{{\n{}", LOCALS);
  const size_t locals = m_text.size();
  m_shared_slow_paths = {};
  m_held_flags = {};
  m_ways_in_taking_fields.clear();
  FloatRegisters loaded;
  for (const Slot& slot : m_flow.GetSlots(m_scope))
  {
    if (LoadsSingle(slot) || GivesWord(slot))
      loaded.Set(int(slot.op.inst.FD()));
  }
  for (const int index : loaded)
    m_is_kernel ? Line("SingleWord word{}{{}};", index) : Line("u32 word{};", index);
  for (const auto& [head, loads] : m_invariant_loads)
  {
    for (const InvariantLoad& load : loads.loads)
    {
      Line("u32 invariant_{:08x};", load.address);
      Line("u64 widened_{:08x};", load.address);
    }
  }
  for (const int table : FixedTables())
    Line("u8* table{};", table);
  m_alone_registers = m_is_kernel ? loaded : FloatRegisters{};
  if (!m_alone_registers.Empty())
  {
    Line("u32 alone = 0;");
    Line("u64 unkept0, unkept1;");
    Line("const FloatRegister unkept{{unkept0, unkept1, 0}};");
  }
  for (const int index : m_floats)
  {
    Line("u64 ps0_{0}, ps1_{0};", index);
    Line("const FloatRegister {0}{{ps0_{1}, ps1_{1}, {1}}};", FloatRegisterName(index), index);
  }
  for (const int index : Reloaded())
  {
    Line("u64 ps0_{}_earlier;", index);
    Line("const FloatRegister {0}_earlier{{ps0_{1}_earlier, ps1_{1}, {1}}};",
         FloatRegisterName(index), index);
  }
  if (const BitSet8 handed = m_hand_over.HandedFields(); !handed.Empty())
  {
    std::vector<std::string> held;
    for (const int field : handed)
      held.push_back(fmt::format("held{}", field));
    Line("bool {};", fmt::join(held, ", "));
  }
  // A run of one access is tested by that access alone, and has no offset of its own.
  for (size_t run = 0; run < m_runs.runs.size(); ++run)
  {
    if (m_runs.runs[run].members > 1)
      Line("u32 run{};", run);
  }
  Line("s64 budget = s.cycles + BUDGET_BIAS;");
  if (FoldsAnyLoop())
    Line("u32 rounds_aside;");
  m_holds_fpscr ? Line("HeldFPSCR fpscr{{s.fpscr}};") : Line("u32& fpscr = s.fpscr;");
  if (m_is_kernel)
    WriteKernelEntry();
  else
    WriteJumpTable();

  m_tests_runs = !m_runs.places.empty();
  m_float_runs = &m_float_runs_of_copies.first;
  m_unstored = &m_unstored_first;
  m_loaded = &m_loaded_first;
  m_fields = &m_fields_first;
  WriteBody();
  if (m_tests_runs)
  {
    m_tests_runs = false;
    m_copy = "checked_";
    m_path.reset();
    m_float_runs = &m_float_runs_of_copies.checked;
    m_unstored = &m_unstored_checked;
    m_loaded = &m_loaded_checked;
    m_fields = &m_fields_checked;
    WriteBody();
  }
  if (!m_loop_window.bases.empty())
  {
    m_tests_runs = !m_runs.places.empty();
    m_hoists_tests = true;
    m_copy = "hoisted_";
    m_path.reset();
    m_mode_test = ModeTestOfKernel();
    m_float_runs = &m_float_runs_of_copies.hoisted;
    m_unstored = &m_unstored_hoisted;
    m_loaded = &m_loaded_hoisted;
    m_fields = &m_fields_hoisted;
    WriteBody();
    m_hoists_tests = false;
    m_mode_test = ModeTest::EachRun;
  }

  if (!m_is_kernel)
    WriteIndirectJumps();
  const bool steps = WriteWaysInTakingFields();
  m_text += "leave:\n";
  WidenByBits(m_alone_registers);
  for (const int index : m_held_back)
    Line("{};", StoreOf(index));
  for (const std::string& put : PutsOf(m_floats_held_back))
    Line("{};", put);
  if (m_holds_fields)
    Line("s.cr = cr;");
  if (m_holds_fpscr)
    Line("s.fpscr = fpscr;");
  Line("s.cycles = budget - BUDGET_BIAS;");
  if (m_is_kernel && steps)
  {
    // Nothing has left the state block yet where a way in steps, and the chunk goes on from
    // wherever the stepper stops.
    Line("return;");
    m_text += "step:\n";
    Line("s.cycles = budget - BUDGET_BIAS;");
    Line("StepToBranch(s, {0:#x}, words_{0:08x}, {1});", m_flow.GetRange().start,
         m_flow.GetSlots().size());
  }
  m_shared_slow_paths.Finish(m_text, locals);
  m_text += "}\n\n";

  if (!m_is_kernel)
    return "[[gnu::noinline]] void " + ChunkName(m_scope.start) + m_text;
  // A kernel's double arithmetic works on the 64-bit halves of its floating-point registers, which
  // integer and vector instructions share. With range propagation, on top of the allocation of the
  // whole function as one region that every function of the module has, each keeps one place
  // through the whole nest.
  const std::string_view options =
      DoesDoubleArithmetic(m_flow.GetSlots(m_scope)) ? ", gnu::optimize(\"tree-vrp\")" : "";
  return fmt::format("[[gnu::noinline{}]] static void ", options) + KernelName(m_scope.start) +
         m_text;
}

void FunctionWriter::WriteBody()
{
  // A kernel's copy that tests each access goes back to the first copy at the head of each round,
  // and so into the first copy's tested loops.
  const auto write_hoisted_loop_before = [this](u32 address) {
    if (const std::optional<u32> head = m_paths.HoistedLoopBefore(address); head && m_copy.empty())
      WriteHoistedLoop(m_flow.At(*head));
  };
  for (u32 address = m_scope.start; address < m_scope.end;)
  {
    if (address != m_scope.start)
      write_hoisted_loop_before(address);
    const Slot& slot = m_flow.At(address);
    if (IsKernelCall(slot))
    {
      WriteKernelCalls(slot);
      address = slot.kernel_end;
      continue;
    }
    WriteLabel(slot);
    if (m_path && RunTestAt(slot) == RunTest::ComeInBeforeRun)
      ComeInFromFirstCopy(address);
    if (const std::optional<u32> cost = FoldedKernelRoundCost(slot);
        cost && m_path && m_hoists_tests)
      PutRoundsAside(slot, *cost);
    if (const auto run = m_float_runs->find(address); m_path && run != m_float_runs->end())
    {
      WriteRoundsAsOneRun(slot, run->second);
      WriteFloatRun(run->second);
      address = run->second.end;
      continue;
    }
    if (m_path)
      WriteInstruction(slot);
    EndRoundsAsRun(slot);
    address = slot.Next();
  }
  write_hoisted_loop_before(m_scope.end);
  if (m_path)
    LeaveFor(m_scope.end);
}

// The copy that tests none of the accesses that the test at the loop's head covers. The way on
// past the loop, from either copy, goes to the place after it.
void FunctionWriter::WriteHoistedLoop(const Slot& head)
{
  const u32 end = head.loop_end;
  GoOnAt(end);
  m_hoisted_loop = StaticRecompRange{head.op.address, end};
  // The copy takes the loop's window and puts back the function's own after. A chunk has none of
  // its own, and a kernel that has one has no loop inside its round, and so no nest to copy.
  const LoopWindow window_around =
      std::exchange(m_loop_window, m_chunk_windows.at(head.op.address));
  m_tested_residency.emplace(m_flow, m_places, m_runs, m_chunk_windows.at(head.op.address),
                             head.op.address);
  m_hoists_tests = true;
  m_copy = "hoisted_";
  // A loop inside a kernel's round starts anew in each of the kernel's rounds and mostly makes few
  // of its own, for which the budget tests of its rounds cost less than putting aside at its head
  // those past the budget.
  const std::optional<u32> folded = m_is_kernel ? std::nullopt : FoldedRoundCost(m_flow, head);
  const std::map<u32, FloatRun>* const runs_around = m_float_runs;
  if (const auto tested = m_tested_float_runs.find(head.op.address);
      tested != m_tested_float_runs.end())
    m_float_runs = &tested->second;
  m_mode_test = ModeTestOfLoop(head.op.address);
  for (u32 address = head.op.address; address < end;)
  {
    const Slot& slot = m_flow.At(address);
    WriteLabel(slot);
    if (&slot == &head && folded && m_path)
      PutRoundsAside(head, *folded);
    if (const auto run = m_float_runs->find(address); m_path && run != m_float_runs->end())
    {
      WriteRoundsAsOneRun(slot, run->second);
      WriteFloatRun(run->second);
      address = run->second.end;
      continue;
    }
    if (m_path)
      WriteInstruction(slot);
    EndRoundsAsRun(slot);
    address = slot.Next();
  }
  GoOnAt(end);
  m_round_cost.reset();
  m_float_runs = runs_around;
  m_mode_test = ModeTest::EachRun;
  m_copy = "";
  m_hoists_tests = false;
  m_loop_window = window_around;
  m_tested_residency.reset();
  m_hoisted_loop.reset();
}

// The rounds that the budget allows take their cycles here, and go round from the label after.
void FunctionWriter::PutRoundsAside(const Slot& head, u32 cost)
{
  Read({CTR});
  Line("rounds_aside = PutAsideRoundsPastBudget(budget, ctr, {});", cost);
  m_text += RoundLabel(head) + ":\n";
  m_round_cost = cost;
  m_round_taken = 0;
}

std::string FunctionWriter::RoundLabel(const Slot& head) const
{
  return fmt::format("{}round_{:08x}", m_copy, head.op.address);
}

// The rounds that go back to the head run first as one run with no test between them, and the
// round that leaves goes the way of each round, past the label after. Where the test at their end
// finds a NaN or an infinity, the run puts back what it reads before it writes it, and CTR and the
// budget, and each round goes its own way from the head. The test stays with the rounds: a way back
// from the exact way of the round that leaves would close a loop round it, which the compiler pays
// for with spills in the loops around.
void FunctionWriter::WriteRoundsAsOneRun(const Slot& head, const FloatRun& run)
{
  if (!IsLoopHead(head) || m_round_cost ||
      (m_hoists_tests ? CopyAt(head.op.address) : std::string_view{}) != m_copy)
    return;
  const std::optional<FloatHalves> watched = WatchedOverRounds(m_flow, head, run);
  if (!watched || !m_paths.RegistersBefore(head, IsInTestedCopy())[CTR])
    return;
  const std::span<const Slot> round = m_flow.GetSlots({run.first, run.end});
  const FloatRegisters registers = FloatsOf(round);
  const Slot& closing = m_flow.At(run.end);
  if (!(registers & (m_path->narrow | m_path->mixed)).Empty() ||
      !std::ranges::all_of(round, ReachesFloatsInLocals) || m_paths.BeginsAt(closing))
    return;
  const std::map<u32, PlainOperands>& operands =
      m_loaded->PlainOperandsOfRun(run.first, IsInTestedCopy());
  std::vector<std::string> plain;
  for (const Slot& slot : round)
  {
    const PlainOperands& found = operands.at(slot.op.address);
    if (found.words)
      return;
    plain.push_back(NameFloatRegisters(FillInOperands(PlainText(slot, found.of_singles), slot.op),
                                       MultipliesBySingles(slot, found.singles)));
  }
  const u32 cost = m_paths.CyclesThrough(closing);

  // The round's own run finds the path as the head leaves it, and takes from the block again what
  // the head has not in locals, where this run leaves it.
  m_path->uncounted_cycles = m_paths.CyclesThrough(head);
  m_path->in_locals = m_paths.RegistersBefore(head, IsInTestedCopy());
  m_path->floats_owed = m_paths.FloatsOwedBefore(head, IsInTestedCopy());
  if (!m_paths.IsFPUTested(head))
    WriteFPUCheck(head);
  const FloatRegisters in_locals = m_paths.FloatsInLocalsBefore(head);
  ReadFloats(registers, in_locals);
  FloatRegisters written;
  for (const Slot& slot : round)
    written |= FloatsWrittenBy(slot);
  Line("{{");
  ++m_depth;
  // What the rounds put back stays in memory, which only the way back reads: the compiler would
  // otherwise take the rounds' operand from the copy, which it may keep in a general register for
  // the bits test of the run before, and so put two moves between the kinds of register on the
  // chain into the first round.
  for (const int index : run.restored.first)
    Line("volatile u64 head0_{0} = ps0_{0};", index);
  for (const int index : run.restored.second)
    Line("volatile u64 head1_{0} = ps1_{0};", index);
  std::vector<std::string_view> conditions;
  if (m_mode_test == ModeTest::EachRun)
    conditions.push_back("RunsPlainly(fpscr)");
  if (run.fuses)
    conditions.push_back("host_fuses_multiply_add");
  Line("const u32 rounds = {}RoundsGoingBack(budget, ctr, {});",
       conditions.empty() ? "" : fmt::format("!({}) ? 0 : ", fmt::join(conditions, " && ")), cost);
  Line("for (u32 round = 0; round != rounds; ++round)");
  Line("{{");
  ++m_depth;
  for (size_t at = 0; at < round.size(); ++at)
  {
    Line("// {:08x} {}", round[at].op.address, round[at].op.info->opname);
    Line("{};", plain[at]);
  }
  --m_depth;
  Line("}}");
  Line("ctr -= rounds;");
  Line("budget -= s64(rounds) * {};", cost);
  std::vector<std::string> halves;
  for (const int index : watched->first)
    halves.push_back(fmt::format("ps0_{}", index));
  for (const int index : watched->second)
    halves.push_back(fmt::format("ps1_{}", index));
  std::string unusual = fmt::format("Unusual({})", halves.front());
  for (size_t at = 1; at < halves.size(); ++at)
    unusual = fmt::format("WithUnusual({}, {})", unusual, halves[at]);
  Line("if ({}) [[unlikely]]", halves.size() == 1 ? fmt::format("IsUnusualHalf({})", halves.front())
                                                  : fmt::format("IsUnusual({})", unusual));
  Line("{{");
  ++m_depth;
  for (const int index : run.restored.first)
    Line("ps0_{0} = head0_{0};", index);
  for (const int index : run.restored.second)
    Line("ps1_{0} = head1_{0};", index);
  Line("ctr += rounds;");
  Line("budget += s64(rounds) * {};", cost);
  --m_depth;
  Line("}}");
  --m_depth;
  Line("}}");
  for (const int index : written & ~in_locals)
    Line("PutInBlock(s, f{});", index);
  m_text += EachRoundLabel(head) + ":\n";
  m_rounds_as_run = RoundsAsRun{head.op.address, closing.op.address, cost};
}

void FunctionWriter::EndRoundsAsRun(const Slot& slot)
{
  if (m_rounds_as_run && m_rounds_as_run->closing == slot.op.address)
    m_rounds_as_run.reset();
}

std::string FunctionWriter::EachRoundLabel(const Slot& head) const
{
  return fmt::format("{}each_round_{:08x}", m_copy, head.op.address);
}

// A kernel's tested copy that the chunk enters inside the round of such a loop, as where a compiler
// has turned the loop round, finds the budget as if it had come in at the head, where the rounds
// that it allows take their cycles.
std::string FunctionWriter::RoundsAsideFrom(u32 entry) const
{
  for (const Slot& head : m_flow.GetSlots(m_scope))
  {
    if (head.op.address >= entry || entry >= head.loop_end)
      continue;
    const std::optional<u32> cost = FoldedKernelRoundCost(head);
    if (!cost)
      continue;
    // The way in has given back what the code before brings to the place already.
    u32 before = 0;
    for (u32 address = head.op.address; address < entry; address += sizeof(u32))
      before += m_flow.At(address).cycles;
    const u32 taken = before - m_paths.CyclesBroughtTo(m_flow.At(entry));
    return fmt::format("{}rounds_aside = PutAsideRoundsPastBudget(budget, ctr, {});",
                       taken == 0 ? "" : fmt::format("budget += {}; ", taken), *cost);
  }
  return {};
}

// In a kernel's tested copy, a round that tests a run of accesses has a way into the copy that
// tests each access in its middle, which takes the budget and CTR as the count leaves them: they
// stay live through the round, and cost more than the budget test that the count saves.
std::optional<u32> FunctionWriter::FoldedKernelRoundCost(const Slot& head) const
{
  if (!m_is_kernel || m_loop_window.bases.empty())
    return std::nullopt;
  const std::optional<u32> cost = FoldedRoundCost(m_flow, head);
  if (!cost || KeepsARunTest(head, m_loop_window))
    return std::nullopt;
  return cost;
}

// Whether the round of the loop at `head`, in a copy past the test of `window`, still tests a run
// of accesses of its own.
bool FunctionWriter::KeepsARunTest(const Slot& head, const LoopWindow& window) const
{
  const CopyTests tested_copy{!m_runs.places.empty(), true};
  for (u32 address = head.op.address; address < head.loop_end; address += sizeof(u32))
  {
    if (ChunkGen::RunTestAt(address, tested_copy, m_runs, window, m_float_runs_of_copies) ==
        RunTest::Made)
      return true;
  }
  return false;
}

// A chunk's loops that have a tested copy of their own, and the loops of a kernel's tested copy.
bool FunctionWriter::FoldsAnyLoop() const
{
  if (m_is_kernel)
  {
    return std::ranges::any_of(m_flow.GetSlots(m_scope), [this](const Slot& slot) {
      return FoldedKernelRoundCost(slot).has_value();
    });
  }
  return std::ranges::any_of(m_chunk_windows, [this](const auto& window) {
    return FoldedRoundCost(m_flow, m_flow.At(window.first)).has_value();
  });
}

void FunctionWriter::GoOnAt(u32 address)
{
  PayOwedClass();
  if (m_path && m_scope.Contains(address))
    JumpForward(m_flow.At(address));
  else if (m_path)
    LeaveFor(address);
  m_path.reset();
}

// Inside the copy of a chunk's loop that has passed its test, only the loop's own places are the
// copy's.
std::string_view FunctionWriter::CopyAt(u32 address) const
{
  return m_hoisted_loop && !m_hoisted_loop->Contains(address) ? std::string_view{} : m_copy;
}

void FunctionWriter::WriteJumpTable()
{
  const u32 start = m_scope.start;
  m_text += "enter:\n";
  Line("switch (SlotOf(s.pc, {:#x}))", start);
  Line("{{");
  for (const Slot& slot : m_flow.GetSlots() | std::views::filter(&Slot::is_entry))
    Line("case {}: {}", (slot.op.address - start) / sizeof(u32), WayInTo(slot));
  Line("}}");
  // At an address that no place takes, or at a place whose held fields the condition register
  // does not give, the stepper runs the code up to the next branch.
  m_text += "step:\n";
  Line("s.cycles = budget - BUDGET_BIAS;");
  Line("return StepToBranch(s, {0:#x}, words_{0:08x}, {1});", start, m_flow.GetSlots().size());
}

// An indirect branch that comes to no place that it knows goes on through the jump table. A call
// through a register comes to a function of the chunk on its list as the jump table would, and
// to anything else through the dispatcher.
void FunctionWriter::WriteIndirectJumps()
{
  const auto call = std::ranges::find_if(m_flow.GetSlots(), [](const Slot& slot) {
    return slot.IsCall() && !slot.IsDirectBranch() && !slot.target_list.empty();
  });
  if (call != m_flow.GetSlots().end())
  {
    m_text += "call_listed:\n";
    Line("if (!IsBudgetSpent(budget))");
    Line("{{");
    Line("  switch (SlotOf(target, {:#x}))", m_scope.start);
    Line("  {{");
    for (const u32 address : call->target_list)
      Line("  case {}: {}", (address - m_scope.start) / sizeof(u32), WayInTo(m_flow.At(address)));
    Line("  }}");
    Line("}}");
    Line("s.pc = target;");
    Line("goto leave;");
  }
  m_text += "jump_indirect:\n";
  Line("if (target - {:#x} < {:#x} && !IsBudgetSpent(budget))", m_scope.start, m_scope.Size());
  Line("  goto enter;");
}

namespace
{
// A sum of registers, each times its factor, that the host computes in words as the guest would.
std::string AffineText(const Affine& value)
{
  std::string text = fmt::format("u32({:#x}u", value.constant);
  for (const auto& [index, factor] : value.factors)
  {
    const std::string name = index == CTR ? "ctr" : fmt::format("r{}", index);
    if (factor == 1)
      text += fmt::format(" + {}", name);
    else if (factor == u32(-1))
      text += fmt::format(" - {}", name);
    else
      text += fmt::format(" + {} * {:#x}u", name, factor);
  }
  return text + ")";
}

// How many rounds an inner loop makes each time, zero where its comparison cannot tell.
std::string InnerRoundsText(const NestedBase& base)
{
  static constexpr std::array<std::string_view, 5> RELATIONS = {"Less", "LessOrEqual", "Greater",
                                                                "GreaterOrEqual", "NotEqual"};
  if (!base.count)
    return fmt::format("RoundsOfCTR({})", AffineText(base.counted));
  const LoopCount& count = *base.count;
  const std::string bound =
      base.bound ? AffineText(*base.bound) : fmt::format("{:#x}u", count.constant);
  return fmt::format("RoundsOfLoop<LoopGoesOn::{}, {}, {}>({}, {})",
                     RELATIONS[size_t(count.goes_on)], count.is_signed, count.step,
                     AffineText(base.counted), bound);
}
}  // namespace

// Where every round that CTR allows, that the closing comparison counts from the values at the
// head, or that the budget leaves time for, keeps the loop's accesses in the window, the kernel
// runs its copy that tests none of them. Come in halfway through a round, it tests from where the
// bases and the index would have been at the round's head, or not at all where their registers hold
// something else.
void FunctionWriter::WriteLoopWindowTest(const LoopWindow& window, u32 entry,
                                         std::string_view destination, ModeTest modes,
                                         std::string_view on_passing,
                                         const NestInvariantLoads* invariant,
                                         const BasesShownApart& bases_apart)
{
  const std::optional<WindowTestAt> test = window.TestAt(entry);
  if (!test)
    return;
  const std::optional<LoopCount>& count = window.count;
  std::string counted;
  std::string rounds = count ? "1" : "ctr";
  if (window.least_round_cycles != 0)
    rounds = fmt::format("RoundsWithinBudget(budget, {})", window.least_round_cycles);
  if (const std::optional<s64> ahead = test->index_ahead)
  {
    static constexpr std::array<std::string_view, 5> RELATIONS = {"Less", "LessOrEqual", "Greater",
                                                                  "GreaterOrEqual", "NotEqual"};
    std::string compared = fmt::format("r{}", count->index);
    if (*ahead != 0)
    {
      compared +=
          fmt::format(" {} {:#x}u", *ahead < 0 ? '-' : '+', u32(*ahead < 0 ? -*ahead : *ahead));
    }
    if (count->compared_with_stride)
      compared += fmt::format(" + r{}", count->stride);
    const std::string bound = count->bound == LoopCount::CONSTANT_BOUND
                                  ? fmt::format("{:#x}u", count->constant)
                                  : fmt::format("r{}", count->bound);
    const std::string_view relation = RELATIONS[size_t(count->goes_on)];
    if (count->stride == LoopBase::NO_STRIDE)
    {
      counted = fmt::format("const u64 rounds = RoundsOfLoop<LoopGoesOn::{}, {}, {}>({}, {}); "
                            "rounds != 0 && ",
                            relation, count->is_signed, count->step, compared, bound);
    }
    else
    {
      counted =
          fmt::format("const u64 rounds = RoundsOfLoopByStride<LoopGoesOn::{}, {}>({}, {}, "
                      "r{} + {:#x}u); rounds != 0 && ",
                      relation, count->is_signed, compared, bound, count->stride, u32(count->step));
    }
    rounds = "u32(rounds)";
  }
  // A word that the copy loads once lies clear of everything that the copy stores, over all its
  // rounds: the tests of the stores that may reach it show so too, from the span of all the words.
  // It is loaded as the test passes, and widened there too where it is no NaN: then the host's
  // widening is the console's, and every round's plain and exact ways take what they took when the
  // round widened the word itself. A NaN leaves the nest to the first copy.
  const auto tests_apart = [invariant](const std::vector<size_t> NestInvariantLoads::*tested,
                                       size_t at) {
    return invariant && std::ranges::find(invariant->*tested, at) != (invariant->*tested).end();
  };
  std::vector<std::string> tests;
  if (modes == ModeTest::AtHead)
    tests.push_back("RunsPlainly(fpscr)");
  else if (modes == ModeTest::AtHeadWithNonIEEE)
    tests.push_back("RunsPlainly(fpscr, FPSCR_NI)");
  // A base whose loads a run takes before the stores off another, or the other way round, keeps
  // the reach that its test finds, to show the two apart over all their rounds after the tests.
  std::set<WindowBase> reaching;
  for (const auto& [first, second] : bases_apart)
    reaching.insert({first, second});
  const auto reach_of = [](WindowBase base) {
    return fmt::format("{}reach{}", base.nested ? "" : "loop_", base.index);
  };
  for (size_t at = 0; at < window.bases.size(); ++at)
  {
    const LoopBase& base = window.bases[at];
    const s32 moved = test->bases_moved[at];
    std::string head = fmt::format("r{}", base.base);
    if (base.index != LoopBase::NO_INDEX)
      head += fmt::format(" + r{}", base.index);
    if (base.less != LoopBase::NO_INDEX)
      head += fmt::format(" - r{}", base.less);
    if (moved != 0)
      head += fmt::format(" - {:#x}u", u32(moved));
    const std::string_view window_of = base.stores ? "stores" : "loads";
    if (reaching.contains({false, at}))
    {
      tests.push_back(fmt::format("IsLoopInWindowReaching<{}, {}, {}>(ram_window.{}, {}, {}, {})",
                                  base.lowest, base.highest, base.step, window_of, head, rounds,
                                  reach_of({false, at})));
      if (tests_apart(&NestInvariantLoads::stores_to_test, at))
        tests.push_back(fmt::format("AreApart(words, {})", reach_of({false, at})));
    }
    else if (tests_apart(&NestInvariantLoads::stores_to_test, at))
    {
      tests.push_back(fmt::format("IsLoopInWindowApart<{}, {}, {}>(ram_window.{}, {}, {}, words)",
                                  base.lowest, base.highest, base.step, window_of, head, rounds));
    }
    else if (base.stride == LoopBase::NO_STRIDE)
    {
      tests.push_back(fmt::format("IsLoopInWindow<{}, {}, {}>(ram_window.{}, {}, {})", base.lowest,
                                  base.highest, base.step, window_of, head, rounds));
    }
    else
    {
      tests.push_back(fmt::format("IsLoopInWindowByStride<{}, {}, {}>(ram_window.{}, {}, r{}, {})",
                                  base.lowest, base.highest, base.step, window_of, head,
                                  base.stride, rounds));
    }
  }
  // The host compiler would count an inner loop's rounds again for every base that it moves, and
  // so they are counted once for all of them.
  std::vector<std::string> inner_counts;
  for (const NestedBase& base : window.nested)
    inner_counts.push_back(InnerRoundsText(base));
  std::vector<std::string> shared_counts;
  for (const std::string& count_text : inner_counts)
  {
    if (std::ranges::count(inner_counts, count_text) > 1 &&
        std::ranges::find(shared_counts, count_text) == shared_counts.end())
      shared_counts.push_back(count_text);
  }
  for (size_t at = 0; at < window.nested.size(); ++at)
  {
    const NestedBase& base = window.nested[at];
    const bool apart = tests_apart(&NestInvariantLoads::nested_stores_to_test, at);
    const bool reaches = reaching.contains({true, at});
    const auto shared = std::ranges::find(shared_counts, inner_counts[at]);
    const std::string inner = shared == shared_counts.end()
                                  ? inner_counts[at]
                                  : fmt::format("inner{}", shared - shared_counts.begin());
    const std::string_view form = reaches ? "Reaching" : apart ? "Apart" : "";
    const std::string last = reaches ? ", " + reach_of({true, at}) : apart ? ", words" : "";
    tests.push_back(fmt::format("IsNestInWindow{}<{}, {}, {}, {}>(ram_window.{}, {}, {}, {}{})",
                                form, base.lowest, base.highest, base.step, base.inner_step,
                                base.stores ? "stores" : "loads", AffineText(base.head), rounds,
                                inner, last));
    if (reaches && apart)
      tests.push_back(fmt::format("AreApart(words, {})", reach_of({true, at})));
  }
  for (const auto& [first, second] : bases_apart)
    tests.push_back(fmt::format("AreApart({}, {})", reach_of(first), reach_of(second)));
  std::vector<std::string> addresses;
  std::string loaded;
  std::vector<std::string> ordinary;
  std::string widened;
  for (const InvariantLoad& load : invariant ? invariant->loads : std::vector<InvariantLoad>{})
  {
    const bool constant = load.base == InvariantLoad::NO_BASE;
    addresses.push_back(constant ? fmt::format("{:#x}u", u32(load.displacement))
                        : load.displacement == 0
                            ? fmt::format("r{}", load.base)
                            : fmt::format("r{} + u32({})", load.base, load.displacement));
    loaded += fmt::format("invariant_{:08x} = Load<u32>(s, ram, 0, 0, {}); ", load.address,
                          constant ? fmt::format("PlaceInRun{{{}, 0}}", addresses.back())
                                   : PlaceOffBase(m_flow.At(load.address).op));
    ordinary.push_back(fmt::format("!IsNaNSingle(invariant_{:08x})", load.address));
    widened += fmt::format("widened_{0:08x} = WidenedPlainly(invariant_{0:08x}); ", load.address);
  }
  std::vector<std::string> passing;
  for (const int table : window.fixed_tables)
    passing.push_back(fmt::format("table{0} = TableInWindow(ram, r{0});", table));
  if (!on_passing.empty())
    passing.emplace_back(on_passing);
  const bool spans_words =
      invariant && !(invariant->stores_to_test.empty() && invariant->nested_stores_to_test.empty());
  const bool has_block = spans_words || !shared_counts.empty() || !reaching.empty();
  if (has_block)
  {
    Line("{{");
    ++m_depth;
  }
  for (size_t at = 0; at < shared_counts.size(); ++at)
    Line("const u64 inner{} = {};", at, shared_counts[at]);
  if (!reaching.empty())
  {
    std::vector<std::string> names;
    for (const WindowBase base : reaching)
      names.push_back(reach_of(base));
    Line("WordSpan {};", fmt::join(names, ", "));
  }
  if (spans_words)
    Line("const WordSpan words = SpanOfWords({});", fmt::join(addresses, ", "));
  Line("if ({}{})", counted, fmt::join(tests, " && "));
  if (passing.empty() && loaded.empty())
    Line("  goto {};", destination);
  else if (!loaded.empty())
  {
    Line("{{");
    Line("  {}", loaded);
    Line("  if ({})", fmt::join(ordinary, " && "));
    Line("  {{");
    Line("    {}{}", widened, fmt::join(passing, " "));
    Line("    goto {};", destination);
    Line("  }}");
    Line("}}");
  }
  else
  {
    Line("{{");
    Line("  {}", fmt::join(passing, " "));
    Line("  goto {};", destination);
    Line("}}");
  }
  if (has_block)
  {
    --m_depth;
    Line("}}");
  }
}

// A register that holds a word taken once at a nest's head takes the word widened there.
std::string FunctionWriter::WidenedWord(int index, std::string_view widening) const
{
  if (const u32 address = m_path->invariant_words[size_t(index)]; address != 0)
    return fmt::format("widened_{:08x}", address);
  return fmt::format("{}(word{})", widening, index);
}

void FunctionWriter::ForgetInvariantWords(FloatRegisters registers)
{
  for (const int index : registers)
    m_path->invariant_words[size_t(index)] = 0;
}

// In the tested copy of a nest, an lfs that the copy takes once at its way in.
const InvariantLoad* FunctionWriter::InvariantLoadAt(const Slot& slot) const
{
  if (!m_hoisted_loop || m_copy.empty())
    return nullptr;
  const auto nest = m_invariant_loads.find(m_hoisted_loop->start);
  if (nest == m_invariant_loads.end())
    return nullptr;
  const auto& loads = nest->second.loads;
  const auto load = std::ranges::find(loads, slot.op.address, &InvariantLoad::address);
  return load == loads.end() ? nullptr : &*load;
}

// Every round of the first copy begins with the test, which finds the registers that it compares
// at the head.
void FunctionWriter::WriteChunkLoopTest(const Slot& head)
{
  const LoopWindow& window = m_chunk_windows.at(head.op.address);
  // The copy past the test takes the fields' operands from leftN and rightN.
  WriteOperands(ALL_FIELDS);
  Read(WindowTestReads(window));
  const auto invariant = m_invariant_loads.find(head.op.address);
  if (invariant != m_invariant_loads.end())
  {
    Registers bases;
    for (const InvariantLoad& load : invariant->second.loads)
    {
      if (load.base != InvariantLoad::NO_BASE)
        bases.Set(load.base);
    }
    Read(bases);
  }
  // The copy's head keeps what its own rounds leave, which the way in reads from the block as the
  // test passes.
  std::string reads;
  const RegisterResidency copy(m_flow, m_places, m_runs, window, head.op.address);
  for (const int index : copy.HeldAt(head) & ~m_path->in_locals)
    reads += LoadOf(index) + "; ";
  if (!reads.empty())
    reads.pop_back();
  const auto tested = m_tested_float_runs.find(head.op.address);
  WriteLoopWindowTest(
      window, head.op.address, InsideLabel(head, "hoisted_"), ModeTestOfLoop(head.op.address),
      reads, invariant == m_invariant_loads.end() ? nullptr : &invariant->second,
      tested == m_tested_float_runs.end() ? BasesShownApart{}
                                          : FindBasesShownApart(tested->second, window));
}

ModeTest FunctionWriter::ModeTestOfLoop(u32 head) const
{
  const auto tested = m_tested_float_runs.find(head);
  return FindModeTest(m_flow.GetSlots({head, m_flow.At(head).loop_end}),
                      tested != m_tested_float_runs.end() ? tested->second
                                                          : m_float_runs_of_copies.first);
}

ModeTest FunctionWriter::ModeTestOfKernel() const
{
  return FindModeTest(m_flow.GetSlots(m_scope), m_float_runs_of_copies.hoisted);
}

BasesShownApart FunctionWriter::BasesShownApartOfKernel() const
{
  return FindBasesShownApart(m_float_runs_of_copies.hoisted, m_loop_window);
}

// A kernel reads all its registers first, and then goes where the chunk has come in.
void FunctionWriter::WriteKernelEntry()
{
  m_path = Path{};
  Read(m_kernel_registers);
  ReadFloats(m_floats, {});
  if (m_holds_fields)
    Line("cr = s.cr;");
  const bool hoists = !m_loop_window.bases.empty();
  if (m_places.kernel_entries.size() == 1)
  {
    if (hoists)
      WriteLoopWindowTest(m_loop_window, m_scope.start,
                          fmt::format("hoisted_at_{:08x}", m_scope.start), ModeTestOfKernel(), {},
                          nullptr, BasesShownApartOfKernel());
    return;
  }
  // The chunk calls the kernel at its entries alone; any other pc comes in at the start, by the
  // same way in as the start's own.
  const bool enters_at_start = m_places.kernel_entries.contains(m_scope.start);
  Line("switch (s.pc)");
  Line("{{");
  for (const u32 address : m_places.kernel_entries)
  {
    const FloatRegisters made = m_words.MadeAt(address);
    const std::string given_back = CyclesGivenBack(m_flow.At(address));
    const std::string_view other = address == m_scope.start ? "default: " : "";
    if (!hoists && made.Empty())
    {
      Line("{}case {:#x}: {}", other, address, WayInTo(m_flow.At(address)));
      continue;
    }
    Line("{}case {:#x}:", other, address);
    ++m_depth;
    if (!given_back.empty())
      Line("{}", given_back);
    for (const int index : made)
      Line("word{0} = SingleBitsOf(ps0_{0});", index);
    if (!hoists)
    {
      Line("goto at_{:08x};", address);
      --m_depth;
      continue;
    }
    WriteLoopWindowTest(m_loop_window, address, fmt::format("hoisted_at_{:08x}", address),
                        ModeTestOfKernel(), RoundsAsideFrom(address), nullptr,
                        BasesShownApartOfKernel());
    Line("goto at_{:08x};", address);
    --m_depth;
  }
  Line("}}");
  if (enters_at_start)
    m_path.reset();
}

// The jump table's way into a place that the code before falls into finds the budget short of
// what that path has spent and not yet taken from it.
std::string FunctionWriter::CyclesGivenBack(const Slot& place) const
{
  const u32 brought = m_paths.CyclesBroughtTo(place);
  return brought == 0 ? std::string{} : fmt::format("budget += {};", brought);
}

// The jump table's way into a place.
std::string FunctionWriter::WayInTo(const Slot& place) const
{
  const std::string given_back = CyclesGivenBack(place);
  return fmt::format("{}{}{}goto at_{:08x};", TestOfWayIn(place), given_back,
                     given_back.empty() ? "" : " ", place.op.address);
}

bool FunctionWriter::IsEntry(const Slot& slot) const
{
  return m_places.IsEntry(slot);
}

void FunctionWriter::WriteLabel(const Slot& slot)
{
  const u32 address = slot.op.address;
  if (!m_paths.BeginsAt(slot))
    return;

  // A round whose cycles are taken at its head goes on past a place inside it as it is; what the
  // path brings there, the place goes on counting.
  if (m_path && m_round_cost)
  {
    const u32 brought = m_paths.CyclesBroughtTo(slot);
    m_round_taken += std::exchange(m_path->uncounted_cycles, brought) - brought;
  }
  PayOwedClass();
  if (m_path)
    JumpForward(slot);
  m_text += fmt::format("{}at_{:08x}:\n", m_copy, address);
  m_path = Path{m_paths.RegistersAtLabel(slot, IsInTestedCopy())};
  m_path->begun_at = address;
  for (int field = 0; field < 8; ++field)
  {
    if (TakesInRegisters(slot, field))
      m_path->in_registers[field] = m_operands.Before(address)[field];
  }
  if (m_is_kernel)
  {
    m_path->narrow = m_words.HeldAloneBefore(address);
    m_path->mixed = m_words.MixedBefore(address);
  }
  TakeAgreedFields(slot);
  const RegisterResidency& residency = ResidencyAt(slot);
  if (residency.IsComePastWayIn(slot))
  {
    const std::string inside = InsideLabel(slot);
    Read(residency.HeldAt(slot));
    m_is_kernel && !m_places.resumed.contains(address) ? HandFieldsTo(slot)
                                                       : TakeFieldsFromBlock(slot);
    m_text += inside + ":\n";
    TakeHandedFields(slot);
  }
  // Every way in has what the place keeps in locals, and storing one that the state block has
  // already is harmless.
  m_path->unstored = residency.KeptAt(slot);
  if (!m_hoisted_loop && m_copy.empty() && m_chunk_windows.contains(address) && IsLoopHead(slot))
    WriteChunkLoopTest(slot);
}

// Where the code inside the function goes to reach a place: past the jump table's way in, which
// reads what the place holds, unless only the code inside comes there.
std::string FunctionWriter::InsideLabel(const Slot& label) const
{
  return InsideLabel(label, CopyAt(label.op.address));
}

std::string FunctionWriter::InsideLabel(const Slot& label, std::string_view copy) const
{
  const u32 address = label.op.address;
  if (IsLoopHead(label))
    return fmt::format("{}loop_{:08x}", copy, address);
  if (m_residency.IsComePastWayIn(label))
    return fmt::format("{}inside_{:08x}", copy, address);
  return fmt::format("{}at_{:08x}", copy, address);
}

bool FunctionWriter::IsLoopHead(const Slot& slot) const
{
  return m_places.IsLoopHead(slot);
}

// Each way into the kernel calls it, and all come out where it has left with nothing in locals:
// at its end, or at a place beyond, which the chunk goes on to as a branch forward does.
void FunctionWriter::WriteKernelCalls(const Slot& first)
{
  const std::vector<u32> entries = KernelEntries(m_flow, first);
  const std::vector<u32> exits = KernelExits(m_flow, first);
  bool is_reached = false;
  for (const u32 address : entries)
  {
    WriteLabel(m_flow.At(address));
    if (!m_path)
      continue;
    StoreUnstored({});
    if (entries.size() > 1)
      Line("s.pc = {:#x};", address);
    // With the unit off, the instructions go one by one until the first that needs it raises the
    // exception.
    const KernelCallTests& call = m_kernel_call_tests.at(address);
    std::vector<std::string> tests;
    if (call.tests_fpu)
      tests.push_back("IsFPUDisabled(s)");
    for (const int index : call.singles.first)
      tests.push_back(fmt::format("!HoldsSingle(s.ps0[{}])", index));
    for (const int index : call.singles.second)
      tests.push_back(fmt::format("!HoldsSingle(s.ps1[{}])", index));
    for (const int index : call.alike)
      tests.push_back(fmt::format("s.ps1[{0}] != s.ps0[{0}]", index));
    if (!tests.empty())
    {
      SidePath(fmt::to_string(fmt::join(tests, " || ")), [&] {
        if (entries.size() == 1)
          Line("s.pc = {:#x};", address);
        Line("s.cycles = budget - BUDGET_BIAS;");
        Line("return StepToBranch(s, {0:#x}, words_{0:08x}, {1});", m_scope.start,
             m_flow.GetSlots().size());
      });
    }
    Line("s.cycles = budget - BUDGET_BIAS;");
    Line("{}(s);", KernelName(first.op.address));
    WriteWaysBackFrom(first, exits);
    m_path.reset();
    is_reached = true;
  }
  if (!is_reached)
    return;
  for (const u32 exit :
       exits | std::views::filter([&](u32 exit) { return exit != first.kernel_end; }))
  {
    m_text += fmt::format("left_{:08x}_to_{:08x}:\n", first.op.address, exit);
    m_path = Path{};
    JumpForward(m_flow.At(exit));
    m_path.reset();
  }
  if (std::ranges::find(exits, first.kernel_end) == exits.end())
    return;
  m_text += fmt::format("after_{:08x}:\n", first.op.address);
  m_path = Path{};
}

// Any other pc than a way out is an exception, or a budget spent inside, for the dispatcher.
void FunctionWriter::WriteWaysBackFrom(const Slot& first, const std::vector<u32>& exits)
{
  if (exits.size() == 1 && exits.front() == first.kernel_end)
  {
    Line("if (s.pc != {:#x})", first.kernel_end);
    Line("  return;");
    Line("budget = s.cycles + BUDGET_BIAS;");
    Line("goto after_{:08x};", first.op.address);
    return;
  }
  Line("budget = s.cycles + BUDGET_BIAS;");
  Line("switch (s.pc)");
  Line("{{");
  for (const u32 exit : exits)
  {
    if (exit == first.kernel_end)
      Line("case {:#x}: goto after_{:08x};", exit, first.op.address);
    else
      Line("case {:#x}: goto left_{:08x}_to_{:08x};", exit, first.op.address, exit);
  }
  Line("default: return;");
  Line("}}");
}

RunTest FunctionWriter::RunTestAt(const Slot& slot) const
{
  return ChunkGen::RunTestAt(slot.op.address, {m_tests_runs, m_hoists_tests}, m_runs, m_loop_window,
                             m_float_runs_of_copies);
}

// The copy that tests runs goes on in the other one at the same instruction, which finds in the
// state block every register that is not held back. The run's lowest address, which the test
// compares, stays in a local of the run's own, from which each of its accesses finds its place.
void FunctionWriter::WriteRunTest(const Slot& slot)
{
  const AccessRun* const run = m_runs.At(slot.op.address);
  if (!run || run->first != slot.op.address)
    return;

  Read({run->base});
  const RunTest test = RunTestAt(slot);
  if (test == RunTest::Made)
    TestRun(*run, slot.op.address);
  else if (test == RunTest::ComeInAtAccess)
    ComeInFromFirstCopy(slot.op.address);
}

// A loop's test covers some accesses, and so does the test of a bounded span, a kernel tests its
// own, and a run of arithmetic writes its stores after its loads, so that none of them may be in
// a run that its first access tests.
std::set<u32> FunctionWriter::AccessesLeftOutOfRunsTestedOnce() const
{
  std::set<u32> accesses;
  for (const u32 address : m_bounded.accesses | std::views::keys)
    accesses.insert(address);
  for (const LoopWindow& window : m_chunk_windows | std::views::values)
    accesses.insert(window.accesses.begin(), window.accesses.end());
  // A kernel's own code tests its accesses. The chunk goes on past it at its end, where a run may
  // begin: one that reaches there from inside the kernel has its first access inside.
  for (const Slot& slot : m_flow.GetSlots(m_scope) | std::views::filter(&Slot::kernel_end))
  {
    for (u32 address = slot.op.address; address < slot.kernel_end; address += sizeof(u32))
      accesses.insert(address);
  }
  accesses.merge(AddressesOfFloatRuns());
  return accesses;
}

// Every address of the runs of arithmetic of each copy of the function.
std::set<u32> FunctionWriter::AddressesOfFloatRuns() const
{
  std::set<u32> addresses;
  for (const auto* runs : {&m_float_runs_of_copies.first, &m_float_runs_of_copies.checked,
                           &m_float_runs_of_copies.hoisted})
  {
    for (const FloatRun& run : *runs | std::views::values)
    {
      for (u32 address = run.first; address < run.end; address += sizeof(u32))
        addresses.insert(address);
    }
  }
  return addresses;
}

// A chunk tests a run of accesses at its first access. Where the run leaves the window,
// the chunk stores all that it holds and steps from that access, which counts its own cycles.
void FunctionWriter::WriteRunTestedOnce(const Slot& slot)
{
  const AccessRun* const run = m_runs_tested_once.At(slot.op.address);
  if (!run || run->first != slot.op.address)
    return;
  Read({run->base});
  SidePath(fmt::format("!IsRunInWindow<{}>(ram_window.{}, r{} + {:#x}u)",
                       run->highest - run->lowest, run->stores ? "stores" : "loads", run->base,
                       u32(run->lowest)),
           [&] { StepFrom(slot); });
}

void FunctionWriter::StepFrom(const Slot& slot)
{
  m_path->uncounted_cycles -= slot.cycles;
  Line("s.pc = {:#x};", slot.op.address);
  SayWhatIsAlone();
  m_path->narrow = m_path->mixed = {};
  StoreUnstored({});
  Settle();
  Line("goto step;");
}

namespace
{
// A span that a mask bounds lies below its count.
std::string IsOutsideWindow(const BoundedSpan& span, std::string_view base,
                            const std::string& bound)
{
  return fmt::format("!IsBoundedSpanInWindow<{}, {}, {}>(ram_window.{}, {}, {})", span.lowest,
                     span.highest - span.lowest, span.scale, span.stores ? "stores" : "loads", base,
                     span.IsBoundByCount() ? fmt::format("{:#x}u", span.count) : bound);
}
}  // namespace

// On each way into a loop whose accesses lie off a base plus a multiple of an index that its
// branches bound, the chunk tests the whole span from the base to the multiple of the bound, and
// steps from here where it leaves the window.
void FunctionWriter::WriteBoundedSpanTests(const Slot& slot)
{
  const auto tests = m_bounded.tests.find(slot.op.address);
  if (tests == m_bounded.tests.end())
    return;
  std::vector<std::string> outside;
  for (const size_t index : tests->second)
  {
    const BoundedSpan& span = m_bounded.spans[index];
    Registers read{span.base};
    if (!span.IsBoundByCount())
      read.Set(span.bound);
    Read(read);
    outside.push_back(
        IsOutsideWindow(span, fmt::format("r{}", span.base), fmt::format("r{}", span.bound)));
  }
  SidePath(fmt::format("{}", fmt::join(outside, " || ")), [&] { StepFrom(slot); });
}

// The accesses that may lie in no span, nor their loops or the ways into those: those of a loop
// with a window test of its own, a kernel's and those of a run of arithmetic.
std::set<u32> FunctionWriter::AddressesLeftOutOfBoundedSpans() const
{
  std::set<u32> addresses = AddressesOfFloatRuns();
  for (const u32 head : m_chunk_windows | std::views::keys)
  {
    for (u32 address = head; address < m_flow.At(head).loop_end; address += sizeof(u32))
      addresses.insert(address);
  }
  return addresses;
}

// The jump table's way into a place that takes what the branches before it have shown of its
// registers tests that the state block has it so, and steps where it has not.
std::string FunctionWriter::TestOfWayIn(const Slot& place) const
{
  const auto facts = m_bounded.ways_in.find(place.op.address);
  if (facts == m_bounded.ways_in.end())
    return {};
  const auto gpr = [](int index) { return fmt::format("s.gpr[{}]", index); };
  std::vector<std::string> unlike;
  for (const auto [index, bound] : facts->second.below)
    unlike.push_back(fmt::format("{} >= {}", gpr(index), gpr(bound)));
  for (const auto [index, constant] : facts->second.above)
    unlike.push_back(fmt::format("{} <= {:#x}u", gpr(index), constant));
  for (const FactsAtWayIn::Scaled& scaled : facts->second.scaled)
  {
    std::string offset = gpr(scaled.index);
    if (scaled.base >= 0)
      offset += " - " + gpr(scaled.base);
    if (scaled.displacement != 0)
      offset += fmt::format(" - {:#x}u", u32(scaled.displacement));
    unlike.push_back(
        fmt::format("!IsIndexBelow<{}>({}, {})", scaled.scale, offset, gpr(scaled.bound)));
  }
  for (const auto& [field, compared] : facts->second.fields)
  {
    const std::string_view type = compared.is_signed ? "s32" : "u32";
    const std::string right = compared.right == ComparedInField::CONSTANT
                                  ? fmt::format("{}({:#x}u)", type, compared.constant)
                                  : gpr(compared.right);
    unlike.push_back(fmt::format("!HasFieldOf<{}>(s.cr, s.xer, {}, {}, {})", type, field,
                                 gpr(compared.left), right));
  }
  for (const size_t index : facts->second.spans)
  {
    const BoundedSpan& span = m_bounded.spans[index];
    unlike.push_back(IsOutsideWindow(span, gpr(span.base), gpr(span.bound)));
  }
  return fmt::format("if ({}) {{ s.pc = {:#x}; goto step; }} ", fmt::join(unlike, " || "),
                     place.op.address);
}

// The first copy goes on here where a test fails, with the words that its loads have left.
void FunctionWriter::ComeInFromFirstCopy(u32 address)
{
  SayWhatIsAlone();
  m_text += fmt::format("checked_{:08x}:\n", address);
  WidenByBits(m_words.MaybeBefore(address));
  m_path->narrow = m_path->mixed = {};
}

// A failed test goes on at `resume` in the copy that tests each access. A run of arithmetic that
// makes the test before it starts finds the base `base_moved` short of where the access finds it.
void FunctionWriter::TestRun(const AccessRun& run, u32 resume, s32 base_moved)
{
  const size_t number = m_runs.places.at(run.first).run;
  Line("run{} = r{} + {:#x}u;", number, run.base, u32(run.lowest + base_moved));
  Line("if (!IsRunInWindow<{}>(ram_window.{}, run{}))", run.highest - run.lowest,
       run.stores ? "stores" : "loads", number);
  Line("{{");
  for (const int index : m_path->unstored)
    Line("  {};", StoreOf(index));
  for (const std::string& put : PutsOf(m_path->floats_owed))
    Line("  {};", put);
  // The copy that tests each access widens there what the bits of `alone` say, and takes the
  // fields' operands from leftN and rightN.
  ++m_depth;
  SayWhatIsAlone();
  const FieldComparisons in_registers = m_path->in_registers;
  WriteOperands(ALL_FIELDS);
  m_path->in_registers = in_registers;
  --m_depth;
  Line("  goto checked_{:08x};", resume);
  Line("}}");
}

std::string FunctionWriter::PlaceInRun(const Slot& slot) const
{
  const PlaceOfAccess& place = m_runs.places.at(slot.op.address);
  const AccessRun& run = m_runs.runs[place.run];
  return fmt::format("{}run{}, {}}}", PLACE_IN_RUN, place.run, place.displacement - run.lowest);
}

// Past the loop's test, a table's entry is the index on from the table's own host address, which
// the host computes apart from the index, so that the lookup waits for the index alone, and which
// the test has worked out already where no round writes the table's register; any other access
// lies off its base.
std::string FunctionWriter::PlacePastLoopTest(const Slot& slot) const
{
  const auto lookup = m_loop_window.lookups.find(slot.op.address);
  if (lookup == m_loop_window.lookups.end())
    return PlaceOffBase(slot.op);
  const auto [table, index] = lookup->second;
  if (m_loop_window.fixed_tables.contains(table))
    return fmt::format("PlaceInTable{{table{}, r{}}}", table, index);
  return fmt::format("{}r{}, r{}}}", PLACE_IN_RUN, table, index);
}

// The tables of all the loops whose tests work out their host addresses, one local each.
std::set<int> FunctionWriter::FixedTables() const
{
  std::set<int> tables = m_loop_window.fixed_tables;
  for (const LoopWindow& window : m_chunk_windows | std::views::values)
    tables.insert(window.fixed_tables.begin(), window.fixed_tables.end());
  return tables;
}

void FunctionWriter::WriteInstruction(const Slot& slot, const FloatRun* run)
{
  if (slot.op.address != m_path->owed_until &&
      (slot.op.address > m_path->owed_until || !LooksAwayFromFPSCR(slot, RunRole::Store)))
    PayOwedClass();
  Line("// {:08x} {}", slot.op.address, slot.op.info->opname);
  WriteOperandsBefore(slot);
  if (slot.operation.kind == Kind::Untranslated)
    return WriteFallback(slot);
  m_path->in_locals = m_paths.RegistersBefore(slot, IsInTestedCopy());
  m_path->unstored = m_unstored->Before(slot, IsInTestedCopy());
  m_path->fields = m_fields->Before(slot, IsInTestedCopy());
  m_path->floats_owed = m_unstored->FloatsOwedBefore(slot, IsInTestedCopy());
  WriteRunTest(slot);

  m_path->uncounted_cycles = m_paths.CyclesThrough(slot);
  WriteRunTestedOnce(slot);
  WriteBoundedSpanTests(slot);
  if (slot.IsBranch())
    return WriteBranch(slot);
  // A run tests MSR[FP] at its first instruction.
  if (slot.op.info->Has(FL_USES_FPU) && !m_paths.IsFPUTested(slot) &&
      !(run && run->first == slot.op.address))
  {
    WriteFPUCheck(slot);
  }
  WriteOperation(slot);
}

// The run's integer instructions and loads go first, then its floating-point ones without their
// tests, and the test of the whole, which takes each instruction's own path from the registers as
// they were where it fails, and its stores last. The writer's account of what the registers hold
// follows only once both ways have come together.
void FunctionWriter::WriteFloatRun(const FloatRun& run)
{
  PayOwedClass();
  const std::span<const Slot> members = m_flow.GetSlots({run.first, run.end});
  const auto members_as = [&](std::initializer_list<RunRole> roles) {
    std::vector<const Slot*> found;
    for (const Slot& slot : members)
    {
      if (std::ranges::count(roles, RoleInFloatRun(slot)) != 0)
        found.push_back(&slot);
    }
    return found;
  };
  const std::vector<const Slot*> floating = members_as({RunRole::Arithmetic, RunRole::Move});
  m_path->uncounted_cycles = m_paths.CyclesThrough(members.front());
  m_path->in_locals = m_paths.RegistersBefore(members.front(), IsInTestedCopy());
  m_path->floats_owed = m_paths.FloatsOwedBefore(members.front(), IsInTestedCopy());
  if (!m_paths.IsFPUTested(members.front()))
    WriteFPUCheck(members.front());
  for (const u32 access : run.tests_before)
  {
    Read({m_runs.At(access)->base});
    TestRun(*m_runs.At(access), run.first, run.BaseMovedBefore(access));
  }
  // Each way takes a product's multiplier, and the plain way its operands, as the singles before
  // them allow.
  const std::map<u32, PlainOperands>& operands =
      m_loaded->PlainOperandsOfRun(run.first, IsInTestedCopy());
  std::vector<std::string> plain;
  std::vector<std::string> exact;
  for (const Slot* slot : floating)
  {
    const PlainOperands& found = operands.at(slot->op.address);
    const std::string text = PlainText(*slot, found.of_singles);
    const std::string named = NameFloatRegisters(FillInOperands(text, slot->op),
                                                 MultipliesBySingles(*slot, found.singles));
    const std::string taking = found.words ? TakingWords(named, *found.words) : named;
    const FloatRegisters earlier = run.EarlierAt(slot->op.address);
    // Both ways keep what a store of the run takes beside the register, which the run writes
    // again before the store is written.
    std::string keeps;
    for (const FloatRun::KeptStore& store : run.kept_stores)
    {
      if (store.kept_after == slot->op.address)
        keeps += fmt::format("; {} = ps0_{}", KeptStoreName(store), store.index);
    }
    plain.push_back(TakingEarlier(GivesWord(*slot)
                                      ? fmt::format("word{} = {}", slot->op.inst.FD(), taking)
                                      : taking,
                                  earlier) +
                    keeps);
    exact.push_back(
        TakingEarlier(NameFloatRegisters(FillInOperands(slot->operation.text, slot->op),
                                         MultipliesBySingles(*slot, m_paths.SinglesBefore(*slot))),
                      earlier) +
        keeps);
  }

  const auto takes_words = [&](const Slot& slot) {
    const auto found = operands.find(slot.op.address);
    return found != operands.end() && found->second.words;
  };
  // In a kernel, a scalar single result that the rest of the run takes only as its word is left
  // as the word alone. The exact way leaves a single of both halves alike there where the register
  // had its word before, even where an enabled exception keeps the target; elsewhere the bit of
  // `alone` says which way the run took. Which registers have their words before each operation:
  std::vector<bool> had_word;
  FloatRegisters with_words = m_words.Before(run.first);
  for (const Slot& slot : members)
  {
    const RunRole role = RoleInFloatRun(slot);
    const bool is_floating = role == RunRole::Arithmetic || role == RunRole::Move;
    const bool had = with_words[int(slot.op.inst.FD())];
    if (is_floating)
      had_word.push_back(had);
    with_words &= ~FloatsWrittenBy(slot);
    if (LoadsSingle(slot) || (is_floating && GivesWord(slot) && had))
      with_words.Set(int(slot.op.inst.FD()));
  }
  const std::vector<bool> kept_alone_at = m_is_kernel ? KeepWordsAlone(floating, plain, takes_words)
                                                      : std::vector<bool>(floating.size());

  FloatRegisters widened_on_replay;
  for (const Slot& slot : members)
  {
    if (!m_is_kernel && m_loaded->KeepsWordAlone(slot, IsInTestedCopy()))
      widened_on_replay.Set(int(slot.op.inst.FD()));
  }
  // A reload keeps the register's earlier low half beside it, for what comes before it.
  for (const Slot* slot : members_as({RunRole::Bystander, RunRole::Load}))
  {
    if (run.compare_after_stores == slot->op.address)
      continue;
    const auto reload = std::ranges::find(run.reloads, slot->op.address, &FloatRun::Reload::load);
    if (reload != run.reloads.end() && m_paths.FloatsInLocalsBefore(*slot)[reload->index])
    {
      Widen({reload->index});
      Line("ps0_{0}_earlier = ps0_{0};", reload->index);
    }
    WriteInstruction(*slot, &run);
  }
  // What the plain way looks at as doubles is widened before the run, and what only the exact way
  // does, on that way, from the words as they were. What the plain way only passes on it widens
  // with no test for a NaN, which sends the run the exact way, and that way widens it again.
  FloatRegisters named_by_plain;
  for (const std::string& text : plain)
    named_by_plain |= NarrowNamedIn(text);
  FloatRegisters reloaded;
  for (const FloatRun::Reload& reload : run.reloads)
    reloaded.Set(reload.index);
  const FloatRegisters plainly =
      WidenedPlainlyBy(members) & named_by_plain & m_path->narrow & ~reloaded;
  for (const int index : plainly)
    Line("SetBoth(f{}, {});", index, WidenedWord(index, "WidenedPlainly"));
  m_path->narrow &= ~plainly;
  for (const std::string& text : plain)
    WidenNamedIn(text);
  for (const std::string& text : exact)
    widened_on_replay |= NarrowNamedIn(text);
  widened_on_replay |= plainly;
  const FloatRegisters widened_if_alone = widened_on_replay & m_path->mixed;
  widened_on_replay &= ~widened_if_alone;
  for (const Slot* slot : floating)
  {
    m_earlier = run.EarlierAt(slot->op.address);
    PrepareFloatRegisters(*slot);
  }
  m_earlier = {};

  // The non-IEEE mode leaves a run of doubles as it is, but not one with singles. A copy whose head
  // has tested the modes for its runs leaves only the host's fusing to test.
  std::vector<std::string_view> conditions;
  if (m_mode_test == ModeTest::EachRun)
    conditions.push_back(run.rounds_to_single ? "RunsPlainly(fpscr, FPSCR_NI)"
                                              : "RunsPlainly(fpscr)");
  if (run.fuses)
    conditions.push_back("host_fuses_multiply_add");
  // A register that holds its word alone after an operation is watched as that word.
  std::vector<FloatRegisters> alone_after(floating.size());
  FloatRegisters alone;
  for (size_t at = 0; at < floating.size(); ++at)
  {
    alone &= ~FloatsWrittenBy(*floating[at]);
    if (kept_alone_at[at])
      alone |= FloatsWrittenBy(*floating[at]);
    alone_after[at] = alone;
  }
  size_t watched_values = 0;
  for (size_t at = 0; at < floating.size(); ++at)
  {
    for (const int index : run.watched[at].first | run.watched[at].second)
    {
      watched_values += alone_after[at][index] ? 1
                                               : size_t(run.watched[at].first[index]) +
                                                     size_t(run.watched[at].second[index]);
    }
  }
  // One value is tested on its bits, which leaves the vector unit to the run's arithmetic.
  const bool tests_bits = watched_values == 1;
  bool watches = false;
  const auto watch = [&](std::string_view half) {
    if (tests_bits)
      Line("const bool unusual = IsUnusualHalf({});", half);
    else
      watches ? Line("unusual = WithUnusual(unusual, {});", half)
              : Line("double unusual = Unusual({});", half);
    watches = true;
  };
  for (const FloatRun::KeptStore& store : run.kept_stores)
    Line("u64 {};", KeptStoreName(store));
  Line("{{");
  ++m_depth;
  const FloatHalves restored = run.restored.Without({widened_on_replay, widened_on_replay});
  for (const int index : restored.first)
    Line("const u64 before0_{0} = ps0_{0};", index);
  for (const int index : restored.second)
    Line("const u64 before1_{0} = ps1_{0};", index);
  for (const FloatRun::Reload& reload : run.reloads)
  {
    if (reload.restores_earlier)
      Line("const u64 before0_{0}_earlier = ps0_{0}_earlier;", reload.index);
  }
  // The plain way may leave another word there, where it writes the register.
  FloatRegisters written_by_run;
  for (const Slot* slot : floating)
    written_by_run |= FloatsWrittenBy(*slot);
  // A word taken once at a nest's head is widened there, and needs no copy.
  FloatRegisters invariant;
  for (const int index : widened_on_replay)
  {
    if (m_path->invariant_words[size_t(index)] != 0)
      invariant.Set(index);
  }
  for (const int index : (widened_on_replay | widened_if_alone) & written_by_run & ~invariant)
    Line("const u32 loaded{0} = word{0};", index);
  if (!conditions.empty())
  {
    Line("const bool plain = {};", fmt::join(conditions, " && "));
    Line("bool exact = !plain;");
  }
  else
  {
    Line("bool exact;");
  }
  if (run.ties)
    Line("bool ties = false;");
  if (run.notes_rounding)
    Line("RunRounding rounding;");
  if (!conditions.empty())
    Line("if (plain) [[likely]]");
  Line("{{");
  ++m_depth;
  FloatRegisters alone_by_way;
  for (size_t at = 0; at < floating.size(); ++at)
  {
    Line("// {:08x} {}", floating[at]->op.address, floating[at]->op.info->opname);
    Line("{};", plain[at]);
    alone_by_way &= ~FloatsWrittenBy(*floating[at]);
    if (kept_alone_at[at] && !had_word[at])
      alone_by_way |= FloatsWrittenBy(*floating[at]);
    for (const int index : run.watched[at].first | run.watched[at].second)
    {
      if (alone_after[at][index])
      {
        if (tests_bits)
          Line("const bool unusual = IsUnusualWord(word{});", index);
        else
          watches ? Line("unusual += UnusualWord(word{});", index)
                  : Line("double unusual = UnusualWord(word{});", index);
        watches = true;
        continue;
      }
      if (run.watched[at].first[index])
      {
        watch(TakingEarlier(fmt::format("ps0_{}", index), run.EarlierAt(floating[at]->op.address)));
      }
      if (run.watched[at].second[index])
        watch(fmt::format("ps1_{}", index));
    }
  }
  if (!watches)
    Line("const double unusual = 0;");
  Line("exact = {}{}{};", tests_bits ? "unusual" : "IsUnusual(unusual)", run.ties ? " || ties" : "",
       run.rounds_doubles ? " || rounding.IsUnnoted(fpscr)" : "");
  if (!alone_by_way.Empty())
    Line("alone |= {:#x}u;", MaskOf(alone_by_way));
  --m_depth;
  Line("}}");
  Line("if (exact) [[unlikely]]");
  Line("{{");
  ++m_depth;
  for (const int index : restored.first)
    Line("ps0_{0} = before0_{0};", index);
  for (const int index : restored.second)
    Line("ps1_{0} = before1_{0};", index);
  for (const FloatRun::Reload& reload : run.reloads)
  {
    if (reload.restores_earlier)
      Line("ps0_{0}_earlier = before0_{0}_earlier;", reload.index);
  }
  for (const int index : widened_on_replay& invariant)
    Line("SetBoth(f{}, {});", index, WidenedWord(index, "ppc_single_to_double"));
  for (const int index : widened_on_replay & ~invariant)
  {
    Line("SetBoth(f{0}, ppc_single_to_double({1}{0}));", index,
         written_by_run[index] ? "loaded" : "word");
  }
  for (const int index : widened_if_alone)
  {
    Line("WidenIfAlone(f{0}, {2}{0}, alone & {1:#x}u);", index, 1u << index,
         written_by_run[index] ? "loaded" : "word");
  }
  WriteReplay(run, floating, exact);
  for (const int index : WordsLeftBy(members))
    Line("word{0} = SingleBitsOf(ps0_{0});", index);
  if (!alone_by_way.Empty())
    Line("alone &= ~{:#x}u;", MaskOf(alone_by_way));
  --m_depth;
  Line("}}");
  Line("else");
  Line("{{");
  ++m_depth;
  if (run.fi_fr == FloatRun::FIFR::Cleared)
    Line("Float::ClearFIFR(fpscr);");
  else if (run.fi_fr == FloatRun::FIFR::Rounded)
    Line("rounding.Note(fpscr);");
  const std::string note =
      alone[run.last_target]
          ? fmt::format("NoteSingleWordResult(fpscr, word{});", run.last_target)
          : fmt::format("{}(fpscr, ps{}_{});",
                        run.last_is_single ? "NoteSingleRunResult" : "NoteRunResult", run.last_half,
                        run.last_target);
  const std::optional<u32> owing = RoundOwingClass(run);
  if (!run.leaves_class_to_next && !owing)
    Line("{}", note);
  --m_depth;
  Line("}}");
  --m_depth;
  Line("}}");

  for (const Slot* slot : floating)
  {
    WriteFloatRegisters(*slot);
    m_path->narrow &= ~FloatsWrittenBy(*slot);
    m_path->mixed &= ~FloatsWrittenBy(*slot);
    ForgetInvariantWords(FloatsWrittenBy(*slot));
  }
  m_path->narrow |= alone & ~alone_by_way;
  m_path->mixed |= alone_by_way;
  for (const Slot* slot : members_as({RunRole::Store}))
  {
    m_earlier = run.EarlierAt(slot->op.address);
    m_kept_store = run.KeptStoreAt(slot->op.address);
    WriteInstruction(*slot, &run);
  }
  m_earlier = {};
  m_kept_store = nullptr;
  if (run.compare_after_stores)
    WriteInstruction(m_flow.At(*run.compare_after_stores), &run);
  m_path->uncounted_cycles = m_paths.CyclesThrough(members.back());
  if (owing)
  {
    m_path->owed_class = note;
    m_path->owed_until = *owing;
  }
}

// In a copy that has found at its head the modes in which every run takes its plain way, a run of a
// loop's round whose round does nothing else that may look at the FPSCR notes its class only on the
// ways out of the round: the next round's run notes its own, and its exact way's first arithmetic
// instruction sets FPRF, before anything may look. Before the run the round may have integer
// instructions and the accesses that the loop's test covers, and after it such instructions and
// stores, which leave the run's result in its register; the branch back, a comparison's, is where
// the path owes the note.
std::optional<u32> FunctionWriter::RoundOwingClass(const FloatRun& run) const
{
  if (m_mode_test == ModeTest::EachRun || m_round_cost || !run.tests_before.empty())
    return std::nullopt;
  u32 head = run.first;
  while (m_flow.At(head).loop_end == 0)
  {
    if (head == m_scope.start || m_paths.BeginsAt(m_flow.At(head)))
      return std::nullopt;
    head -= sizeof(u32);
    if (!LooksAwayFromFPSCR(m_flow.At(head), RunRole::Load))
      return std::nullopt;
  }
  const Slot& closing = m_flow.At(m_flow.At(head).loop_end - sizeof(u32));
  if (!closing.IsBranch() || !closing.IsDirectBranch() || !closing.TestsCondition() ||
      closing.IsCall() || closing.DecrementsCTR() || closing.op.branch_target != head ||
      m_paths.BeginsAt(closing))
  {
    return std::nullopt;
  }
  for (const Slot& slot : m_flow.GetSlots({run.end, closing.op.address}))
  {
    if (m_paths.BeginsAt(slot) || !LooksAwayFromFPSCR(slot, RunRole::Store))
      return std::nullopt;
  }
  return closing.op.address;
}

// An integer instruction of a run, or an access of `role` that the loop's test covers.
bool FunctionWriter::LooksAwayFromFPSCR(const Slot& slot, RunRole role) const
{
  const RunRole found = RoleInFloatRun(slot);
  return found == RunRole::Bystander ||
         (found == role && PassageOf(slot, {m_tests_runs, m_hoists_tests}, m_runs, m_loop_window) ==
                               WindowPassage::PastLoopTest);
}

void FunctionWriter::PayOwedClass()
{
  if (!m_path || m_path->owed_class.empty())
    return;
  Line("{}", m_path->owed_class);
  m_path->owed_class.clear();
  m_path->owed_until = 0;
}

void FunctionWriter::WriteFPUCheck(const Slot& slot)
{
  SidePath("IsFPUDisabled(s)", [&] {
    Line("ppc_fpu_unavailable(s, {:#x});", slot.op.address);
    Leave();
  });
}

void FunctionWriter::WriteOperation(const Slot& slot)
{
  const BlockAnalysis::AnalyzedOp& op = slot.op;
  const GekkoOPInfo& info = *op.info;
  std::string text =
      TakingEarlier(NameFloatRegisters(FillInOperands(slot.operation.text, op),
                                       MultipliesBySingles(slot, m_paths.SinglesBefore(slot))),
                    m_earlier);
  if (m_kept_store && m_kept_store->store == op.address)
  {
    const std::string value = fmt::format("f{}.ps0", m_kept_store->index);
    text.replace(text.find(value), value.size(), KeptStoreName(*m_kept_store));
  }
  // A kernel's lfs leaves the word alone, which a later look at the register as a double widens.
  if (LoadsSingle(slot))
  {
    text = m_is_kernel || m_loaded->KeepsWordAlone(slot, IsInTestedCopy())
               ? KeepingWordAlone(text, int(op.inst.FD()))
               : KeepingWord(text, int(op.inst.FD()));
  }
  if (StoresSingle(slot) && m_paths.SinglesBefore(slot).first[int(op.inst.FS())])
  {
    const int index = int(op.inst.FS());
    text = m_loaded->LeftByRunsBefore(slot, IsInTestedCopy())[index] ? StoringWord(text, index)
                                                                     : StoringSingle(text, index);
  }
  const bool loads_word_alone =
      LoadsSingle(slot) && text.starts_with(fmt::format("word{} = ", op.inst.FD()));
  // An stfs of a register that the bit of `alone` may say is held as the word alone stores that
  // word where it is, which a run's plain way has left as the single, and the register where not.
  const int stored = int(op.inst.FS());
  const bool stores_either =
      StoresSingle(slot) && m_path->mixed[stored] &&
      text.find(fmt::format("ppc_double_to_single(f{}.ps0)", stored)) != std::string::npos;
  if (stores_either)
  {
    const std::string narrowed = fmt::format("ppc_double_to_single(f{}.ps0)", stored);
    text.replace(text.find(narrowed), narrowed.size(),
                 fmt::format("(alone & {:#x}u ? word{} : {})", 1u << stored, stored, narrowed));
  }
  FloatRegisters taken_as_words = stores_either ? FloatRegisters{stored} : FloatRegisters{};
  if (ConvertsToWord(slot) && m_path->narrow[int(op.inst.FB())])
  {
    text = ConvertingWord(text, int(op.inst.FB()));
    taken_as_words.Set(int(op.inst.FB()));
  }
  Widen(NarrowNamedIn(text) & ~taken_as_words);

  WriteFields(FieldsBuiltBefore(slot));
  Registers read = Registers::FromMask(op.gprs_read.Mask());
  read.Set(CA, NamesCarry(slot, FL_READS_CA));
  Read(read);
  // A move of CTR or XER finds it, or the carry, in the state block. A move to CTR sets the
  // local that the count down reads, and the block too unless the function holds CTR back to
  // its ways out.
  const bool sets_ctr = WritesSpecialRegister(slot, SPR_CTR);
  if (sets_ctr)
    text = fmt::format("{}ctr = r{}", m_held_back[CTR] ? "" : "s.ctr = ", int(op.inst.RS()));
  constexpr std::pair<int, u32> MOVED[] = {{CTR, SPR_CTR}, {CA, SPR_XER}};
  for (const auto& [index, spr] : MOVED)
  {
    const bool reads_block = !(index == CTR && sets_ctr);
    if (MovesSpecialRegister(slot, spr) && reads_block &&
        (m_held_back[index] || m_path->unstored[index]))
      Line("{};", StoreOf(index));
    if (MovesSpecialRegister(slot, spr))
      m_path->unstored.Clear(index);
  }
  PrepareFloatRegisters(slot);
  const InvariantLoad* const invariant = InvariantLoadAt(slot);
  if (info.Has(FL_LOAD_STORE) && !invariant)
    Line("ea = {};", FillInOperands(info.Has(FL_READS_B) ? "a + b" : "a + displacement", op));

  const size_t hook = text.find(WRITE_BACK);
  // A plain load or store reaches the slow path that it shares with the accesses next to it.
  SharedSlowPaths::Taken shared;
  if (hook != std::string::npos)
  {
    std::string way;
    switch (PassageOf(slot, {m_tests_runs, m_hoists_tests}, m_runs, m_loop_window))
    {
    case WindowPassage::PastLoopTest:
      way = PlacePastLoopTest(slot);
      break;
    case WindowPassage::ThroughRunTest:
      way = PlaceInRun(slot);
      break;
    case WindowPassage::OwnTest:
      if (m_runs_tested_once.At(op.address) || m_bounded.SpanOf(op.address))
      {
        way = PlaceOffBase(op);
        break;
      }
      if (const std::optional<SharableAccess> access = FindSharableAccess(text, hook, WRITE_BACK);
          access && !invariant &&
          (slot.operation.kind == Kind::Result || slot.operation.kind == Kind::Action))
      {
        shared = m_shared_slow_paths.Take(
            m_text, *access, SlowPathWriteBack(SharedSlowPaths::CYCLES), m_path->uncounted_cycles);
        text.replace(access->start, access->end - access->start,
                     access->is_store ? shared.statement : shared.value);
        break;
      }
      way = SlowPathWriteBack(std::to_string(m_path->uncounted_cycles));
      break;
    }
    if (!way.empty())
      text.replace(hook, WRITE_BACK.size(), way);
    if (invariant)
      text = fmt::format("word{} = invariant_{:08x}", invariant->target, invariant->address);
  }
  else if (slot.operation.kind == Kind::MayLeave || info.Has(FL_LOAD_STORE))
  {
    WriteBack();
  }

  const int target = int(info.Has(FL_WRITES_D) ? op.inst.RD() : op.inst.RA());
  const bool reaches_fpscr = m_holds_fpscr && ReachesFPSCRInBlock(slot);
  if (reaches_fpscr)
    Line("s.fpscr = fpscr;");
  if (!shared.value.empty())
    Line("{}", shared.statement);
  // A routine that leaves has left the FPSCR as the instruction does, which a kernel takes back.
  if (slot.operation.kind == Kind::MayLeave)
  {
    SidePath(fmt::format("__builtin_expect(!{}, false)", text), [&] {
      if (reaches_fpscr)
        Line("fpscr = s.fpscr;");
      Leave();
    });
  }
  else if (slot.operation.kind == Kind::Result)
    Assign(slot, target, text);
  else if (slot.operation.kind == Kind::Action)
    Line("{};", text);
  if (!shared.statement.empty())
    m_shared_slow_paths.Passed(m_text.size());
  if (reaches_fpscr)
    Line("fpscr = s.fpscr;");
  WriteFloatRegisters(slot);
  m_path->narrow &= ~FloatsWrittenBy(slot);
  m_path->mixed &= ~FloatsWrittenBy(slot);
  ForgetInvariantWords(FloatsWrittenBy(slot));
  if (invariant)
    m_path->invariant_words[size_t(invariant->target)] = invariant->address;
  if (loads_word_alone && m_is_kernel)
    m_path->narrow.Set(int(op.inst.FD()));
  // A kernel's scalar single into a register with a word leaves its word out of a run too, as
  // the places after it take it.
  if (m_is_kernel && GivesWord(slot) && m_words.Before(op.address)[int(op.inst.FD())])
    Line("word{0} = SingleBitsOf(ps0_{0});", int(op.inst.FD()));

  // What the text has written to the state block itself.
  m_path->fields.Overwrite(op.crs_written);
  // The carry is stored as a register is, which spares the read-modify-write of XER where the
  // code makes a carry that nothing uses, as for a decrement.
  if (NamesCarry(slot, FL_WRITES_CA) && m_unstored->StoredAtOnce(slot, IsInTestedCopy())[CA])
    Line("{};", StoreOf(CA));
  for (const auto& [index, spr] : MOVED)
  {
    if (WritesSpecialRegister(slot, spr) && m_held_back[index] && !(index == CTR && sets_ctr))
      Line("{};", LoadOf(index));
  }

  if (slot.operation.kind == Kind::Compare)
    Compare(slot, int(op.inst.CRFD()), slot.operation.compared_type, FillInOperands("a", op), text);
  if (RecordsResult(info, op.inst))
    Compare(slot, 0, "s32", fmt::format("r{}", target), "0");
  if (RecordsFloatStatus(info, op.inst) && m_holds_fpscr)
    Line("s.fpscr = fpscr;");
  if (RecordsFloatStatus(info, op.inst))
    Line("RecordFloatStatus(s);");
  if (UpdatesBase(info))
    Assign(slot, int(op.inst.RA()), "ea");
  m_path->unstored = m_unstored->After(slot, IsInTestedCopy());
  m_path->in_locals = m_paths.RegistersAfter(slot, IsInTestedCopy());
}

void FunctionWriter::WriteFallback(const Slot& slot)
{
  WriteBack();
  CountCycles();
  Line("s.cycles = budget - BUDGET_BIAS;");
  Line("return ppc_fallback_or_illegal(s, {:#x}, {:#x});", slot.op.inst.hex, slot.op.address);
  m_path.reset();
}

void FunctionWriter::WriteBranch(const Slot& slot)
{
  const auto take = [&] {
    slot.IsDirectBranch() ? WriteDirectBranch(slot) : WriteIndirectBranch(slot);
  };
  if (!slot.IsConditional())
  {
    take();
    m_path.reset();
    return;
  }

  WriteFields(FieldsBuiltForBothWays(m_flow, m_places, m_hand_over, slot));
  if (m_round_cost)
    CountRoundDown(slot);
  else
    SidePath(Condition(slot), take);
  // What the round has left unstored goes on to the next round only, or to a place past the loop
  // that keeps it.
  if (!m_is_kernel && &slot == m_residency.ClosingBranchOf(slot))
    StoreUnstored(m_unstored->After(slot, IsInTestedCopy()));
}

std::string FunctionWriter::Condition(const Slot& slot)
{
  constexpr std::string_view RELATIONS[] = {"<", ">", "=="};
  const PowerPC::Instruction inst = slot.op.inst;

  std::vector<std::string> tests;
  if (slot.DecrementsCTR())
  {
    Read({CTR});
    const bool stores = m_unstored->StoredAtOnce(slot, IsInTestedCopy())[CTR];
    Line("{}", stores ? "s.ctr = --ctr;" : "--ctr;");
    tests.push_back(inst.BranchesIfCTRZero() ? "ctr == 0" : "ctr != 0");
  }
  // A round that counts down in CTR may leave the count to the next.
  m_path->unstored = m_unstored->AtJump(slot, IsInTestedCopy());
  if (slot.TestsCondition())
  {
    const int field = int(inst.BI() / 4);
    const std::string_view type = m_path->fields.compared_types[field];
    const std::string_view negation = inst.BranchesIfTrue() ? "" : "!";
    if (m_path->fields.HoldsOutcome(inst.BI()))
    {
      const auto [left, right] = OperandsOf(field, type);
      tests.push_back(fmt::format("{0}({1}({2}) {3} {1}({4}))", negation, type, left,
                                  RELATIONS[inst.BI() % 4], right));
    }
    else if (m_path->fields.HoldsOutcomeWhereHeld(inst.BI()))
    {
      // As two tests that the host branches on, rather than a choice of truth values that it
      // would make and then test.
      const std::string_view found_type = m_path->fields.found_types[field];
      const auto [left, right] = OperandsOf(field, found_type);
      tests.push_back(
          fmt::format("{0}((held{2} && {1}({6}) {3} {1}({7})) || (!held{2} && GetCRBit({4}, {5})))",
                      negation, found_type, field, RELATIONS[inst.BI() % 4], ConditionRegister(),
                      inst.BI(), left, right));
    }
    else
    {
      WriteFields({field});
      tests.push_back(fmt::format("{}GetCRBit({}, {})", negation, ConditionRegister(), inst.BI()));
    }
  }
  return fmt::to_string(fmt::join(tests, " && "));
}

void FunctionWriter::WriteDirectBranch(const Slot& slot)
{
  const u32 target = slot.op.branch_target;
  const StaticRecompRange* const chunk = m_program.FindChunk(target);
  if (slot.IsCall() && chunk && !m_scope.Contains(target) && m_scope.Contains(slot.Next()))
  {
    WriteOperands(ALL_FIELDS);
    StoreUnstored({});
    Settle();
    Line("s.cycles = budget - BUDGET_BIAS;");
    Line("if (!CallChunk(s, {}, {:#x}, {:#x}))", ChunkName(chunk->start), target, slot.Next());
    Line("  return;");
    Line("budget = s.cycles + BUDGET_BIAS;");
    Line("goto at_{:08x};", slot.Next());
    return;
  }

  if (slot.IsCall())
    Line("s.lr = {:#x};", slot.Next());
  if (!m_scope.Contains(target))
    LeaveFor(target);
  else if (target > slot.op.address)
    JumpForward(m_flow.At(target));
  else
    JumpBack(m_flow.At(target));
}

void FunctionWriter::WriteIndirectBranch(const Slot& slot)
{
  const std::string_view source = slot.op.Id() == OpId::bclrx ? "lr" : "ctr";
  if (slot.IsCall())
  {
    Line("target = s.{} & ~3u;", source);
    Line("s.lr = {:#x};", slot.Next());
    if (slot.target_list.empty())
    {
      Line("s.pc = target;");
      return Leave();
    }
    StoreUnstored({});
    Settle();
    return Line("goto call_listed;");
  }

  if (slot.target_list.empty())
  {
    Settle();
    Line("s.pc = target = s.{} & ~3u;", source);
    StoreUnstored({});
    return Line("goto jump_indirect;");
  }
  // Each place on the list takes in locals what it holds, and finds in the block the rest of what
  // the branch has left unstored; it takes unbuilt the fields that it compares again before it
  // reads them, and finds built the others that it may read. Only the way on through the jump
  // table, or out, needs the address and every field in the block.
  CountCycles();
  Line("target = s.{} & ~3u;", source);
  StoreOwedFloats();
  Line("if (!IsBudgetSpent(budget))");
  Line("{{");
  Line("  switch (target)");
  Line("  {{");
  for (const u32 address : slot.target_list)
  {
    const Slot& place = m_flow.At(address);
    const Path before = *m_path;
    Line("  case {:#x}:", address);
    m_depth += 2;
    WriteOperandsForWayTo(place);
    for (const int index : m_path->unstored & ~TakenAt(place))
      Line("{};", StoreOf(index));
    for (const int index : m_residency.HeldAt(place) & ~m_path->in_locals)
      Line("{};", LoadOf(index));
    HandFieldsTo(place);
    WriteFields(place.live_fields);
    Line("goto {};", InsideLabel(place));
    m_depth -= 2;
    *m_path = before;
  }
  Line("  }}");
  Line("}}");
  WriteFields(ALL_FIELDS);
  Line("s.pc = target;");
  StoreUnstored({});
  Line("goto jump_indirect;");
}

// A loop's head is also an entry, where nothing is in locals; a path that has come this far need
// only read what it lacks, and goes past the head's own reads.
void FunctionWriter::JumpForward(const Slot& target)
{
  WriteOperandsForWayTo(target);
  HandWordsTo(target.op.address);
  StoreUnstored(TakenAt(target));
  const HeldFields* const agreed = m_hand_over.AgreedAt(target);
  if (agreed)
  {
    for (const int field : agreed->fields & ~agreed->maybe)
      TurnOperands(field, m_path->fields.compared_types[field], agreed->types[field]);
    HandFields(*agreed, agreed->maybe, target);
  }
  WriteFields(m_hand_over.BuiltOnWayTo(target));
  // The place goes on counting what the ways into it bring at the least. A way out of a round
  // whose cycles its head has taken brings less, and gives the rest back.
  const u32 brought = m_paths.CyclesBroughtTo(target);
  if (m_path->uncounted_cycles < brought)
    Line("budget += {};", brought - std::exchange(m_path->uncounted_cycles, brought));
  m_path->uncounted_cycles -= brought;
  CountCycles();
  if (m_is_kernel && IsEntry(target))
    Read(m_kernel_registers);
  Read(ResidencyAt(target).HeldAt(target));
  HandFieldsTo(target);
  Line("goto {};", InsideLabel(target));
}

// An unsigned comparison orders two words as a signed one orders them with their sign bits flipped,
// so a field compared as one type goes on as the other.
void FunctionWriter::TurnOperands(int field, std::string_view type, std::string_view wanted)
{
  if (type != wanted)
    Line("left{0} ^= 0x80000000u, right{0} ^= 0x80000000u;", field);
}

// What the path holds back as the head takes it stays so, as the head's type, with heldN set where
// the path knows it. Any other field that the head takes is built, and heldN says that the
// condition register has it.
void FunctionWriter::HandFieldsTo(const Slot& head)
{
  const HeldFields* const handed = m_hand_over.HandedTo(head);
  if (!handed)
    return;
  HandFields(*handed, handed->fields, head);
  m_path->fields.HandTo(handed);
}

// The jump table's way into a place that takes fields held, as the chunk's way into a kernel where
// it resumes the kernel's rounds, finds them in the condition register.
// What it does waits until every other way into the place is written: see WriteWaysInTakingFields.
void FunctionWriter::TakeFieldsFromBlock(const Slot& place)
{
  const HeldFields* const handed = m_hand_over.HandedTo(place);
  if (!handed || handed->fields.Empty())
    return;
  m_ways_in_taking_fields.push_back({m_text.size(), &place, m_depth});
  m_path->fields.HandTo(handed);
}

// Where every other way into the place leaves heldN set, operands that give the field in the
// condition register stand for it, so that the host drops its tests of the register; with a field
// that no comparison gives, the stepper runs the code. Anywhere else the way in clears heldN, which
// costs nothing, where making the operands would only keep them live across the function. Says
// whether any way steps.
bool FunctionWriter::WriteWaysInTakingFields()
{
  bool steps = false;
  m_held_flags.Settle();
  const size_t depth = m_depth;
  std::string text;
  std::swap(text, m_text);
  for (const WayInTakingFields& way_in : m_ways_in_taking_fields | std::views::reverse)
  {
    const u32 address = way_in.place->op.address;
    const BitSet8 fields = m_hand_over.HandedTo(*way_in.place)->fields;
    const BitSet8 taken = m_held_flags.AlwaysHeld(address, fields);
    m_text.clear();
    m_depth = way_in.depth;
    if (!taken.Empty())
    {
      std::vector<std::string> untaken;
      for (const int field : taken)
      {
        // A place that takes the field in registers needs only that the condition register agree.
        const ComparedRegisters& compared = m_operands.Before(address)[field];
        if (!TakesInRegisters(*way_in.place, field))
        {
          untaken.push_back(fmt::format("!TakeField(s.cr, s.xer, {0}, left{0}, right{0})", field));
          continue;
        }
        // One that holds the right operand takes it from the field against the left register.
        untaken.push_back(fmt::format("!{}<{}>(s.cr, s.xer, {}, {}, {})",
                                      compared.HoldsRight() ? "TakeFieldAgainst" : "HasFieldOf",
                                      compared.is_signed ? "s32" : "u32", field,
                                      NameOf(compared.left), RightOperandOf(compared, field)));
      }
      Line("if ({})", fmt::join(untaken, " || "));
      Line("{{");
      // A call through a register comes here from inside the chunk too, with pc where it came in.
      Line("  s.pc = {:#x};", address);
      Line("  goto step;");
      Line("}}");
      steps = true;
    }
    for (const int field : fields)
      Line("held{} = {};", field, taken[field]);
    text.insert(way_in.offset, m_text);
  }
  m_text = std::move(text);
  m_depth = depth;
  return steps;
}

// The same for those of `fields` that `place` takes held.
void FunctionWriter::HandFields(const HeldFields& taken, BitSet8 fields, const Slot& place)
{
  const u32 address = place.op.address;
  for (const UnbuiltFields::Handing& handing : m_path->fields.HandingOf(fields))
  {
    if (!handing.is_built)
    {
      TurnOperands(handing.field, handing.type, taken.types[handing.field]);
      if (handing.sets_held)
        Line("held{} = true;", handing.field);
      else
        m_held_flags.NotePassed(address, handing.field, m_path->begun_at);
      continue;
    }
    WriteFields({handing.field});
    Line("held{} = false;", handing.field);
    m_held_flags.NoteCleared(address, handing.field);
  }
}

void FunctionWriter::TakeHandedFields(const Slot& head)
{
  const HeldFields* const handed = m_hand_over.HandedTo(head);
  if (handed)
    m_held_flags.NoteTaking(head.op.address, handed->fields);
  m_path->fields.TakeHanded(handed);
}

void FunctionWriter::TakeAgreedFields(const Slot& label)
{
  const HeldFields* const agreed = m_hand_over.AgreedAt(label);
  if (agreed)
    m_held_flags.NoteTaking(label.op.address, agreed->maybe);
  m_path->fields.TakeAgreed(agreed);
}

void FunctionWriter::JumpBack(const Slot& head)
{
  const bool after_rounds_as_run = m_rounds_as_run && m_rounds_as_run->head == head.op.address;
  if (after_rounds_as_run && m_path->uncounted_cycles != m_rounds_as_run->cost)
  {
    throw std::logic_error(fmt::format("the round at {:08x} spends {} cycles, not {}",
                                       head.op.address, m_path->uncounted_cycles,
                                       m_rounds_as_run->cost));
  }
  CountCycles();
  SidePath("IsBudgetSpent(budget)", [&] { LeaveFor(head.op.address); });
  if (!m_path->owed_class.empty() &&
      m_flow.At(m_path->owed_until).op.branch_target == head.op.address)
  {
    m_path->owed_class.clear();
    m_path->owed_until = 0;
  }
  GoBackTo(head, after_rounds_as_run
                     ? EachRoundLabel(head)
                     : InsideLabel(head, m_hoists_tests ? CopyAt(head.op.address) : ""));
}

// Until CTR runs out, the round goes round with no budget test: its cycles are taken. Then CTR
// gets back the rounds put aside, and where there are any, the budget is spent, as the test of
// this round would find it.
void FunctionWriter::CountRoundDown(const Slot& branch)
{
  const u32 cost = *std::exchange(m_round_cost, std::nullopt);
  if (m_round_taken + m_path->uncounted_cycles != cost)
  {
    throw std::logic_error(fmt::format("the round at {:08x} spends {} cycles, not {}",
                                       branch.op.branch_target,
                                       m_round_taken + m_path->uncounted_cycles, cost));
  }
  const Slot& head = m_flow.At(branch.op.branch_target);
  m_path->uncounted_cycles = 0;
  Line("--ctr;");
  m_path->unstored = m_unstored->AtJump(branch, IsInTestedCopy());
  SidePath("ctr != 0", [&] { GoBackTo(head, RoundLabel(head)); });
  const bool stores = m_unstored->StoredAtOnce(branch, IsInTestedCopy())[CTR];
  Line("{}ctr = rounds_aside;", stores ? "s.ctr = " : "");
  SidePath("ctr != 0", [&] { LeaveFor(head.op.address); });
}

void FunctionWriter::GoBackTo(const Slot& head, std::string_view label)
{
  WriteOperandsForWayTo(head);
  HandWordsTo(head.op.address);
  StoreUnstored(TakenAt(head));
  HandFieldsTo(head);
  WriteFields(head.live_fields);
  // Each round starts in the first copy, but for the copy of a loop that has passed its test.
  Read(ResidencyAt(head).HeldAt(head));
  Line("goto {};", label);
}

void FunctionWriter::Read(Registers registers)
{
  for (const int index : registers & ~m_path->in_locals)
    Line("{};", LoadOf(index));
  m_path->in_locals |= registers;
}

void FunctionWriter::ReadFloats(FloatRegisters registers, FloatRegisters in_locals)
{
  for (const int index : registers & ~in_locals)
    Line("TakeFromBlock(s, {});", TakingEarlier(FloatRegisterName(index), m_earlier));
}

FloatRegisters FunctionWriter::Reloaded() const
{
  FloatRegisters reloaded;
  const auto note = [&reloaded](const std::map<u32, FloatRun>& runs) {
    for (const FloatRun& run : runs | std::views::values)
    {
      for (const FloatRun::Reload& reload : run.reloads)
        reloaded.Set(reload.index);
    }
  };
  for (const auto* runs : {&m_float_runs_of_copies.first, &m_float_runs_of_copies.checked,
                           &m_float_runs_of_copies.hoisted})
    note(*runs);
  for (const std::map<u32, FloatRun>& runs : m_tested_float_runs | std::views::values)
    note(runs);
  return reloaded;
}

// A text that reaches its registers in locals finds them there, the target included, which keeps
// the half that the text may not write. A routine that takes them finds them in the block, and
// with them the target, which it may leave as it was.
void FunctionWriter::PrepareFloatRegisters(const Slot& slot)
{
  const FloatRegisters registers = FloatsReadBy(slot) | FloatsWrittenBy(slot);
  if (ReachesFloatsInLocals(slot))
    return ReadFloats(registers, m_paths.FloatsInLocalsBefore(slot));
  for (const std::string& put : PutsOf(FloatsLackedByBlock() & registers))
    Line("{};", put);
}

// The exact way of a run, on the registers as they were before it, goes through the block. A run
// that reloads a register holds two values of it, which the block cannot: its way stays inline, as
// does that of a run of one operation, which is no longer than the call.
void FunctionWriter::WriteReplay(const FloatRun& run, const std::vector<const Slot*>& floating,
                                 const std::vector<std::string>& exact)
{
  if (!run.reloads.empty() || !run.kept_stores.empty() || floating.size() == 1)
  {
    for (const std::string& text : exact)
      Line("{};", text);
    return;
  }
  FloatRegisters named;
  FloatRegisters written;
  for (const Slot* slot : floating)
  {
    named |= FloatsReadBy(*slot) | FloatsWrittenBy(*slot);
    written |= FloatsWrittenBy(*slot);
  }
  for (const int index : named)
    Line("PutInBlock(s, {});", FloatRegisterName(index));
  if (m_holds_fpscr)
    Line("s.fpscr = fpscr;");
  Line("{}(s);", m_replays.Use(exact, named, written));
  if (m_holds_fpscr)
    Line("fpscr = s.fpscr;");
  for (const int index : written)
    Line("TakeFromBlock(s, {});", FloatRegisterName(index));
}

// The locals take what a routine has left in the block. A kernel writes nothing else through; a
// chunk writes to the block what anything may look at before the register is written again, and
// leaves to the slow paths what only they may see, as the pass of paths has found.
void FunctionWriter::WriteFloatRegisters(const Slot& slot)
{
  const FloatRegisters written = FloatsWrittenBy(slot);
  if (!ReachesFloatsInLocals(slot))
  {
    for (const int index : written)
      Line("TakeFromBlock(s, {});", FloatRegisterName(index));
    return;
  }
  if (m_is_kernel || written.Empty())
    return;
  for (const std::string& put : PutsOf(m_paths.FloatsPutAfter(slot, IsInTestedCopy())))
    Line("{};", put);
  m_path->floats_owed = m_paths.FloatsOwedAfter(slot, IsInTestedCopy());
}

std::vector<std::string> FunctionWriter::PutsOf(FloatHalves halves) const
{
  const FloatRegisters narrow = m_path ? m_path->narrow : FloatRegisters{};
  const FloatRegisters mixed = m_path ? m_path->mixed : FloatRegisters{};
  std::vector<std::string> puts;
  for (const int index : halves.first | halves.second)
  {
    if (mixed[index] && halves.first[index] && halves.second[index])
    {
      puts.push_back(
          fmt::format("PutWordOrHalves(s, {0}, alone & {1:#x}u, word{0}, ps0_{0}, ps1_{0})", index,
                      1u << index));
    }
    else if (mixed[index])
    {
      for (const int half : {0, 1})
      {
        if (half == 0 ? halves.first[index] : halves.second[index])
        {
          puts.push_back(
              fmt::format("PutWordOrHalf(s, {1}, {0}, alone & {2:#x}u, word{1}, ps{0}_{1})", half,
                          index, 1u << index));
        }
      }
    }
    else if (narrow[index])
    {
      std::string put;
      for (const int half : {0, 1})
      {
        if (half == 0 ? halves.first[index] : halves.second[index])
          put += fmt::format("s.ps{}[{}] = ", half, index);
      }
      puts.push_back(fmt::format("{}ppc_single_to_double(word{})", put, index));
    }
    else if (halves.first[index] && halves.second[index])
      puts.push_back(fmt::format("PutInBlock(s, {})", FloatRegisterName(index)));
    else if (halves.first[index])
      puts.push_back(fmt::format("s.ps0[{0}] = ps0_{0}", index));
    else
      puts.push_back(fmt::format("s.ps1[{0}] = ps1_{0}", index));
  }
  return puts;
}

FloatHalves FunctionWriter::FloatsLackedByBlock() const
{
  FloatHalves lacked = m_floats_held_back;
  lacked |= m_path->floats_owed;
  return lacked;
}

void FunctionWriter::Widen(FloatRegisters registers)
{
  for (const int index : registers & m_path->narrow)
    Line("SetBoth(f{}, {});", index, WidenedWord(index, "ppc_single_to_double"));
  for (const int index : registers & m_path->mixed)
    Line("WidenIfAlone(f{0}, word{0}, alone & {1:#x}u);", index, 1u << index);
  m_path->narrow &= ~registers;
  m_path->mixed &= ~registers;
}

// The ways out, and into the copy that tests each access, set the bits of `alone` for all that the
// path holds as words alone, and clear them for all that it holds whole; where they come together,
// what the bits say is widened once.
void FunctionWriter::SayWhatIsAlone()
{
  if (m_alone_registers.Empty())
    return;
  const u32 set = MaskOf(m_path->narrow);
  const u32 cleared = MaskOf(m_alone_registers & ~m_path->narrow & ~m_path->mixed);
  if (set != 0 && cleared != 0)
    Line("alone = (alone & ~{:#x}u) | {:#x}u;", cleared, set);
  else if (set != 0)
    Line("alone |= {:#x}u;", set);
  else if (cleared != 0)
    Line("alone &= ~{:#x}u;", cleared);
}

void FunctionWriter::WidenByBits(FloatRegisters registers)
{
  for (const int index : registers& m_alone_registers)
    Line("WidenIfAlone(f{0}, word{0}, alone & {1:#x}u);", index, 1u << index);
}

// A place takes as the word alone a register whose word every way there brings, and by its bit in
// `alone` one that only some ways may bring so; the others whole.
void FunctionWriter::HandWordsTo(u32 address)
{
  if (!m_is_kernel)
    return;
  const FloatRegisters words_there = m_words.HeldAloneBefore(address);
  const FloatRegisters mixed_there = m_words.MixedBefore(address);
  Widen((m_path->narrow | m_path->mixed) & ~words_there & ~mixed_there);
  const u32 set = MaskOf(m_path->narrow & mixed_there);
  const u32 cleared = MaskOf(mixed_there & ~m_path->narrow & ~m_path->mixed);
  if (set != 0 && cleared != 0)
    Line("alone = (alone & ~{:#x}u) | {:#x}u;", cleared, set);
  else if (set != 0)
    Line("alone |= {:#x}u;", set);
  else if (cleared != 0)
    Line("alone &= ~{:#x}u;", cleared);
}

FloatRegisters FunctionWriter::NarrowNamedIn(std::string_view text) const
{
  FloatRegisters named;
  for (const int index : m_path->narrow | m_path->mixed)
  {
    if (FindFloatName(text, index) != std::string_view::npos)
      named.Set(index);
  }
  return named;
}

std::string FunctionWriter::LoadOf(int index)
{
  if (index == CTR)
    return "ctr = s.ctr";
  if (index == CA)
    return "ca = Carry(s)";
  return fmt::format("r{0} = s.gpr[{0}]", index);
}

std::string FunctionWriter::NameOf(int index)
{
  if (index == CTR)
    return "ctr";
  if (index == CA)
    return "ca";
  return fmt::format("r{}", index);
}

std::string FunctionWriter::StoreOf(int index)
{
  if (index == CTR)
    return "s.ctr = ctr";
  if (index == CA)
    return "SetCarry(s, ca)";
  return fmt::format("s.gpr[{0}] = r{0}", index);
}

void FunctionWriter::Assign(const Slot& slot, int index, std::string_view value)
{
  if (m_unstored->StoredAtOnce(slot, IsInTestedCopy())[index])
    Line("s.gpr[{0}] = r{0} = {1};", index, value);
  else
    Line("r{} = {};", index, value);
}

bool FunctionWriter::IsLabel(const Slot& slot) const
{
  return m_places.IsLabel(slot);
}

// A comparison of registers that some place takes so leaves leftN and rightN unwritten
// while the registers stand for them, and the path writes them only where it writes one of the
// registers, or goes to a place that does not take the field so. Any other comparison, which no
// place would spare the copies, makes them at once: put off, they would only move onto the ways out
// and keep the registers alive beside them.
void FunctionWriter::Compare(const Slot& slot, int field, std::string_view type,
                             std::string_view left, std::string_view right)
{
  ComparedRegisters compared = m_operands.After(slot)[field];
  if (compared.IsKnown() && !ReachesPlaceTakingInRegisters(slot, field))
    compared = {};
  m_path->in_registers[field] = compared;
  if (!compared.IsKnown())
    Line("left{0} = {1}, right{0} = {2};", field, left, right);
  m_path->fields.Compare(field, type);
}

std::string FunctionWriter::RightOperandOf(const ComparedRegisters& compared, int field)
{
  if (compared.HoldsRight())
    return fmt::format("right{}", field);
  return compared.right >= 0 ? NameOf(compared.right) : fmt::format("{:#x}u", compared.constant);
}

std::pair<std::string, std::string> FunctionWriter::OperandsOf(int field,
                                                               std::string_view type) const
{
  const ComparedRegisters& compared = m_path->in_registers[field];
  if (!compared.IsKnown())
    return {fmt::format("left{}", field), fmt::format("right{}", field)};
  std::string left = NameOf(compared.left);
  std::string right = RightOperandOf(compared, field);
  // The operands of one signedness order as those of the other with their sign bits flipped.
  if ((type == "s32") != compared.is_signed)
  {
    left = fmt::format("({} ^ 0x80000000u)", left);
    right = fmt::format("({} ^ 0x80000000u)", right);
  }
  return {left, right};
}

// A place takes a field in its registers where every way from inside the function brings the same
// comparison of them, and it takes the field held as that comparison's type, with the registers in
// locals. The jump table's way into such a place, as the chunk's way into a kernel where it resumes
// the kernel's rounds, tests that the condition register agrees; no other way from outside comes
// to it.
bool FunctionWriter::TakesInRegisters(const Slot& place, int field) const
{
  const ComparedRegisters& compared = m_operands.Before(place.op.address)[field];
  // Where the place's own instruction writes a register, the copies would only be made there.
  if (!compared.IsKnown() || !(m_operands.After(place)[field] == compared) ||
      (IsEntry(place) && !m_residency.IsComePastWayIn(place)))
    return false;
  const HeldFields* const agreed = m_hand_over.AgreedAt(place);
  const HeldFields* const handed = m_hand_over.HandedTo(place);
  std::string_view type;
  if (agreed && agreed->fields[field])
    type = agreed->types[field];
  else if (handed && handed->fields[field])
    type = handed->types[field];
  if (type.empty() || (type == "s32") != compared.is_signed)
    return false;
  Registers used{compared.left};
  if (compared.right >= 0)
    used.Set(compared.right);
  // Past the jump table's way in, which reads what the place holds, every way has that in locals.
  const Registers in_locals = m_residency.IsComePastWayIn(place)
                                  ? m_residency.HeldAt(place)
                                  : m_paths.RegistersAtLabel(place, IsInTestedCopy());
  return (in_locals & used) == used;
}

// Whether what the field says there still stands for the comparison: the same comparison, or one of
// its left register as the same type with the right operand in rightN.
static bool StandsFor(const ComparedRegisters& there, const ComparedRegisters& compared)
{
  return there == compared || (there.HoldsRight() && there.left == compared.left &&
                               there.is_signed == compared.is_signed);
}

// Whether the comparison's field comes, with its registers untouched, to a place that takes it in
// them.
bool FunctionWriter::ReachesPlaceTakingInRegisters(const Slot& comparison, int field) const
{
  const ComparedRegisters compared = m_operands.After(comparison)[field];
  std::vector<u32> pending{comparison.Next()};
  std::set<u32> seen;
  while (!pending.empty())
  {
    const u32 address = pending.back();
    pending.pop_back();
    if (!m_scope.Contains(address) || !seen.insert(address).second)
      continue;
    const Slot& slot = m_flow.At(address);
    if (!StandsFor(m_operands.Before(address)[field], compared) || IsKernelCall(slot))
      continue;
    // The way into any other place makes the copies.
    if (IsLabel(slot))
    {
      if (TakesInRegisters(slot, field))
        return true;
      continue;
    }
    if (slot.IsCall() || !StandsFor(m_operands.After(slot)[field], compared))
      continue;
    if (!slot.IsBranch() || slot.IsConditional())
      pending.push_back(slot.Next());
    if (slot.IsBranch() && slot.IsDirectBranch())
      pending.push_back(slot.op.branch_target);
  }
  return false;
}

void FunctionWriter::WriteOperands(BitSet8 fields)
{
  for (const int field : fields)
  {
    const ComparedRegisters& compared = m_path->in_registers[field];
    if (!compared.IsKnown())
      continue;
    const auto [left, right] = OperandsOf(field, compared.is_signed ? "s32" : "u32");
    compared.HoldsRight() ? Line("left{0} = {1};", field, left)
                          : Line("left{0} = {1}, right{0} = {2};", field, left, right);
    m_path->in_registers[field] = {};
  }
}

// A place that takes the left register of its field's comparisons finds the right operand in
// rightN, which a way that has it in a register or as a constant writes there.
void FunctionWriter::WriteOperandsForWayTo(const Slot& place)
{
  BitSet8 fields;
  for (int field = 0; field < 8; ++field)
  {
    const bool takes = TakesInRegisters(place, field);
    fields.Set(field, !takes);
    const ComparedRegisters& compared = m_path->in_registers[field];
    if (takes && compared.IsKnown() && !compared.HoldsRight() &&
        m_operands.Before(place.op.address)[field].HoldsRight())
    {
      Line("right{} = {};", field, RightOperandOf(compared, field));
    }
  }
  WriteOperands(fields);
}

// Before an instruction that writes one of the registers, or the field otherwise than by comparing
// them again.
void FunctionWriter::WriteOperandsBefore(const Slot& slot)
{
  const FieldComparisons after = m_operands.After(slot);
  const auto comparison = ComparisonOf(slot);
  BitSet8 fields;
  for (int field = 0; field < 8; ++field)
  {
    const bool compares_again = comparison && comparison->first == field && after[field].IsKnown();
    fields.Set(field, !compares_again && !(after[field] == m_path->in_registers[field]));
  }
  WriteOperands(fields);
}

void FunctionWriter::WriteFields(BitSet8 fields)
{
  for (const std::string& statement : FieldStatements(fields & m_path->fields.unwritten))
    Line("{}", statement);
  m_path->fields.Build(fields);
}

std::string_view FunctionWriter::ConditionRegister() const
{
  return m_holds_fields ? "cr" : "s.cr";
}

// Fields that are surely in leftN and rightN go into the condition register together, which reads
// and writes it once, and XER once.
std::vector<std::string> FunctionWriter::FieldStatements(BitSet8 fields) const
{
  std::vector<std::string> statements;
  for (const int field : fields & m_path->fields.found)
  {
    const std::string_view type = m_path->fields.found_types[field];
    const auto [left, right] = OperandsOf(field, type);
    statements.push_back(fmt::format("if (held{1}) Compare<{0}>({2}, s.xer, {1}, {3}, {4});", type,
                                     field, ConditionRegister(), left, right));
  }
  const BitSet8 plain = fields & ~m_path->fields.found;
  if (plain.Count() == 1)
  {
    const int field = *plain.begin();
    const std::string_view type = m_path->fields.compared_types[field];
    const auto [left, right] = OperandsOf(field, type);
    statements.push_back(fmt::format("Compare<{0}>({2}, s.xer, {1}, {3}, {4});", type, field,
                                     ConditionRegister(), left, right));
  }
  else if (plain.Count() > 1)
  {
    u32 mask = 0;
    std::vector<std::string> values;
    for (const int field : plain)
    {
      const u32 shift = 28 - 4 * u32(field);
      mask |= 0xFu << shift;
      const std::string_view type = m_path->fields.compared_types[field];
      const auto [left, right] = OperandsOf(field, type);
      values.push_back(fmt::format("OrderOf<{0}>({1}, {2}) << {3}", type, left, right, shift));
    }
    statements.push_back(fmt::format("SetCRFields({}, {:#x}u, {}, s.xer);", ConditionRegister(),
                                     mask, fmt::join(values, " | ")));
  }
  return statements;
}

// A slow path leaves the fields that the code holds unbuilt to the routine that it reaches, as the
// operands that its members name and the type that they compare as.
std::vector<std::string> FunctionWriter::FieldsLeftToSlowPath() const
{
  std::vector<std::string> statements;
  for (const int field : m_path->fields.unwritten)
  {
    const bool found = m_path->fields.found[field];
    const std::string_view type =
        found ? m_path->fields.found_types[field] : m_path->fields.compared_types[field];
    statements.push_back(fmt::format("LeaveFieldUnbuilt<{0}>({1}, left{1}, right{1}{2});", type,
                                     field, found ? fmt::format(", held{}", field) : ""));
  }
  return statements;
}

// A kernel's held-back registers, and those that the code leaves to the slow paths, are always in
// locals, and may have changed since the state block last had them. The slow path stores the
// cycles at least. The fields that the code holds back it leaves to its routine, which builds them
// in the block's condition register: the code after it builds them again where they are needed.
std::string FunctionWriter::SlowPathWriteBack(std::string_view cycles)
{
  std::string statements;
  std::vector<WriteBackValue> values;
  // A round whose count is put aside stores CTR from what it counts and what is aside.
  Registers stored = m_held_back | m_path->unstored;
  if (m_round_cost)
    stored.Set(CTR);
  for (const int index : stored)
  {
    statements += StoreOf(index) + "; ";
    values.push_back(
        {"u32", NameOf(index), index == CTR && m_round_cost ? "ctr + rounds_aside" : ""});
  }
  // A register that the kernel may hold as its word alone goes by the bit of `alone` that the
  // access passes, which says how this path holds it, so that paths that hold it otherwise share
  // the write-back.
  const FloatHalves lacked = FloatsLackedByBlock();
  const FloatRegisters by_bits = (lacked.first | lacked.second) & m_alone_registers;
  const Path path = *m_path;
  m_path->narrow = {};
  m_path->mixed = by_bits;
  std::vector<int> whole;
  for (const std::string& put : PutsOf(lacked))
    statements += put + "; ";
  *m_path = path;
  for (const int index : lacked.first | lacked.second)
  {
    if (by_bits[index])
      values.push_back({"u32", fmt::format("word{}", index)});
    if (lacked.first[index] && lacked.second[index] && !by_bits[index])
      whole.push_back(index);
    if (lacked.first[index])
      values.push_back({"u64", fmt::format("ps0_{}", index)});
    if (lacked.second[index])
      values.push_back({"u64", fmt::format("ps1_{}", index)});
  }
  for (const std::string& statement : FieldsLeftToSlowPath())
    statements += statement + ' ';
  if (!by_bits.Empty())
  {
    const u32 narrow = MaskOf(m_path->narrow & by_bits);
    const u32 mixed = MaskOf(m_path->mixed & by_bits);
    std::string bits = fmt::format("{:#x}u", narrow);
    if (mixed != 0)
      bits = fmt::format("(alone & {:#x}u){}", mixed, narrow != 0 ? " | " + bits : "");
    values.push_back({"u32", "alone", bits});
  }
  for (const int field : m_path->fields.unwritten)
  {
    const std::string_view type = m_path->fields.found[field]
                                      ? m_path->fields.found_types[field]
                                      : m_path->fields.compared_types[field];
    const bool in_registers = m_path->in_registers[field].IsKnown();
    const auto [left, right] = OperandsOf(field, type);
    values.push_back({"u32", fmt::format("left{}", field), in_registers ? left : ""});
    values.push_back({"u32", fmt::format("right{}", field), in_registers ? right : ""});
    if (m_path->fields.found[field])
      values.push_back({"bool", fmt::format("held{}", field)});
  }
  if (m_holds_fields)
  {
    statements += "s.cr = cr; ";
    values.push_back({"u32", "cr"});
  }
  if (m_holds_fpscr)
  {
    statements += "s.fpscr = fpscr; ";
    values.push_back({"HeldFPSCR", "fpscr"});
  }
  return m_write_backs.Use(statements, values, whole, Budget(), cycles);
}

void FunctionWriter::WriteBack()
{
  Line("{}", CountedCycles());
  for (const int index : m_held_back | m_path->unstored)
    Line("{};", StoreOf(index));
  m_path->unstored = {};
  for (const std::string& put : PutsOf(m_floats_held_back))
    Line("{};", put);
  StoreOwedFloats();
  WriteFields(ALL_FIELDS);
  if (m_holds_fields)
    Line("s.cr = cr;");
  if (m_holds_fpscr)
    Line("s.fpscr = fpscr;");
}

// A device that the host reaches tells the time by the cycles in the block.
std::string FunctionWriter::CountedCycles() const
{
  if (const u32 count = m_path->uncounted_cycles)
    return fmt::format("s.cycles = {} - BUDGET_BIAS - {};", Budget(), count);
  return fmt::format("s.cycles = {} - BUDGET_BIAS;", Budget());
}

std::string FunctionWriter::Budget() const
{
  if (m_round_cost && m_round_taken != 0)
    return fmt::format("(BudgetOfRounds(budget, ctr, {}) - {})", *m_round_cost, m_round_taken);
  if (m_round_cost)
    return fmt::format("BudgetOfRounds(budget, ctr, {})", *m_round_cost);
  return "budget";
}

void FunctionWriter::CountCycles()
{
  if (const u32 count = std::exchange(m_path->uncounted_cycles, 0))
    Line("budget -= {};", count);
}

void FunctionWriter::Settle()
{
  WriteFields(ALL_FIELDS);
  CountCycles();
}

// What the path has left to the slow paths, but for those that the place it goes to takes as such.
// What a way into a place need not store: what the place keeps, and what it writes first, which
// the copy of a nest inside a kernel's round does not know, as the walk of that copy does not.
Registers FunctionWriter::TakenAt(const Slot& place) const
{
  const RegisterResidency& residency = ResidencyAt(place);
  const bool in_nest_copy = m_is_kernel && m_hoisted_loop;
  return residency.KeptAt(place) |
         (in_nest_copy ? Registers{}
                       : residency.WrittenFirstAt(place, {m_tests_runs, m_hoists_tests}));
}

const RegisterResidency& FunctionWriter::ResidencyAt(const Slot& place) const
{
  return m_tested_residency && m_hoisted_loop->Contains(place.op.address) ? *m_tested_residency
                                                                          : m_residency;
}

void FunctionWriter::StoreUnstored(Registers taken)
{
  for (const int index : m_path->unstored & ~taken)
    Line("{};", StoreOf(index));
  m_path->unstored &= taken;
  StoreOwedFloats();
}

void FunctionWriter::StoreOwedFloats()
{
  for (const std::string& put : PutsOf(m_path->floats_owed))
    Line("{};", put);
  m_path->floats_owed = {};
}

void FunctionWriter::Leave()
{
  PayOwedClass();
  SayWhatIsAlone();
  m_path->narrow = m_path->mixed = {};
  StoreUnstored({});
  Settle();
  Line("goto leave;");
}

void FunctionWriter::LeaveFor(u32 address)
{
  Line("s.pc = {:#x};", address);
  Leave();
}
}  // namespace ChunkGen
