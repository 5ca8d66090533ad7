// Runs of floating-point arithmetic that generated code tests once, by the values that it meets,
// rather than at each operation. A run is straight code: it starts at an arithmetic instruction, or
// at the loads before one where that ends it no sooner, and ends at its last arithmetic
// instruction, with nothing between but more arithmetic, moves of floating-point registers,
// integer instructions that neither reach the state block nor have a slow path, and loads and
// stores with no way out of the window: those of a kernel's runs of accesses that their run's test
// has already let through, or lets through before the run of arithmetic starts, and those, update
// forms included, that a counted loop's test covers in the loop's tested copy. The integer
// instructions and the loads go first, in their order, the arithmetic after them and the stores
// last, so long as nothing that a load or store reads or writes changes hands on the way: a run
// that fails its test starts again from the registers as they were, and so must not hold anything
// that cannot be done twice or that somebody may see half done. Where a function holds its
// floating-point registers in locals, a double load may take a register that the run has used
// before it: the load writes the register, and what comes before it finds the earlier value
// beside it, and a double store may go on past arithmetic that writes its register again, storing
// what the run's double arithmetic left there, which both ways keep beside the register; a
// comparison of a base that an update store moves goes after the stores. A run runs plainly only
// with the invalid-operation and zero-divide exceptions disabled, where every instruction writes
// its target whatever comes of it, so that it need put back only what it reads before it writes it.
//
// The test looks for a NaN or an infinity among the results of the run's instructions, but not at
// one that a later instruction of the run passes on into a result of its own, which is then a NaN
// or an infinity as well: a sum, a product, a dividend or a move does, a divisor does not (x /
// infinity is 0), nor does a single product's multiplier, whose rounding to 25 bits may carry a NaN
// into zero, nor a selection, which may take the other operand. What the run reads on the way in
// needs no test of its own: a NaN or an infinity there comes out in a result, or goes where the
// routine makes of it what the run does, into a divisor, a multiplier that the routine rounds as
// well, or a selection. frsp and the paired sums are arithmetic as the others are: a rounding to
// single passes its operand on, and a paired sum both its addends and the half that it takes over.

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Passes/AccessRuns.h"
#include "Passes/FloatRegisters.h"

namespace ChunkGen
{
enum class RunRole
{
  // Ends a run.
  None,
  Arithmetic,
  Move,
  // Leaves floating point alone, and is written before the run.
  Bystander,
  // Written before the run, with the bystanders.
  Load,
  // Written after the run.
  Store,
};

RunRole RoleInFloatRun(const Slot& slot);
// An arithmetic instruction or a move: what the writer writes of a run between its loads and its
// stores.
bool IsRunArithmetic(const Slot& slot);

// The halves of its registers that an arithmetic instruction or a move of a run reads, without the
// target that it reads only for the half that it keeps.
FloatHalves HalvesReadInRun(const Slot& slot);
// Those of them whose NaN or infinity the instruction passes on into its result, as the plain way
// makes it.
FloatHalves HalvesPassedOn(const Slot& slot);

struct FloatRun
{
  // The first instruction, and the address after the last.
  u32 first = 0;
  u32 end = 0;
  // The halves that the run reads before it writes them, what it writes, and what it puts back
  // before it starts again: what it reads before it writes it.
  FloatHalves operands;
  FloatHalves written;
  FloatHalves restored;
  // What the test watches of the results of each arithmetic instruction and move of the run, in
  // their order.
  std::vector<FloatHalves> watched;
  // The register of the last result, whose class goes into FPRF, as a single's where it is one,
  // and its half that FPRF takes.
  int last_target = 0;
  bool last_is_single = false;
  int last_half = 0;
  // What the run leaves in FI and FR: a scalar product clears them, and frsp and fmadds set them by
  // what they have lost; the last of these has its way, and nothing else of a plain run touches
  // them.
  enum class FIFR
  {
    Kept,
    Cleared,
    Rounded,
  };
  FIFR fi_fr = FIFR::Kept;
  // frsp sets XX where it loses something, which the exact way does where XX is not set already.
  bool rounds_doubles = false;
  // An frsp or an fmadds notes what it loses as it goes.
  bool notes_rounding = false;
  // A fused operation needs the host's FMA, and a fused single's tie the exact way.
  bool fuses = false;
  bool ties = false;
  // Single-precision results are the host's only in the IEEE mode: the non-IEEE one flushes what
  // lies below the normal singles by a rule of its own.
  bool rounds_to_single = false;
  // The accesses among the run's that test the window for their runs of accesses, which the run
  // tests before it starts, and for those whose base the run has moved before them by additions of
  // constants alone, by how much.
  std::vector<u32> tests_before;
  std::map<u32, s32> bases_moved;
  s32 BaseMovedBefore(u32 access) const
  {
    const auto found = bases_moved.find(access);
    return found == bases_moved.end() ? 0 : found->second;
  }
  // The double loads that take a register which the run has used before them. The load goes
  // first and writes the register; what the run does before it in the guest's order finds the
  // register's earlier low half beside it, and puts that back before it starts again where it
  // reads the earlier half before it writes it. The high half, which such a load keeps and
  // nothing before it writes, is one for both.
  struct Reload
  {
    u32 load = 0;
    int index = 0;
    bool restores_earlier = false;
  };
  std::vector<Reload> reloads;
  // The registers whose earlier low halves an instruction of the run takes.
  FloatRegisters EarlierAt(u32 address) const
  {
    FloatRegisters earlier;
    for (const Reload& reload : reloads)
      earlier.Set(reload.index, address < reload.load);
    return earlier;
  }
  // The double stores whose register an arithmetic instruction or a move of the run writes again
  // after them. Each stores what the double arithmetic at `kept_after` left in the register, which
  // both ways keep beside it there, and so the exact way is written in place.
  struct KeptStore
  {
    u32 store = 0;
    int index = 0;
    u32 kept_after = 0;
  };
  std::vector<KeptStore> kept_stores;
  const KeptStore* KeptStoreAt(u32 address) const
  {
    const auto found = std::ranges::find(kept_stores, address, &KeptStore::store);
    return found == kept_stores.end() ? nullptr : &*found;
  }
  // A comparison that reads a base which an update store of the run moves goes after the stores,
  // where the base has moved; nothing but arithmetic and moves comes after it in the run.
  std::optional<u32> compare_after_stores;
  // The loads that go before a store of another run of accesses, which the function shows apart
  // from them before it comes to the run: by load, the store.
  std::vector<std::pair<u32, u32>> shown_apart;
  // Where the next run starts where this one ends, at no place where the code comes in, the plain
  // way leaves FPRF to it: nothing looks at the FPSCR between, the next run's plain way notes its
  // own result, and its exact way sets FPRF at its first arithmetic instruction, as every one does
  // with the invalid-operation and zero-divide exceptions disabled, as this plain way found them.
  bool leaves_class_to_next = false;
};

// `is_label` says where the code may come in, which only the first instruction of a run may be;
// `place_of` where an access lies in its run of accesses, or null where it may take a way of its
// own out of the window; `tested_base` the base register of an access that tests the window for
// its run of accesses, which the run may test before it starts where nothing of it before the
// access writes that register, or -1; `holds_registers` whether the function holds all its
// floating-point registers in locals, which lets a double load take a register that the run has
// used before it, an instruction write a register that a double store of the run has read, and
// a scalar single operation alone make a run; `apart` whether a load, in every round where the
// function comes to it, shares no byte with a store of another run of accesses, which it may then
// go before.
using LabelFinder = std::function<bool(const Slot&)>;
using PlaceFinder = std::function<const PlaceOfAccess*(const Slot&)>;
using BaseFinder = std::function<int(const Slot&)>;
using ApartFinder = std::function<bool(const Slot& load, const Slot& store)>;
std::vector<FloatRun> FindFloatRuns(
    std::span<const Slot> slots, const LabelFinder& is_label,
    const PlaceFinder& place_of = [](const Slot&) { return nullptr; },
    const BaseFinder& tested_base = [](const Slot&) { return -1; }, bool holds_registers = false,
    const ApartFinder& apart = [](const Slot&, const Slot&) { return false; });

// The single loads of a run whose widened registers only its exact way needs: each arithmetic
// instruction or move of the run that reads such a register before the run has written both its
// halves again takes the word that was loaded, as `takes_words` says of it, and the run does write
// both, with no other load of the register between. The plain way then keeps the word alone, and
// the exact way, which starts again from the registers as the loads left them, widens it first.
using SlotTest = std::function<bool(const Slot&)>;
std::vector<u32> FindLoadsWidenedOnReplay(std::span<const Slot> members,
                                          const SlotTest& takes_words);
// Of those, the loads whose plain way keeps the word alone: where nothing that the load comes
// before on its way looks at its register before the plain way writes it again. It has tested
// MSR[FP] (`is_fpu_tested`), nothing outside the run sees the write (`is_seen`), and no load or
// bystander of the run after it tests a run of accesses (`tests_run`), whose failure goes on in
// the copy that tests each access.
std::vector<u32> FindWordsKeptAlone(std::span<const Slot> members, const SlotTest& takes_words,
                                    const SlotTest& is_fpu_tested, const SlotTest& is_seen,
                                    const SlotTest& tests_run);

// Of the registers that hold singles as their words alone, those that a run's plain way may widen
// with the host's conversion, which quiets a signalling NaN: those that the run reads, before it
// writes them, only where it passes them on into a result of its own. A NaN there then sends the
// run the exact way, which widens them as the console does, and any other single the conversion
// widens exactly.
FloatRegisters WidenedPlainlyBy(std::span<const Slot> members);

// The scalar single operations of a run, whose plain way gives the single's bits beside the
// register, and the registers that the run leaves so: those whose last write in the run is one.
// The exact way takes the bits from the register, which holds the same single, where the code knows
// that it holds a single.
bool GivesWord(const Slot& slot);
FloatRegisters WordsLeftBy(std::span<const Slot> members);

// The text of an arithmetic instruction without its test, as `PlainAdd(fr(fd), fr(fa), fr(fb))`
// for `FastAdd(s, fpscr, fr(fd), fr(fa), fr(fb))`, or a move's as it is. With `of_singles`, where
// all that the instruction reads holds singles, a single-precision operation that is not fused
// takes its operands as `single(fa)` and `single(fb)`, for the host's single arithmetic.
std::string PlainText(const Slot& slot, bool of_singles = false);

// The single loads, and the plain single sums, differences, products and quotients, which take
// singles as they are.
bool LoadsSingle(const Slot& slot);
bool TakesWords(const Slot& slot);

// What the plain way of a run finds before each of its arithmetic instructions and moves, in which
// every instruction writes its target, from the singles and the loaded words beside registers that
// it finds where the run starts: the singles, whether all that the instruction reads holds
// singles, and, for an operation of singles that takes singles as they are, the loaded words that
// it takes for its operands. The loads that go first write nothing that an instruction before them
// reads.
struct PlainOperands
{
  FloatHalves singles;
  bool of_singles = false;
  std::optional<FloatRegisters> words;
};
std::map<u32, PlainOperands> FindPlainOperands(std::span<const Slot> members, FloatHalves singles,
                                               FloatRegisters words);

// Where the runs of a loop's copy past its window test find out whether the FPSCR's modes let them
// take their plain way: each run itself, or the test at the copy's head once for all of them, the
// non-IEEE mode included where a run has single-precision results. The modes stay as the head
// finds them where nothing of the loop writes them (mtfsb0, mtfsb1, mtfsfi, mtfsf), calls or
// leaves an instruction to the interpreter: a run's exact way and the routines change only the
// FPSCR's exceptions and status, and every way into the copy passes its head's test.
enum class ModeTest
{
  EachRun,
  AtHead,
  AtHeadWithNonIEEE,
};
ModeTest FindModeTest(std::span<const Slot> loop, const std::map<u32, FloatRun>& runs);
}  // namespace ChunkGen
