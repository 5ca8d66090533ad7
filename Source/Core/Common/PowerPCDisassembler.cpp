/*
 * Turns one instruction word into a mnemonic and its operands. Disassemble passes a nonzero word
 * to Decode, which picks by primary opcode and, for the crowded opcodes, hands on to a group
 * function that goes by the extended opcode. Instructions without special handling are rows of
 * Form tables: FindForm finds the row, Print checks and adds suffixes, and Expand fills in the
 * pattern. An empty Result travels back up to Disassemble, which prints it as "(ill)".
 */
#include "Common/PowerPCDisassembler.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "Common/Register.h"
#include "Common/Swap.h"

namespace PowerPCDisassembler
{
namespace
{
// Bits are numbered from the least significant, the reverse of PowerPC manuals. The fields
// overlap, so the opcode decides which accessors mean anything: bit 0 is both Rc and LK, and CRFD
// is the top three bits of D.
struct Word : Register32
{
  constexpr u32 Opcode() const { return Bits<26, 6>(); }
  constexpr u32 D() const { return Bits<21, 5>(); }
  constexpr u32 A() const { return Bits<16, 5>(); }
  constexpr u32 B() const { return Bits<11, 5>(); }
  constexpr u32 C() const { return Bits<6, 5>(); }
  constexpr u32 XO10() const { return Bits<1, 10>(); }
  constexpr u32 XO5() const { return Bits<1, 5>(); }
  constexpr bool Rc() const { return Bit<0>(); }
  constexpr bool OE() const { return Bit<10>(); }
  constexpr bool LK() const { return Bit<0>(); }
  constexpr bool AA() const { return Bit<1>(); }
  constexpr u32 CRFD() const { return Bits<23, 3>(); }
  // The instruction stores the two halves of the register number swapped, with the low five bits
  // in A: A = 8 and B = 1 give 40.
  constexpr u32 SPR() const { return B() << 5 | A(); }
  constexpr s32 SIMM() const { return s16(hex); }
  constexpr u32 UIMM() const { return u16(hex); }
};

// Both ends are included, and first <= last <= 31 must hold; BitRange(21, 22) is 0x00600000.
constexpr u32 BitRange(u32 first, u32 last)
{
  return (~0u << first) & (~0u >> (31 - last));
}

// Fields, for saying which must be zero.
constexpr u32 D = BitRange(21, 25);
constexpr u32 A = BitRange(16, 20);
constexpr u32 B = BitRange(11, 15);
constexpr u32 C = BitRange(6, 10);
constexpr u32 RC = 1;
constexpr u32 BELOW_CRFD = BitRange(21, 22);
constexpr u32 BELOW_CRFS = BitRange(11, 17);
constexpr u32 OPERAND_BITS = BitRange(0, 25);

// OE is bit 10 of the word and XO10 starts at bit 1, so OE shows up there as bit 9.
constexpr u32 OE_IN_XO10 = 512;

enum class Suffix
{
  None,
  Dot,
  OverflowAndDot,
  // Valid only with Rc set.
  AlwaysDot,
};
using enum Suffix;

// An instruction whose text is its fields put into a pattern; see Expand.
struct Form
{
  u32 number;
  const char* mnemonic;
  const char* operands;
  u32 zero_bits = 0;
  Suffix suffix = None;
};

constexpr const char* DAB = "{rD}, {rA}, {rB}";
constexpr const char* DBA = "{rD}, {rB}, {rA}";
constexpr const char* ASB = "{rA}, {rD}, {rB}";
constexpr const char* DA = "{rD}, {rA}";
constexpr const char* AS = "{rA}, {rD}";
constexpr const char* AB = "{rA}, {rB}";
constexpr const char* LOGICAL_IMMEDIATE = "{rA}, {rD}, 0x{uimm:04X}";
constexpr const char* ROTATE = "{rA}, {rD}, {B}, {C}, {ME} ({mask:08x})";
constexpr const char* QUANTIZED = "p{D}, {offset12}(r{A}), {W}, qr{I}";
constexpr const char* QUANTIZED_INDEXED = "p{D}, r{A}, r{B}, {Wx}, qr{Ix}";
constexpr const char* CR_BITS = "{D}, {A}, {B}";
constexpr const char* CR_MOVE = "cr{crfD}, cr{crfS}";
constexpr const char* FLOAT_INDEXED = "f{D}, {rA}, {rB}";
constexpr const char* FLOAT_B = "f{D}, f{B}";
constexpr const char* FLOAT_AB = "f{D}, f{A}, f{B}";
constexpr const char* FLOAT_AC = "f{D}, f{A}, f{C}";
constexpr const char* FLOAT_ACB = "f{D}, f{A}, f{C}, f{B}";
constexpr const char* PAIRED_COMPARE = "{cr}p{A}, p{B}";

#include "Common/PowerPCDisassemblerForms.inc"

const char* FindName(std::span<const Name> names, u32 number)
{
  const auto name = std::ranges::find(names, number, &Name::number);
  return name == names.end() ? nullptr : name->text;
}

std::string RegisterName(u32 number)
{
  return number == 1 ? "sp" : number == 2 ? "rtoc" : fmt::format("r{}", number);
}

// Each bank of sixteen numbers holds four instruction pairs and then four data pairs, upper before
// lower. 571 is 11 past 560, so it is data, pair 4 + 11 / 2 % 4 = 5, lower: DBAT5L. Numbers with
// no name stay decimal.
std::string SpecialRegisterName(u32 number)
{
  constexpr u32 BATS_PER_BANK = 16;
  for (const auto& [first, first_pair] : {std::pair{528u, 0u}, std::pair{560u, 4u}})
  {
    // A number below the bank wraps round to a huge index and fails the test too.
    if (const u32 i = number - first; i < BATS_PER_BANK)
      return fmt::format("{}BAT{}{}", i < 8 ? 'I' : 'D', first_pair + i / 2 % 4, i % 2 ? 'L' : 'U');
  }
  const char* const name = FindName(SPECIAL_REGISTERS, number);
  return name ? name : std::to_string(number);
}

std::string Displacement(s32 value)
{
  return value == 0 ? "0" : fmt::format("{}0x{:04X}", value < 0 ? "-" : "", std::abs(value));
}

// Gives the bits of the source register that the rotate keeps, by undoing the left rotation on the
// mask. A shift of 8 with mask bits 24 to 31 gives 0x000000FF rotated right by 8, or 0xFF000000.
u32 RotatedMask(Word w)
{
  const u32 begin = w.C();
  const u32 end = w.XO5();
  // Mask bits are numbered from the most significant. When the end comes before the beginning the
  // mask wraps round: 24 to 7 gives 0x00FFFF00 here, and its complement 0xFF0000FF is the mask.
  const u32 mask = (0xFFFF'FFFF >> begin) ^ (0x7FFF'FFFF >> end);
  return std::rotr(end < begin ? ~mask : mask, int(w.B()));
}

// Works out every field, whatever the pattern names. The pattern is checked only at run time, so a
// misspelt field name throws instead of failing to compile.
std::string Expand(const char* pattern, Word w)
{
  using fmt::arg;
  // Carries its own comma, so that condition field 0, the default, leaves no trace in the text.
  const std::string optional_field = w.CRFD() == 0 ? "" : fmt::format("cr{}, ", w.CRFD());
  return fmt::format(
      fmt::runtime(pattern), arg("D", w.D()), arg("A", w.A()), arg("B", w.B()), arg("C", w.C()),
      arg("rD", RegisterName(w.D())), arg("rA", RegisterName(w.A())),
      arg("rB", RegisterName(w.B())), arg("simm", w.SIMM()), arg("uimm", w.UIMM()),
      arg("offset", Displacement(w.SIMM())), arg("offset12", Displacement(w.SignedBits<0, 12>())),
      arg("ME", w.XO5()), arg("mask", RotatedMask(w)), arg("cr", optional_field),
      arg("crfD", w.CRFD()), arg("crfS", w.Bits<18, 3>()), arg("CRM", w.Bits<12, 8>()),
      arg("FM", w.Bits<17, 8>()), arg("IMM", w.Bits<12, 4>()), arg("W", w.Bits<15, 1>()),
      arg("I", w.Bits<12, 3>()), arg("Wx", w.Bits<10, 1>()), arg("Ix", w.Bits<7, 3>()),
      arg("number", w.SPR()), arg("spr", SpecialRegisterName(w.SPR())));
}

// Empty for an invalid word.
using Result = std::optional<Disassembly>;

Result Print(Word w, std::string mnemonic, const char* operands, u32 zero_bits = 0,
             Suffix suffix = None)
{
  if ((w.hex & zero_bits) != 0 || (suffix == AlwaysDot && !w.Rc()))
    return std::nullopt;
  if (suffix == OverflowAndDot && w.OE())
    mnemonic += 'o';
  if (suffix != None && w.Rc())
    mnemonic += '.';
  return Disassembly{std::move(mnemonic), Expand(operands, w)};
}

// A form with an overflow variant needs only one row, because OE is masked out before the
// comparison: 778 matches a form numbered 266. Null means no match, which Print turns into an
// empty Result.
const Form* FindForm(std::span<const Form> forms, u32 number)
{
  const auto form = std::ranges::find_if(forms, [number](const Form& candidate) {
    return candidate.number == (candidate.suffix == OverflowAndDot ? number & ~OE_IN_XO10 : number);
  });
  return form == forms.end() ? nullptr : &*form;
}

Result Print(Word w, const Form* form)
{
  if (!form)
    return std::nullopt;
  return Print(w, form->mnemonic, form->operands, form->zero_bits, form->suffix);
}

Result TrapImmediate(Word w, char width)
{
  if (const char* const condition = FindName(TRAP_CONDITIONS, w.D()))
    return Print(w, fmt::format("t{}{}i", width, condition), "{rA}, {simm}");
  return Print(w, fmt::format("t{}i", width), "{D}, {rA}, {simm}");
}

Result Trap(Word w, char width, u32 zero_bits)
{
  constexpr u32 ALWAYS = 31;
  if (const char* const condition = FindName(TRAP_CONDITIONS, w.D()))
    return Print(w, fmt::format("t{}{}", width, condition), AB, zero_bits);
  if (w.D() != ALWAYS)
    return std::nullopt;
  return width == 'w' ? Print(w, "trap", "", zero_bits) : Print(w, "td", "31,0,0");
}

Result Compare(Word w, const char* name, const char* ending, const char* operands, u32 zero_bits)
{
  const char width = w.Bit<21>() ? 'd' : 'w';
  return Print(w, fmt::format("{}{}{}", name, width, ending), operands,
               zero_bits | BitRange(22, 22));
}

// A negative immediate is shown as a subtraction of its magnitude: addi r3, r3, -8 reads subi r3,
// r3, 8.
Result AddImmediate(Word w, std::string ending)
{
  const bool negative = w.SIMM() < 0;
  return Disassembly{(negative ? "sub" : "add") + ending,
                     fmt::format("{}, {}", Expand(DA, w), std::abs(w.SIMM()))};
}

std::string BranchSuffix(bool link, bool absolute)
{
  return std::string(link ? "l" : "") + (absolute ? "a" : "");
}

// An absolute branch counts from zero. The sum is unsigned, so a negative displacement wraps to
// the right address: 0x80003000 with -16 gives 0x80002FF0.
std::string BranchTarget(Word w, u32 address, s32 displacement)
{
  return fmt::format("->0x{:08X}", (w.AA() ? 0 : address) + displacement);
}

// `target_register` is empty for a branch by a displacement.
Disassembly ConditionalBranch(Word w, std::string_view target_register, s32 displacement)
{
  constexpr const char* CONDITIONS[2][4] = {{"ge", "le", "ne", "ns"}, {"lt", "gt", "eq", "so"}};
  // The five bits of D are flags on how to branch. Bits 23 and 25 are inverted: when set, they
  // switch off the counter decrement and the condition test.
  const bool reverses_prediction = w.Bit<21>();
  const bool wants_zero = w.Bit<22>();
  const bool decrements = !w.Bit<23>();
  const bool wants_true = w.Bit<24>();
  const bool tests_condition = !w.Bit<25>();
  const u32 bit = w.A();

  const std::string ending =
      std::string(target_register) + BranchSuffix(w.LK(), target_register.empty() && w.AA());
  // By default a backward branch is predicted taken (+) and a forward one not (-); the flag turns
  // that round. Branches to a register come with displacement 0 and count as forward.
  const char prediction = (displacement >= 0) != reverses_prediction ? '-' : '+';
  if (decrements)
  {
    const char* const condition = !tests_condition ? "" : wants_true ? "t" : "f";
    return {fmt::format("bd{}{}{}{}", wants_zero ? "z" : "nz", condition, ending, prediction),
            tests_condition ? std::to_string(bit) : ""};
  }
  // A condition field has four bits. Bit 6 is bit 2 of field 1, so with wants_true it gives beq
  // and the operand cr1; field 0 is left out.
  if (tests_condition)
  {
    return {fmt::format("b{}{}{}", CONDITIONS[wants_true][bit % 4], ending, prediction),
            bit / 4 == 0 ? "" : fmt::format("cr{}", bit / 4)};
  }
  if (target_register.empty())
    return {"bc" + ending, Expand("{D}, {A}", w)};
  return {"b" + ending, ""};
}

Result BranchByDisplacement(Word w, u32 address)
{
  const s32 displacement = w.SignedBits<2, 14>() * 4;
  Disassembly text = ConditionalBranch(w, "", displacement);
  text.operands += " " + BranchTarget(w, address, displacement);
  return text;
}

// The two lowest bits select the instruction and are not part of the offset, so they are cleared
// before printing: a low half of 0x0011 is variant 1 at offset 0x0010.
Result LoadOrStoreDoubleword(Word w, std::span<const char* const> mnemonics)
{
  const u32 variant = w.Bits<0, 2>();
  if (variant >= mnemonics.size())
    return std::nullopt;
  return Print(Word{w.hex - variant}, mnemonics[variant], "{rD}, {offset} ({rA})");
}

// Registers with a mnemonic of their own drop the register operand. For the rest the caller gives
// the operand order, as mf and mt name the special register on opposite sides.
Result MoveSpecialRegister(Word w, std::string mnemonic, const char* operands)
{
  if (const char* const name = FindName(REGISTERS_WITH_MNEMONICS, w.SPR()))
    return Print(w, mnemonic + name, "{rD}", RC);
  return Print(w, mnemonic + "spr", operands, RC);
}

Result MoveFromTimeBase(Word w)
{
  if (const char* const half = FindName(TIME_BASE_HALVES, w.SPR()))
    return Print(w, std::string("mftb") + half, "{rD}", RC);
  return Print(w, "mftb", "{rD},{number}", RC);
}

Result MoveToConditionRegister(Word w)
{
  constexpr u32 RESERVED = RC | BitRange(11, 11) | BitRange(20, 20);
  if (w.Bits<12, 8>() == 0xFF)
    return Print(w, "mtcr", "{rD}", RESERVED);
  return Print(w, "mtcrf", "0x{CRM:02x},{rD}", RESERVED);
}

Result PairedSingleGroup(Word w)
{
  // These two are known by XO5 alone: bits 6 to 10, the upper half of XO10, hold the update flag,
  // Ix and Wx.
  if (w.XO5() == 6 || w.XO5() == 7)
  {
    const bool updates = w.Bit<6>();
    return Print(w, fmt::format("psq_{}{}x", w.XO5() == 6 ? "l" : "st", updates ? "u" : ""),
                 QUANTIZED_INDEXED);
  }
  // The C operand shares its bits with the upper half of XO10, so arithmetic is looked up by XO5
  // before the full number is tried.
  if (const Form* const form = FindForm(PAIRED_ARITHMETIC_FORMS, w.XO5()))
    return Print(w, form);
  if (const Form* const form = FindForm(PAIRED_FORMS, w.XO10()))
    return Print(w, form);
  return Disassembly{fmt::format("ps_{}", w.XO5()), "---"};
}

Result ConditionGroup(Word w)
{
  if (w.XO10() == 16 || w.XO10() == 528)
    return ConditionalBranch(w, w.XO10() == 16 ? "lr" : "ctr", 0);
  // When both sources are the same bit, a one-source form is preferred; without one the search
  // goes on to the general table.
  if (const Form* const form = FindForm(CONDITION_FORMS_OF_ONE_SOURCE, w.XO10());
      form && w.A() == w.B())
    return Print(w, form);
  return Print(w, FindForm(CONDITION_FORMS, w.XO10()));
}

Result IntegerGroup(Word w)
{
  const char* const compared = w.CRFD() == 0 ? AB : "cr{crfD},{rA}, {rB}";
  switch (w.XO10())
  {
  case 0:
    return Compare(w, "cmp", "", compared, RC);
  case 32:
    return Compare(w, "cmpl", "", compared, RC);
  case 4:
    return Trap(w, 'w', RC);
  case 68:
    return Trap(w, 'd', 0);
  case 144:
    return MoveToConditionRegister(w);
  case 339:
    return MoveSpecialRegister(w, "mf", "{rD}, {spr}");
  case 467:
    return MoveSpecialRegister(w, "mt", "{spr}, {rD}");
  case 371:
    return MoveFromTimeBase(w);
  }
  if (const Form* const form = FindForm(INTEGER_FORMS_OF_ONE_SOURCE, w.XO10());
      form && w.D() == w.B())
    return Print(w, form);
  return Print(w, FindForm(INTEGER_FORMS, w.XO10()));
}

Result Decode(Word w, u32 address)
{
  if (const u32 index = w.Opcode() - FIRST_LOAD_STORE; index < std::size(LOADS_AND_STORES))
  {
    return Print(w, LOADS_AND_STORES[index],
                 w.Opcode() < FIRST_FLOAT_LOAD_STORE ? "{rD}, {offset} ({rA})"
                                                     : "f{D}, {offset} ({rA})");
  }

  switch (w.Opcode())
  {
  case 2:
    return TrapImmediate(w, 'd');
  case 3:
    return TrapImmediate(w, 'w');
  case 4:
    return PairedSingleGroup(w);
  case 10:
    return Compare(w, "cmpl", "i", "{cr}{rA}, {uimm}", 0);
  case 11:
    return Compare(w, "cmp", "i", "{cr}{rA}, {simm}", 0);
  case 12:
    return AddImmediate(w, "ic");
  case 13:
    return AddImmediate(w, "ic.");
  case 14:
    // Here A = 0 means the value zero and not r0, so the instruction just loads its immediate.
    return w.A() == 0 ? Print(w, "li", "{rD}, {simm}") : AddImmediate(w, "i");
  case 15:
    return w.A() == 0 ? Print(w, "lis", "{rD}, 0x{uimm:04X}") : AddImmediate(w, "is");
  case 16:
    return BranchByDisplacement(w, address);
  case 17:
    return (w.hex & OPERAND_BITS) == 2 ? Print(w, "sc", "") : std::nullopt;
  case 18:
    return Disassembly{"b" + BranchSuffix(w.LK(), w.AA()),
                       BranchTarget(w, address, w.SignedBits<2, 24>() * 4)};
  case 19:
    return ConditionGroup(w);
  case 24:
    return (w.hex & OPERAND_BITS) == 0 ? Print(w, "nop", "") : Print(w, "ori", LOGICAL_IMMEDIATE);
  case 31:
    return IntegerGroup(w);
  case 58:
    return LoadOrStoreDoubleword(w, DOUBLEWORD_LOADS);
  case 59:
    return Print(w, FindForm(SINGLE_ARITHMETIC_FORMS, w.XO5()));
  case 62:
    return LoadOrStoreDoubleword(w, DOUBLEWORD_STORES);
  case 63:
    // With XO5 at 16 or above, the C operand fills the rest of XO10, so only XO5 identifies the
    // instruction.
    return Print(w, w.XO5() >= 16 ? FindForm(DOUBLE_ARITHMETIC_FORMS, w.XO5())
                                  : FindForm(FLOAT_FORMS, w.XO10()));
  default:
    return Print(w, FindForm(PRIMARY_FORMS, w.Opcode()));
  }
}
}  // namespace

Disassembly Disassemble(u32 word, u32 address)
{
  if (word == 0)
    return {"", "---"};
  return Decode(Word{word}, address).value_or(Disassembly{"(ill)", fmt::format("{:08x}", word)});
}

// A word not in host order is still big-endian, as in the console's memory, and is swapped first.
std::string DisassembleInstruction(u32 word, u32 address, bool in_host_order)
{
  const Disassembly text = Disassemble(in_host_order ? word : Common::ByteSwap(word), address);
  return text.mnemonic + '\t' + text.operands;
}
}  // namespace PowerPCDisassembler
