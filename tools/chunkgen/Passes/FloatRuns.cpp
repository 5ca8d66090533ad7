#include "Passes/FloatRuns.h"

#include <algorithm>
#include <array>
#include <optional>

#include "Registers.h"

namespace ChunkGen
{
namespace
{
constexpr std::string_view FAST = "Fast";
constexpr std::string_view PLAIN = "Plain";
constexpr std::string_view STATE_ARGUMENTS = "(s, fpscr, ";

FloatRegisters One(u32 index)
{
  FloatRegisters one;
  one.Set(int(index));
  return one;
}

bool IsFused(OpId id)
{
  switch (id)
  {
  case OpId::fmaddx:
  case OpId::fmsubx:
  case OpId::fnmaddx:
  case OpId::fnmsubx:
  case OpId::fmaddsx:
  case OpId::fmsubsx:
  case OpId::fnmaddsx:
  case OpId::fnmsubsx:
  case OpId::ps_madd:
  case OpId::ps_msub:
  case OpId::ps_nmadd:
  case OpId::ps_nmsub:
  case OpId::ps_madds0:
  case OpId::ps_madds1:
    return true;
  default:
    return false;
  }
}

// frsp rounds to single as the single-precision instructions do, into both halves alike.
bool FillsBothHalvesAlike(const Slot& slot)
{
  return slot.op.info->type == OpType::SingleFP || slot.op.Id() == OpId::frspx;
}

bool IsSingle(const Slot& slot)
{
  return FillsBothHalvesAlike(slot) || slot.op.info->type == OpType::PS;
}

// lfs and its forms, which widen the single into both halves.
bool LoadsSingleIntoBoth(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::lfs || id == OpId::lfsu || id == OpId::lfsx || id == OpId::lfsux;
}

bool IsPairedSum(OpId id)
{
  return id == OpId::ps_sum0 || id == OpId::ps_sum1;
}

// A fused single or pair, whose sum may lie halfway between two singles, which no value says.
bool IsFusedSingle(const Slot& slot)
{
  return IsFused(slot.op.Id()) && IsSingle(slot);
}

// The halves of its registers that an arithmetic instruction or a move reads, given what stands for
// frA, frB and frC.
FloatHalves HalvesRead(const Slot& slot, FloatRegisters a, FloatRegisters b, FloatRegisters c)
{
  if (IsFused(slot.op.Id()) && slot.op.info->type != OpType::PS)
    return {a | b | c, {}};
  switch (slot.op.Id())
  {
  case OpId::fmulx:
  case OpId::fmulsx:
    return {a | c, {}};
  case OpId::ps_madd:
  case OpId::ps_msub:
  case OpId::ps_nmadd:
  case OpId::ps_nmsub:
    return {a | b | c, a | b | c};
  case OpId::ps_madds0:
    return {a | b | c, a | b};
  case OpId::ps_madds1:
    return {a | b, a | b | c};
  case OpId::faddx:
  case OpId::fsubx:
  case OpId::fdivx:
  case OpId::faddsx:
  case OpId::fsubsx:
  case OpId::fdivsx:
    return {a | b, {}};
  case OpId::ps_add:
  case OpId::ps_sub:
  case OpId::ps_div:
    return {a | b, a | b};
  case OpId::ps_mul:
    return {a | c, a | c};
  case OpId::ps_muls0:
    return {a | c, a};
  case OpId::ps_muls1:
    return {a, a | c};
  // The sum of frA's low half and frB's high one, beside a half of frC taken over.
  case OpId::ps_sum0:
    return {a, b | c};
  case OpId::ps_sum1:
    return {a | c, b};
  case OpId::ps_mr:
  case OpId::ps_neg:
  case OpId::ps_abs:
  case OpId::ps_nabs:
    return {b, b};
  case OpId::ps_merge00:
    return {a | b, {}};
  case OpId::ps_merge01:
    return {a, b};
  case OpId::ps_merge10:
    return {b, a};
  case OpId::ps_merge11:
    return {{}, a | b};
  case OpId::fselx:
    return {a | b | c, {}};
  case OpId::ps_sel:
    return {a | b | c, a | b | c};
  default:
    return {b, {}};
  }
}

// lfd and its forms, which write the low half alone.
bool LoadsDouble(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::lfd || id == OpId::lfdx || id == OpId::lfdu || id == OpId::lfdux;
}

bool StoresSingle(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::stfs || id == OpId::stfsx || id == OpId::stfsu || id == OpId::stfsux;
}

bool StoresDouble(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::stfd || id == OpId::stfdx || id == OpId::stfdu || id == OpId::stfdux;
}

// The bytes of a plain load or store.
u32 SizeOfAccess(const Slot& slot)
{
  switch (slot.op.Id())
  {
  case OpId::lbz:
  case OpId::lbzx:
    return 1;
  case OpId::lhz:
  case OpId::lhzx:
  case OpId::lha:
  case OpId::lhax:
    return 2;
  case OpId::lfd:
  case OpId::lfdx:
  case OpId::lfdu:
  case OpId::lfdux:
  case OpId::stfd:
  case OpId::stfdx:
  case OpId::stfdu:
  case OpId::stfdux:
    return 8;
  default:
    return 4;
  }
}

// What a run has met so far that decides whether the next instruction may join it.
struct Account
{
  struct Stored
  {
    const Slot* slot;
    const PlaceOfAccess* place;
    u32 size;
  };

  // Whether a load lies off the same run's base as a store before it, at a displacement that
  // shares no byte with the store's.
  static bool IsApartInRun(const Slot& load, const PlaceOfAccess& place, const Stored& store)
  {
    const s32 size = s32(SizeOfAccess(load));
    return store.place->run == place.run &&
           (place.displacement + size <= store.place->displacement ||
            store.place->displacement + s32(store.size) <= place.displacement);
  }

  // Whether a load may go before everything of the run but the integer instructions: the
  // arithmetic before it must not touch its target, nor a store before it read that or share a
  // byte with it.
  bool MayLoad(const Slot& slot, const PlaceOfAccess& place) const
  {
    return !Reuses(slot) && KeepsOrder(slot, place);
  }

  // Whether a double load may go first all the same, into a register that the run has used: what
  // comes before it then takes the register's earlier low half from beside it, which holds only
  // while nothing before the load writes the high half, that both share, nor stores the register
  // as a single, whose bits lie beside the register alone, and while the run has not taken the
  // register so already.
  bool MayReload(const Slot& slot, const PlaceOfAccess& place) const
  {
    const FloatRegisters target = FloatsWrittenBy(slot);
    return LoadsDouble(slot) &&
           (target & (reloaded | high_written | single_stored | kept)).Empty() &&
           KeepsOrder(slot, place);
  }

  // Whether an arithmetic instruction or a move may write a register that a store before it
  // reads, where the store goes after the run: in a function that holds its registers in locals,
  // so long as each such store is a double one of what the run's double arithmetic left there,
  // which both ways can keep beside the register.
  bool MayWriteStored(const Slot& slot, bool keeps) const
  {
    const FloatRegisters stored = FloatsWrittenBy(slot) & stored_floats;
    return stored.Empty() || (keeps && (stored & unkept).Empty());
  }

  // A comparison that reads what an update store moves may go after the stores, where nothing
  // after it in the run but arithmetic and moves may follow.
  static bool MayGoAfterStores(const Slot& slot)
  {
    return slot.operation.kind == Operation::Kind::Compare && WrittenBy(slot).Empty();
  }

  bool Reuses(const Slot& slot) const
  {
    return !(FloatsWrittenBy(slot) & (arithmetic_reads | arithmetic_writes | stored_floats))
                .Empty();
  }

  // An update form must not move a base that a store before it reads, nor the load share a byte
  // with a store before it.
  bool KeepsOrder(const Slot& slot, const PlaceOfAccess& place) const
  {
    if (!(WrittenBy(slot) & store_reads).Empty())
      return false;
    return std::ranges::all_of(stores, [&](const Stored& store) {
      return IsApartInRun(slot, place, store) || (apart && (*apart)(slot, *store.slot));
    });
  }

  // Whether an integer instruction or a load, which go before the stores, may follow them: it must
  // not touch the base that an update form among them moves.
  bool MayGoBeforeStores(const Slot& slot) const
  {
    return ((ReadBy(slot) | WrittenBy(slot)) & store_writes).Empty();
  }

  // Whether the instruction is a load that takes a register which the run has used, as a reload.
  bool Note(const Slot& slot, RunRole role, const PlaceOfAccess* place)
  {
    if (role == RunRole::Bystander && !MayGoBeforeStores(slot))
      compare_after_stores = slot.op.address;
    written |= WrittenBy(slot);
    if (role != RunRole::Store)
      NoteDoubleResults(slot, role);
    if (role == RunRole::Load && Reuses(slot))
    {
      // What comes after the load finds the register that it has loaded.
      const FloatRegisters target = FloatsWrittenBy(slot);
      arithmetic_reads &= ~target;
      arithmetic_writes &= ~target;
      stored_floats &= ~target;
      reloaded |= target;
      return true;
    }
    if (role == RunRole::Store)
    {
      const int index = int(slot.op.inst.FS());
      if (StoresDouble(slot) && double_results[index])
        to_keep.push_back({slot.op.address, index, result_of[index]});
      else
        unkept |= FloatsReadBy(slot);
      stores.push_back({&slot, place, SizeOfAccess(slot)});
      stored_floats |= FloatsReadBy(slot);
      store_reads |= ReadBy(slot);
      store_writes |= WrittenBy(slot);
      if (StoresSingle(slot))
        single_stored |= FloatsReadBy(slot);
    }
    else if (role == RunRole::Arithmetic || role == RunRole::Move)
    {
      arithmetic_reads |= FloatsReadBy(slot);
      arithmetic_writes |= FloatsWrittenBy(slot);
      high_written |= HalvesWrittenBy(slot).second;
    }
    return false;
  }

  // What the run's double arithmetic has left in each register, where nothing has written it
  // since; a store of it that a later instruction writes over is kept.
  void NoteDoubleResults(const Slot& slot, RunRole role)
  {
    const FloatRegisters target = FloatsWrittenBy(slot);
    if (role == RunRole::Arithmetic || role == RunRole::Move)
    {
      for (const int index : target& stored_floats)
      {
        for (const FloatRun::KeptStore& store : to_keep)
        {
          if (store.index == index)
            kept_stores.push_back(store);
        }
        std::erase_if(to_keep,
                      [&](const FloatRun::KeptStore& store) { return store.index == index; });
        kept.Set(index);
      }
      stored_floats &= ~target;
    }
    const bool gives_double =
        role == RunRole::Arithmetic && !IsSingle(slot) && HalvesWrittenBy(slot).second.Empty();
    for (const int index : target)
    {
      double_results.Set(index, gives_double);
      result_of[size_t(index)] = slot.op.address;
    }
  }

  FloatRegisters arithmetic_reads;
  FloatRegisters arithmetic_writes;
  FloatRegisters stored_floats;
  FloatRegisters double_results;
  std::array<u32, 32> result_of{};
  FloatRegisters unkept;
  FloatRegisters kept;
  std::vector<FloatRun::KeptStore> to_keep;
  std::vector<FloatRun::KeptStore> kept_stores;
  std::optional<u32> compare_after_stores;
  FloatRegisters reloaded;
  FloatRegisters high_written;
  FloatRegisters single_stored;
  Registers store_reads;
  Registers store_writes;
  // The integer registers that the run has written so far.
  Registers written;
  std::vector<Stored> stores;
  const ApartFinder* apart = nullptr;
};

// Whether the instruction may join the run so far, given where it lies if it is an access.
bool MayJoin(const Slot& slot, RunRole role, const PlaceOfAccess* place, const Account& account,
             bool holds_registers)
{
  if (account.compare_after_stores && role != RunRole::Arithmetic && role != RunRole::Move)
    return false;
  switch (role)
  {
  case RunRole::None:
    return false;
  case RunRole::Load:
    return place &&
           (account.MayLoad(slot, *place) ||
            (holds_registers && account.MayReload(slot, *place))) &&
           account.MayGoBeforeStores(slot);
  case RunRole::Store:
    return place != nullptr;
  case RunRole::Bystander:
    return ((WrittenBy(slot) & account.store_reads).Empty() && account.MayGoBeforeStores(slot)) ||
           Account::MayGoAfterStores(slot);
  default:
    return account.MayWriteStored(slot, holds_registers);
  }
}

// A scalar single's result is in both halves, and one test serves for both.
FloatHalves ResultToWatch(const Slot& slot, const FloatHalves& passed_on)
{
  const FloatHalves written = HalvesWrittenBy(slot);
  if (!FillsBothHalvesAlike(slot))
    return written.Without(passed_on);
  if (!(written & passed_on).Empty())
    return {};
  return {written.first, {}};
}

// Each result wants watching unless an instruction after it passes it on before its register is
// written again, or loaded again.
void FindWatched(FloatRun& run, std::span<const Slot> members)
{
  FloatHalves passed_on;
  std::vector<FloatHalves> watched;
  for (size_t at = members.size(); at-- > 0;)
  {
    const Slot& slot = members[at];
    const RunRole role = RoleInFloatRun(slot);
    if (role == RunRole::Load)
      passed_on = passed_on.Without({FloatsWrittenBy(slot), {}});
    if (role != RunRole::Arithmetic && role != RunRole::Move)
      continue;
    watched.push_back(ResultToWatch(slot, passed_on));
    passed_on = passed_on.Without(HalvesWrittenBy(slot));
    passed_on |= HalvesPassedOn(slot);
  }
  run.watched.assign(watched.rbegin(), watched.rend());
}

// What an addition of a constant to a register in its own place adds, which a run follows.
std::optional<s32> AddedToItself(const Slot& slot)
{
  const PowerPC::Instruction inst = slot.op.inst;
  if (slot.op.Id() != OpId::addi || inst.RD() != inst.RA() || inst.RA() == 0)
    return std::nullopt;
  return s32(inst.SIMM());
}

// The registers that a run has moved so far, each by a constant where additions of constants
// alone have moved it.
struct Moves
{
  void Note(const Slot& slot, const Registers& written_before)
  {
    const std::optional<s32> added = AddedToItself(slot);
    for (const int index : WrittenBy(slot))
    {
      if (index >= 32)
        continue;
      const bool follows = added && (!written_before[index] || by[index]);
      by[index] = follows ? std::optional(by[index].value_or(0) + *added) : std::nullopt;
    }
  }

  std::array<std::optional<s32>, 32> by;
};

FloatRun RunFrom(std::span<const Slot> slots, size_t from, size_t length,
                 const PlaceFinder& place_of, const BaseFinder& tested_base)
{
  FloatRun run;
  Registers written;
  Moves moves;
  for (const Slot& slot : slots.subspan(from, length))
  {
    const RunRole role = RoleInFloatRun(slot);
    const int base = role == RunRole::Load || role == RunRole::Store ? tested_base(slot) : -1;
    if (base >= 0)
      run.tests_before.push_back(slot.op.address);
    if (base >= 0 && written[base])
      run.bases_moved[slot.op.address] = *moves.by[base];
    moves.Note(slot, written);
    written |= WrittenBy(slot);
  }
  run.first = slots[from].op.address;
  run.end = slots[from + length - 1].Next();
  // What the run reads before it writes it, and writes, of each register as it holds it now: a
  // reload starts the register afresh, and says whether the run puts back its earlier low half.
  FloatHalves operands;
  FloatHalves written_now;
  Account account;
  for (const Slot& slot : slots.subspan(from, length))
  {
    const RunRole role = RoleInFloatRun(slot);
    const bool accesses = role == RunRole::Load || role == RunRole::Store;
    const PlaceOfAccess* const place = accesses ? place_of(slot) : nullptr;
    for (const Account::Stored& store : account.stores)
    {
      if (role == RunRole::Load && !Account::IsApartInRun(slot, *place, store))
        run.shown_apart.emplace_back(slot.op.address, store.slot->op.address);
    }
    if (account.Note(slot, role, place))
    {
      const int index = int(slot.op.inst.FD());
      run.reloads.push_back(
          {slot.op.address, index, operands.first[index] && written_now.first[index]});
      operands.first.Clear(index);
      written_now.first.Clear(index);
    }
    if (role != RunRole::Arithmetic && role != RunRole::Move)
      continue;
    operands |= HalvesReadInRun(slot).Without(written_now);
    written_now |= HalvesWrittenBy(slot);
    run.operands |= operands;
    run.written |= HalvesWrittenBy(slot);
    if (role != RunRole::Arithmetic)
      continue;
    const OpId id = slot.op.Id();
    run.last_target = int(slot.op.inst.FD());
    run.last_is_single = IsSingle(slot);
    // ps_sum1's sum, which FPRF takes, goes into the high half.
    run.last_half = id == OpId::ps_sum1 ? 1 : 0;
    run.rounds_to_single |= IsSingle(slot);
    if (id == OpId::fmulx || id == OpId::fmulsx)
      run.fi_fr = FloatRun::FIFR::Cleared;
    if (id == OpId::frspx || id == OpId::fmaddsx)
      run.fi_fr = FloatRun::FIFR::Rounded;
    run.rounds_doubles |= id == OpId::frspx;
    run.notes_rounding |= id == OpId::frspx || id == OpId::fmaddsx;
    run.ties |= IsFusedSingle(slot);
    run.fuses |= IsFused(id);
  }
  run.kept_stores = account.kept_stores;
  run.compare_after_stores = account.compare_after_stores;
  run.restored = operands & written_now;
  FindWatched(run, slots.subspan(from, length));
  return run;
}
}  // namespace

RunRole RoleInFloatRun(const Slot& slot)
{
  const GekkoOPInfo& info = *slot.op.info;
  const Operation::Kind kind = slot.operation.kind;
  switch (slot.op.Id())
  {
  case OpId::lbz:
  case OpId::lbzx:
  case OpId::lhz:
  case OpId::lhzx:
  case OpId::lha:
  case OpId::lhax:
  case OpId::lwz:
  case OpId::lwzx:
  case OpId::lfs:
  case OpId::lfsx:
  case OpId::lfd:
  case OpId::lfdx:
  case OpId::lfsu:
  case OpId::lfsux:
  case OpId::lfdu:
  case OpId::lfdux:
    return RunRole::Load;
  case OpId::stfs:
  case OpId::stfsx:
  case OpId::stfd:
  case OpId::stfdx:
  case OpId::stfiwx:
  case OpId::stfsu:
  case OpId::stfsux:
  case OpId::stfdu:
  case OpId::stfdux:
    return RunRole::Store;
  default:
    break;
  }
  if (info.Has(FL_USES_FPU))
  {
    // A record form shows the FPSCR in CR1.
    if (slot.op.inst.Rc())
      return RunRole::None;
    if (IsFused(slot.op.Id()))
      return RunRole::Arithmetic;
    switch (slot.op.Id())
    {
    case OpId::faddx:
    case OpId::fsubx:
    case OpId::fmulx:
    case OpId::fdivx:
    case OpId::faddsx:
    case OpId::fsubsx:
    case OpId::fmulsx:
    case OpId::fdivsx:
    case OpId::ps_add:
    case OpId::ps_sub:
    case OpId::ps_mul:
    case OpId::ps_muls0:
    case OpId::ps_muls1:
    case OpId::ps_div:
    case OpId::ps_sum0:
    case OpId::ps_sum1:
    case OpId::frspx:
      return RunRole::Arithmetic;
    case OpId::fmrx:
    case OpId::fnegx:
    case OpId::fabsx:
    case OpId::fnabsx:
    case OpId::ps_mr:
    case OpId::ps_neg:
    case OpId::ps_abs:
    case OpId::ps_nabs:
    case OpId::ps_merge00:
    case OpId::ps_merge01:
    case OpId::ps_merge10:
    case OpId::ps_merge11:
    case OpId::fselx:
    case OpId::ps_sel:
      return RunRole::Move;
    default:
      return RunRole::None;
    }
  }
  const bool computes = kind == Operation::Kind::Result || kind == Operation::Kind::Compare;
  if (!computes || info.Has(FL_LOAD_STORE) || slot.operation.HasSlowPath() ||
      NamesStateBlock(slot.operation.text))
  {
    return RunRole::None;
  }
  return RunRole::Bystander;
}

bool IsRunArithmetic(const Slot& slot)
{
  const RunRole role = RoleInFloatRun(slot);
  return role == RunRole::Arithmetic || role == RunRole::Move;
}

FloatHalves HalvesReadInRun(const Slot& slot)
{
  const PowerPC::Instruction inst = slot.op.inst;
  return HalvesRead(slot, One(inst.FA()), One(inst.FB()), One(inst.FC()));
}

// A divisor is not passed on, since x / infinity is 0, nor is a single product's multiplier, which
// is rounded to 25 bits first, and may so carry a NaN into zero, nor anything that a selection
// reads, which may take the other operand.
FloatHalves HalvesPassedOn(const Slot& slot)
{
  const OpId id = slot.op.Id();
  if (id == OpId::fselx || id == OpId::ps_sel)
    return {};
  const PowerPC::Instruction inst = slot.op.inst;
  const bool divides = slot.op.info->Has(FL_FLOAT_DIVIDE);
  const bool rounds = !MultiplierHalves(slot).Empty();
  return HalvesRead(slot, One(inst.FA()), divides ? FloatRegisters{} : One(inst.FB()),
                    rounds ? FloatRegisters{} : One(inst.FC()));
}

std::string PlainText(const Slot& slot, bool of_singles)
{
  std::string text(slot.operation.text);
  if (RoleInFloatRun(slot) != RunRole::Arithmetic)
    return text;
  const OpId id = slot.op.Id();
  if (of_singles && IsSingle(slot) && !IsFused(id) && !IsPairedSum(id) && id != OpId::frspx)
  {
    for (const std::string_view operand : {"fr(fa)", "fr(fb)"})
    {
      if (const size_t at = text.find(operand); at != std::string::npos)
        text.replace(at, 2, "single");
    }
  }
  // A fused single notes a tie, which sends the run the exact way, and frsp and fmadds what they
  // lose.
  std::string_view noted = "(";
  if (id == OpId::fmaddsx)
    noted = "(ties, rounding, ";
  else if (IsFusedSingle(slot))
    noted = "(ties, ";
  else if (id == OpId::frspx)
    noted = "(rounding, ";
  if (const size_t at = text.find(STATE_ARGUMENTS); at != std::string::npos)
    text.replace(at, STATE_ARGUMENTS.size(), noted);
  if (text.starts_with(FAST))
    text.replace(0, FAST.size(), PLAIN);
  return text;
}

FloatRegisters WidenedPlainlyBy(std::span<const Slot> members)
{
  FloatRegisters read;
  FloatRegisters unpassed;
  FloatRegisters written;
  FloatRegisters given_words;
  for (const Slot& slot : members)
  {
    const RunRole role = RoleInFloatRun(slot);
    if (role != RunRole::Arithmetic && role != RunRole::Move)
      continue;
    const FloatHalves reads = HalvesReadInRun(slot);
    const FloatHalves kept = reads.Without(HalvesPassedOn(slot));
    read |= (reads.first | reads.second) & ~written;
    unpassed |= (kept.first | kept.second) & ~written;
    written |= FloatsWrittenBy(slot);
    if (GivesWord(slot))
      given_words |= FloatsWrittenBy(slot);
  }
  // Where the run gives the register a word of its own, the exact way would need the one before it
  // kept aside, which costs more than the test.
  return read & ~unpassed & ~given_words;
}

bool GivesWord(const Slot& slot)
{
  return RoleInFloatRun(slot) == RunRole::Arithmetic && FillsBothHalvesAlike(slot);
}

FloatRegisters WordsLeftBy(std::span<const Slot> members)
{
  FloatRegisters words;
  for (const Slot& slot : members)
  {
    const RunRole role = RoleInFloatRun(slot);
    if (role == RunRole::Arithmetic || role == RunRole::Move)
      words = (words & ~FloatsWrittenBy(slot)) |
              (GivesWord(slot) ? FloatsWrittenBy(slot) : FloatRegisters{});
    // A reload leaves no single.
    if (role == RunRole::Load)
      words &= ~FloatsWrittenBy(slot);
  }
  return words;
}

std::vector<u32> FindLoadsWidenedOnReplay(std::span<const Slot> members,
                                          const SlotTest& takes_words)
{
  std::vector<u32> found;
  for (size_t at = 0; at < members.size(); ++at)
  {
    const Slot& load = members[at];
    if (RoleInFloatRun(load) != RunRole::Load || !LoadsSingleIntoBoth(load))
      continue;
    const int index = int(load.op.inst.FD());
    FloatHalves rewritten;
    for (const Slot& slot : members.subspan(at + 1))
    {
      const RunRole role = RoleInFloatRun(slot);
      if (role == RunRole::Load && FloatsWrittenBy(slot)[index])
        break;
      if (role != RunRole::Arithmetic && role != RunRole::Move)
        continue;
      const FloatHalves read = HalvesReadInRun(slot) & One(u32(index));
      if (!read.Empty() && (!takes_words(slot) || read.second[index]))
        break;
      rewritten |= HalvesWrittenBy(slot);
      if (rewritten.first[index] && rewritten.second[index])
      {
        found.push_back(load.op.address);
        break;
      }
    }
  }
  return found;
}

std::vector<FloatRun> FindFloatRuns(std::span<const Slot> slots, const LabelFinder& is_label,
                                    const PlaceFinder& place_of, const BaseFinder& tested_base,
                                    bool holds_registers, const ApartFinder& apart)
{
  struct Grown
  {
    size_t arithmetic = 0;
    // Up to the last arithmetic instruction.
    size_t length = 0;
    bool takes_words = true;
  };
  // Fewer would pay for the test without saving one, but for a scalar single operation in a
  // function that holds its floating-point registers in locals: there the run takes the words of
  // the singles that it reads and leaves its result's, where the operation's own test would widen
  // them to doubles and narrow its result again.
  constexpr size_t LEAST_ARITHMETIC = 2;
  const auto repays = [&](const Grown& grown) {
    return grown.arithmetic >= LEAST_ARITHMETIC ||
           (holds_registers && grown.arithmetic == 1 && grown.takes_words);
  };
  const auto grow = [&](size_t from) {
    Grown grown;
    Account account;
    account.apart = &apart;
    Moves moves;
    for (size_t next = from; next < slots.size(); ++next)
    {
      const Slot& slot = slots[next];
      const RunRole role = RoleInFloatRun(slot);
      const bool accesses = role == RunRole::Load || role == RunRole::Store;
      const PlaceOfAccess* const place = accesses ? place_of(slot) : nullptr;
      const int base = accesses ? tested_base(slot) : -1;
      // The test before the run finds a base that additions of constants have moved where the
      // access comes, and none that anything else has written.
      if ((next != from && is_label(slot)) ||
          !MayJoin(slot, role, place, account, holds_registers) ||
          (base >= 0 && account.written[base] && !moves.by[base]))
      {
        break;
      }
      moves.Note(slot, account.written);
      account.Note(slot, role, place);
      if (role == RunRole::Arithmetic)
      {
        grown.takes_words &= TakesWords(slot);
        ++grown.arithmetic;
        grown.length = next - from + 1;
      }
    }
    return grown;
  };

  std::vector<FloatRun> runs;
  for (size_t from = 0; from < slots.size();)
  {
    const RunRole role = RoleInFloatRun(slots[from]);
    if (role != RunRole::Arithmetic && role != RunRole::Load)
    {
      ++from;
      continue;
    }
    const Grown grown = grow(from);
    // A run may start at the loads before its arithmetic, which go first in any case, where that
    // ends it no sooner than its first arithmetic instruction would.
    if (role == RunRole::Load)
    {
      const auto first =
          std::ranges::find_if(slots.subspan(from, grown.length), [](const Slot& slot) {
            return RoleInFloatRun(slot) == RunRole::Arithmetic;
          });
      const size_t arithmetic_from = size_t(first - slots.begin());
      if (!repays(grown) || from + grown.length < arithmetic_from + grow(arithmetic_from).length)
      {
        ++from;
        continue;
      }
    }
    if (repays(grown))
    {
      runs.push_back(RunFrom(slots, from, grown.length, place_of, tested_base));
      from += grown.length;
    }
    else
    {
      from += std::max<size_t>(grown.length, 1);
    }
  }
  // A test of the window before the next run may send the code on to the copy that tests each
  // access, whose slow paths look at the FPSCR before its arithmetic.
  for (size_t at = 0; at + 1 < runs.size(); ++at)
  {
    const FloatRun& next = runs[at + 1];
    const auto first =
        std::ranges::find(slots, next.first, [](const Slot& slot) { return slot.op.address; });
    runs[at].leaves_class_to_next =
        next.first == runs[at].end && next.tests_before.empty() && !is_label(*first);
  }
  return runs;
}

bool LoadsSingle(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::lfs || id == OpId::lfsu || id == OpId::lfsx || id == OpId::lfsux;
}

bool TakesWords(const Slot& slot)
{
  const OpId id = slot.op.Id();
  return id == OpId::faddsx || id == OpId::fsubsx || id == OpId::fmulsx || id == OpId::fdivsx;
}

std::map<u32, PlainOperands> FindPlainOperands(std::span<const Slot> members, FloatHalves singles,
                                               FloatRegisters words)
{
  std::map<u32, PlainOperands> found;
  for (const Slot& slot : members)
  {
    const RunRole role = RoleInFloatRun(slot);
    if (role != RunRole::Arithmetic && role != RunRole::Move)
    {
      singles = SinglesAfter(slot, singles);
      words &= ~FloatsWrittenBy(slot);
      if (LoadsSingle(slot))
        words.Set(int(slot.op.inst.FD()));
      continue;
    }
    const FloatHalves read = HalvesReadInRun(slot);
    PlainOperands& operands = found[slot.op.address];
    operands.singles = singles;
    operands.of_singles = (read & singles) == read;
    if (operands.of_singles && TakesWords(slot))
      operands.words = words;
    words &= ~FloatsWrittenBy(slot);
    singles = SinglesAfter(slot, singles, true);
  }
  return found;
}

std::vector<u32> FindWordsKeptAlone(std::span<const Slot> members, const SlotTest& takes_words,
                                    const SlotTest& is_fpu_tested, const SlotTest& is_seen,
                                    const SlotTest& tests_run)
{
  std::vector<u32> found;
  for (const u32 address : FindLoadsWidenedOnReplay(members, takes_words))
  {
    const Slot& load =
        *std::ranges::find(members, address, [](const Slot& slot) { return slot.op.address; });
    if (!is_fpu_tested(load) || is_seen(load))
      continue;
    const bool is_left = std::ranges::any_of(members, [&](const Slot& slot) {
      const RunRole role = RoleInFloatRun(slot);
      return slot.op.address > address && (role == RunRole::Load || role == RunRole::Bystander) &&
             tests_run(slot);
    });
    if (!is_left)
      found.push_back(address);
  }
  return found;
}

ModeTest FindModeTest(std::span<const Slot> loop, const std::map<u32, FloatRun>& runs)
{
  const auto writes_modes = [](const Slot& slot) {
    const OpId id = slot.op.Id();
    return id == OpId::mtfsb0x || id == OpId::mtfsb1x || id == OpId::mtfsfix ||
           id == OpId::mtfsfx || slot.IsCall() ||
           slot.operation.kind == Operation::Kind::Untranslated;
  };
  if (loop.empty() || std::ranges::any_of(loop, writes_modes))
    return ModeTest::EachRun;
  const auto first = runs.lower_bound(loop.front().op.address);
  const auto last = runs.lower_bound(loop.back().Next());
  if (first == last)
    return ModeTest::EachRun;
  const bool singles =
      std::any_of(first, last, [](const auto& run) { return run.second.rounds_to_single; });
  return singles ? ModeTest::AtHeadWithNonIEEE : ModeTest::AtHead;
}
}  // namespace ChunkGen
