// Every instruction of the emitter, over all registers and operand forms, is decoded again by
// Zydis.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <Zydis/Zydis.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/X64/HostCpuInfo.h"
#include "Common/X64/X64Emitter.h"

using namespace X64;

namespace
{
// Widths in bits, used next to 8 to 64 to say which class of register an operand names.
constexpr int XMM = 128;
constexpr int YMM = 256;

// An operand as the decoder must see it. A register has `bits`; memory has `memory_bits`, if given.
struct Expected
{
  // Leaving out the last member makes memory as wide as the register. {operand, 32, 16} expects a
  // 32-bit register or 16 bits of memory, and a final 0 leaves the memory size unchecked.
  X64Operand operand;
  int bits = 0;
  int memory_bits = bits;
};

ZydisRegister ToZydis(X64Register reg, int bits)
{
  // The low four bits are the number within a class, so the same function serves general, XMM and
  // YMM registers.
  const u8 number = reg & 15;
  // The decoder's list of byte registers has AH to BH between BL and SPL. RSP, number 4, therefore
  // becomes 8 for SPL and R15 becomes 19, while AH lies outside that range and keeps its place.
  if (bits == 8)
    return ZydisRegisterEncode(ZYDIS_REGCLASS_GPR8, reg >= RSP && reg <= R15 ? number + 4 : number);
  return ZydisRegisterEncode(bits == 16    ? ZYDIS_REGCLASS_GPR16
                             : bits == 32  ? ZYDIS_REGCLASS_GPR32
                             : bits == 64  ? ZYDIS_REGCLASS_GPR64
                             : bits == XMM ? ZYDIS_REGCLASS_XMM
                                           : ZYDIS_REGCLASS_YMM,
                             number);
}

// The last argument is the address right after the instruction, from which a RIP-relative
// displacement is counted.
bool MatchesMemory(const X64Operand& want, const ZydisDecodedOperandMem& got, const u8* next)
{
  // Sum of both must be the absolute target. For a target 100h past the start and an instruction
  // of 7 bytes, the displacement is F9h.
  if (want.scale == KIND_RIP)
    return got.base == ZYDIS_REGISTER_RIP && u64(next) + got.disp.value == want.offset;

  // The scale field holds flags for the kind of address as well as the factor, which sits in its
  // low four bits. Base and index are therefore worked out separately, and a missing one must be
  // missing in the decoded operand too.
  const bool has_base = (want.scale & KIND_NO_BASE) == 0;
  const bool has_index = want.scale != KIND_BASE;
  return got.base == (has_base ? ToZydis(want.base_reg, 64) : ZYDIS_REGISTER_NONE) &&
         got.index == (has_index ? ToZydis(want.index_reg, 64) : ZYDIS_REGISTER_NONE) &&
         (!has_index || got.scale == (want.scale & 15)) && got.disp.value == s32(want.offset);
}

// Compares one decoded operand with the wanted one by kind: register, immediate or memory. The
// width comes from the caller, as the wanted operand alone does not tell how the instruction uses
// it.
bool Matches(const Expected& want, const ZydisDecodedOperand& got, const u8* next)
{
  if (want.operand.IsSimpleReg())
  {
    return got.type == ZYDIS_OPERAND_TYPE_REGISTER &&
           got.reg.value == ToZydis(want.operand.base_reg, want.bits);
  }
  if (want.operand.IsImm())
  {
    // The exclusive or has a bit set wherever the two values differ, and the shift throws away
    // those above the operand's width. At 8 bits, 80h matches its sign-extended form because the
    // difference lies in the upper 56 bits. A width of 0 would make the shift undefined, so an
    // expected immediate needs one.
    const u64 difference = got.imm.value.u ^ u64(want.operand.SignedImmValue());
    return got.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && difference << (64 - want.bits) == 0;
  }
  return got.type == ZYDIS_OPERAND_TYPE_MEMORY && MatchesMemory(want.operand, got.mem, next) &&
         (want.memory_bits == 0 || got.size == want.memory_bits);
}

// Being an emitter itself, the fixture lets a test call an instruction directly. The instruction
// is written to the start of a small buffer, and Expect decodes it and moves the pointer back.
// Each emitted instruction therefore needs its own Expect before the next one.
class Encoding : public testing::Test, public X64Emitter
{
protected:
  using E = X64Emitter;
  using Op = const X64Operand&;

  Encoding()
  {
    // Nothing here is run, so the host need not have the extensions.
    cpu_info.bSSE3 = cpu_info.bSSSE3 = cpu_info.bSSE4_1 = cpu_info.bAVX = cpu_info.bFMA = true;
    // These flags belong to a global object, so the destructor has to put the host's real values
    // back for tests that run later.
    cpu_info.bBMI1 = cpu_info.bBMI2 = cpu_info.bLZCNT = cpu_info.bMOVBE = true;
    ZydisDecoderInit(&m_decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    Rewind();

    // Builds the operand lists that the tests loop over, with each of the sixteen registers as a
    // base and, apart from RSP, as an index.
    for (int number = 0; number < 16; ++number)
    {
      const auto reg = X64Register(number);
      registers.push_back(reg);
      // The values sit at the limits of the encoded displacement: 0 may need no byte, 127 and -128
      // fit in one, and 128 and -129 need four.
      for (const s32 displacement : {0, 127, -128, 128, -129})
        memory.push_back(Mem(reg, displacement));
      // R12 shares its low three bits with RSP but, unlike RSP, can be an index, so an emitter
      // that looks at those bits alone goes wrong here.
      memory.push_back(MemIndexed(reg, R12, 8));
      // RSP cannot be an index; its number in that field means that there is none.
      if (reg == RSP)
        continue;
      // Pairs low with high registers, such as R14 as base with RCX as index. The factor runs
      // through 1, 2, 4 and 8, and the displacement passes the one-byte limit when number is 8.
      memory.push_back(MemIndexed(X64Register(15 - number), reg, 1 << number % 4, number * 16));
      // An index without a base, with factors 2, 4 and 8.
      memory.push_back(MemScaled(reg, 2 << number % 3, -8));
    }
    // The address is never read or written; it just has to be within reach of a 32-bit
    // displacement from the buffer.
    memory.push_back(MemRip(m_code.data() + 0x100));
    // One list holds memory forms only, for instructions that take no register there, and the
    // other adds the registers.
    operands = memory;
    operands.insert(operands.end(), registers.begin(), registers.end());
  }

  // Restores the global flags that the constructor changed, even after a failed test.
  ~Encoding() override { cpu_info = m_host; }

  // Sets the limit as well as the position. The buffer's 32 bytes exceed the 15 that an x86
  // instruction can have.
  void Rewind() { SetCodePtr(m_code.data(), m_code.data() + m_code.size()); }

  // Checks that what was written since the last call is exactly this one instruction.
  void Expect(std::string_view mnemonic, std::initializer_list<Expected> expected)
  {
    // The end has to be read before rewinding, since it gives both the length and the base for
    // RIP-relative operands.
    const u8* const end = GetCodePtr();
    const size_t length = size_t(end - m_code.data());
    Rewind();

    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand decoded[ZYDIS_MAX_OPERAND_COUNT];
    // The conditions stop at the first failure, so the instruction's fields are looked at only
    // after a successful decode. Comparing the length catches stray bytes behind the instruction,
    // and counting visible operands leaves out implied ones such as flags.
    bool good =
        ZYAN_SUCCESS(
            ZydisDecoderDecodeFull(&m_decoder, m_code.data(), length, &instruction, decoded)) &&
        instruction.length == length && instruction.operand_count_visible == expected.size() &&
        std::ranges::equal(mnemonic, std::string_view(ZydisMnemonicGetString(instruction.mnemonic)),
                           [](char a, char b) { return std::tolower(a) == b; });
    // The operand count was compared above, so the index stays within both lists. The decoder's
    // order has to match the caller's.
    for (size_t i = 0; good && i < expected.size(); ++i)
      good = Matches(expected.begin()[i], decoded[i], end);

    // One wrong encoding can fail for hundreds of operands, so reports stop after ten. The counter
    // belongs to the fixture, which gtest creates anew for each test.
    if (!good && ++m_failures <= 10)
      ADD_FAILURE() << fmt::format("{} as {:02X}", mnemonic, fmt::join(m_code.cbegin(), end, " "));
  }

  // Calls the check for each combination of width, register and operand form. The register is
  // passed as a plain number; its meaning as a general or vector register depends on the caller.
  template <typename Check>
  void ForEach(std::initializer_list<int> widths, const std::vector<X64Operand>& forms, Check check)
  {
    for (const int bits : widths)
    {
      for (const X64Register reg : registers)
      {
        for (Op operand : forms)
          check(bits, reg, operand);
      }
    }
  }

  // Values around the point where a sign-extended byte suffices. At 16 bits, 7Fh and FF80h (-128)
  // fit in such a byte, while 80h and FF7Fh (-129) do not. The 64-bit width uses the 32-bit
  // values, as these instructions extend them.
  static std::vector<X64Operand> Immediates(int bits)
  {
    if (bits == 8)
      return {Imm8(0), Imm8(0x7F), Imm8(0x80)};
    if (bits == 16)
      return {Imm16(0x7F), Imm16(0x80), Imm16(0xFF80), Imm16(0xFF7F)};
    return {Imm32(0x7F), Imm32(0x80), Imm32(0xFFFF'FF80), Imm32(0x8765'4321)};
  }

  // The registers are kept apart from the operand lists, so that a test can combine each of them
  // with each operand form.
  std::vector<X64Register> registers;
  std::vector<X64Operand> memory;
  std::vector<X64Operand> operands;

private:
  // Member initialisers run before the constructor's body, so this copy is taken while the flags
  // are still the host's own.
  const HostCpuInfo m_host = cpu_info;
  ZydisDecoder m_decoder;
  std::array<u8, 32> m_code{};
  int m_failures = 0;
};

// Ties a mnemonic to the method that emits it. The argument list also picks the overload:
// Named<int, Op> finds the IMUL with one operand, and Named<int, X64Register, Op> the one with
// two.
template <typename... Arguments>
struct Named
{
  const char* name;
  void (X64Emitter::*emit)(Arguments...);
};

// clang-format off
#define NAMED(member) {#member, &E::member}
// clang-format on

constexpr std::array CONDITIONS = {"o", "no", "b", "nb", "z", "nz", "be", "nbe",
                                   "s", "ns", "p", "np", "l", "nl", "le", "nle"};
}  // namespace

TEST_F(Encoding, ArithmeticGroup)
{
  const Named<int, Op, Op> members[] = {NAMED(ADD), NAMED(ADC), NAMED(SUB), NAMED(SBB), NAMED(AND),
                                        NAMED(OR),  NAMED(XOR), NAMED(CMP), NAMED(MOV)};
  for (const auto& [name, emit] : members)
  {
    // Both directions are tried, so memory appears as source and as destination. With a register
    // on either side, the two calls swap their roles.
    ForEach({8, 16, 32, 64}, operands, [&](int bits, X64Register reg, Op other) {
      (this->*emit)(bits, reg, other);
      Expect(name, {{reg, bits}, {other, bits}});
      (this->*emit)(bits, other, reg);
      Expect(name, {{other, bits}, {reg, bits}});
    });
  }
  // These are symmetric, and the decoder names their r/m operand first.
  for (const auto& [name, emit] : {Named<int, Op, Op> NAMED(TEST), NAMED(XCHG)})
  {
    ForEach({8, 16, 32, 64}, operands, [&](int bits, X64Register reg, Op other) {
      (this->*emit)(bits, reg, other);
      Expect(name, {{other, bits}, {reg, bits}});
    });
  }
  // AH cannot be encoded together with a REX prefix. CL needs none, so the pair is valid.
  MOV(8, AH, RCX);
  Expect("mov", {{AH, 8}, {RCX, 8}});
}

TEST_F(Encoding, ArithmeticGroupWithImmediates)
{
  const Named<int, Op, Op> members[] = {NAMED(ADD), NAMED(ADC), NAMED(SUB), NAMED(SBB),
                                        NAMED(AND), NAMED(OR),  NAMED(XOR), NAMED(CMP),
                                        NAMED(MOV), NAMED(TEST)};
  for (const auto& [name, emit] : members)
  {
    for (const int bits : {8, 16, 32, 64})
    {
      for (Op dest : operands)
      {
        for (Op value : Immediates(bits))
        {
          // A move of a non-negative value into a register is expected in its 32-bit form even at
          // 64 bits, because writing the lower half clears the upper one. A negative value such as
          // FFFFFF80h has to be sign-extended and keeps the full width, as do narrower moves and
          // those to memory.
          const bool narrowed =
              emit == &E::MOV && dest.IsSimpleReg() && value.SignedImmValue() >= 0;
          (this->*emit)(bits, dest, value);
          Expect(name, {{dest, narrowed ? std::min(bits, 32) : bits}, {value, bits}});
        }
      }
    }
  }
  for (const X64Register reg : registers)
  {
    // FFFFFFFFh is the largest value for which the 32-bit form suffices and 1'00000000h the
    // smallest beyond it. The last two have their top bit set and must arrive with all 64 bits
    // right.
    for (const u64 value : {0xFFFF'FFFFull, 0x1'0000'0000ull, ~4ull, 0x8000'0000'0000'0000ull})
    {
      const int bits = value >> 32 ? 64 : 32;
      MOV(64, reg, Imm64(value));
      Expect("mov", {{reg, bits}, {Imm64(value), bits}});
    }
    // The byte is sign-extended, so this subtracts -128; comparing 64 bits checks the extension
    // too.
    SUB(64, reg, Imm8(0x80));
    Expect("sub", {{reg, 64}, {Imm8(0x80), 64}});
  }
}

TEST_F(Encoding, WideningAndSwappingMoves)
{
  ForEach({16, 32, 64}, operands, [&](int bits, X64Register reg, Op source) {
    // Covers the narrower sources only: for 64 bits these are 8, 16 and 32, for 16 bits just 8.
    for (int source_bits = 8; source_bits < bits; source_bits *= 2)
    {
      MOVSX(bits, source_bits, reg, source);
      // Extending from 32 bits is a special case both times. With sign it has a mnemonic of its
      // own; without sign it is a plain 32-bit move, which clears the upper half. A zero-extending
      // move to 64 bits is therefore expected with a 32-bit destination.
      Expect(source_bits == 32 ? "movsxd" : "movsx", {{reg, bits}, {source, source_bits}});
      MOVZX(bits, source_bits, reg, source);
      Expect(source_bits == 32 ? "mov" : "movzx",
             {{reg, std::min(bits, 32)}, {source, source_bits}});
    }
  });
  ForEach({16, 32, 64}, memory, [&](int bits, X64Register reg, Op place) {
    LEA(bits, reg, place);
    // LEA computes an address without touching memory, so no width is given and the decoded size
    // is not compared.
    Expect("lea", {{reg, bits}, {place}});
    MOVBE(bits, reg, place);
    Expect("movbe", {{reg, bits}, {place, bits}});
    MOVBE(bits, place, reg);
    Expect("movbe", {{place, bits}, {reg, bits}});
    BSWAP(bits, reg);
    // BSWAP has no defined result for 16 bits, so a rotation by 8 has to swap the two bytes.
    if (bits == 16)
      Expect("rol", {{reg, 16}, {Imm8(8), 8}});
    else
      Expect("bswap", {{reg, bits}});
  });
}

// Room for what may later be written over the instruction: the same operand, in a longer form.
TEST_F(Encoding, AWidenedDisplacementMeansTheSame)
{
  for (Op place : memory)
  {
    // Addresses relative to RIP and those without a base are left out; their displacement takes
    // four bytes anyway.
    if (place.scale == KIND_RIP || (place.scale & KIND_NO_BASE) != 0)
      continue;
    const s32 displacement = s32(place.offset);
    // The bytes that the shortest form spends on the displacement. A base of RBP or R13 cannot go
    // without, since that encoding means another kind of address, so even a zero takes one byte
    // there.
    const int written = displacement == 0 && (place.base_reg & 7) != (RBP & 7) ? 0
                        : std::in_range<s8>(displacement)                      ? 1
                                                                               : 4;
    // Expect rewinds to this same position each time, so the pointer stays the start for the
    // longer forms below.
    const u8* const start = GetCodePtr();
    MOV(32, place, R9);
    const size_t shortest = size_t(GetCodePtr() - start);
    Expect("mov", {{place, 32}, {R9, 32}});
    for (int room = 1; room <= 4; ++room)
    {
      MOV(32, place.Widened(room), R9);
      // The displacement can grow to four bytes at most. One that took 1 byte can gain 3, so
      // asking for 4 gives at least 3, and one that already took 4 need not grow. More than the
      // request is fine, as there is no form with two or three bytes.
      EXPECT_GE(size_t(GetCodePtr() - start), shortest + std::min(room, 4 - written));
      Expect("mov", {{place, 32}, {R9, 32}});
    }
  }
}

TEST_F(Encoding, ShiftsAndSingleOperands)
{
  const Named<int, Op, Op> shifts[] = {NAMED(ROL), NAMED(ROR), NAMED(SHL), NAMED(SHR), NAMED(SAR)};
  const Named<int, Op> singles[] = {NAMED(NOT),  NAMED(NEG), NAMED(MUL),
                                    NAMED(IMUL), NAMED(DIV), NAMED(IDIV)};
  for (const int bits : {8, 16, 32, 64})
  {
    for (Op operand : operands)
    {
      for (const auto& [name, emit] : shifts)
      {
        // x86 has separate encodings for a shift by one, by a constant and by CL, which is what
        // RCX means at 8 bits.
        for (Op count : {Imm8(1), Imm8(5), Reg(RCX)})
        {
          (this->*emit)(bits, operand, count);
          Expect(name, {{operand, bits}, {count, 8}});
        }
      }
      for (const auto& [name, emit] : singles)
      {
        (this->*emit)(bits, operand);
        Expect(name, {{operand, bits}});
      }
    }
  }
}

TEST_F(Encoding, MultipliesAndBitOperations)
{
  // The list's type selects the IMUL with a register and an operand; the one with three operands
  // is called by name further down.
  const Named<int, X64Register, Op> loads[] = {NAMED(IMUL), NAMED(BSR), NAMED(LZCNT)};
  const Named<int, Op, Op> tests[] = {NAMED(BT), NAMED(BTS), NAMED(BTR)};
  ForEach({16, 32, 64}, operands, [&](int bits, X64Register reg, Op operand) {
    for (const auto& [name, emit] : loads)
    {
      (this->*emit)(bits, reg, operand);
      Expect(name, {{reg, bits}, {operand, bits}});
    }
    for (const auto& [name, emit] : tests)
    {
      (this->*emit)(bits, operand, reg);
      Expect(name, {{operand, bits}, {reg, bits}});
      (this->*emit)(bits, operand, Imm8(u8(reg)));
      // The register number doubles as the bit index, so the constants run from 0 to 15.
      Expect(name, {{operand, bits}, {Imm8(u8(reg)), 8}});
    }
    for (Op factor : Immediates(bits))
    {
      // The factor is the last operand and is compared at the full operand width, so a factor
      // stored as a byte must extend to the same value.
      IMUL(bits, reg, operand, factor);
      Expect("imul", {{reg, bits}, {operand, bits}, {factor, bits}});
    }
  });
}

TEST_F(Encoding, Conditions)
{
  for (u8 condition = 0; condition < 16; ++condition)
  {
    // The table is indexed by the condition's number, so its order has to follow the x86 condition
    // codes.
    const std::string suffix = CONDITIONS[condition];
    ForEach({16, 32, 64}, operands, [&](int bits, X64Register reg, Op operand) {
      CMOVcc(bits, reg, operand, X64Condition(condition));
      Expect("cmov" + suffix, {{reg, bits}, {operand, bits}});
    });
    for (Op operand : operands)
    {
      SETcc(X64Condition(condition), operand);
      Expect("set" + suffix, {{operand, 8}});
    }
    // Distances count from the start of the jump, but its operand counts from the end. 129 leaves
    // 127 after a two-byte jump, the most a byte can hold, and -126 leaves -128, the least. One
    // step further either way needs the six-byte form: 130 then leaves 124 and -127 leaves -133.
    for (const auto& [distance, size] : {std::pair{129, 2}, {130, 6}, {-126, 2}, {-127, 6}})
    {
      J_CC(X64Condition(condition), reinterpret_cast<u8*>(u64(GetCodePtr()) + distance));
      Expect("j" + suffix, {{Imm32(distance - size), 32}});
    }
  }
}

TEST_F(Encoding, StackAndControl)
{
  for (Op operand : operands)
  {
    PUSH(64, operand);
    Expect("push", {{operand, 64}});
    JMPptr(operand);
    Expect("jmp", {{operand, 64}});
    CALLptr(operand);
    Expect("call", {{operand, 64}});
  }
  for (const X64Register reg : registers)
  {
    POP(64, reg);
    Expect("pop", {{reg, 64}});
  }
  for (Op value : {Imm8(0x80), Imm16(0x1234), Imm32(0x8765'4321)})
  {
    PUSH(64, value);
    // Each constant is expected in its own width, so that a byte is not silently stored as a
    // longer one.
    Expect("push", {{value, value.GetImmBits()}});
  }
  for (const auto& [name, emit] : {Named<> NAMED(CLC), NAMED(CMC), NAMED(STC), NAMED(INT3),
                                   NAMED(UD2), NAMED(RET), NAMED(VZEROUPPER)})
  {
    (this->*emit)();
    Expect(name, {});
  }
  // One method covers three mnemonics, which differ just by the width they extend.
  for (const auto& [bits, name] : {std::pair{16, "cwd"}, {32, "cdq"}, {64, "cqo"}})
  {
    CWD(bits);
    Expect(name, {});
  }
}

TEST_F(Encoding, SSE)
{
  const Named<X64Register, Op> loads[] = {
      NAMED(ADDPD),    NAMED(ADDSD),     NAMED(SUBPD),     NAMED(SUBSD),      NAMED(MULPD),
      NAMED(MULPS),    NAMED(MULSD),     NAMED(MULSS),     NAMED(DIVPD),      NAMED(DIVSD),
      NAMED(MAXPS),    NAMED(MAXSS),     NAMED(MINPS),     NAMED(MINSD),      NAMED(MINSS),
      NAMED(UCOMISD),  NAMED(UCOMISS),   NAMED(ANDPD),     NAMED(ANDNPD),     NAMED(ORPD),
      NAMED(XORPD),    NAMED(XORPS),     NAMED(PAND),      NAMED(PANDN),      NAMED(POR),
      NAMED(PXOR),     NAMED(PADDQ),     NAMED(PCMPEQW),   NAMED(PCMPEQD),    NAMED(PSRLQ),
      NAMED(CVTDQ2PS), NAMED(CVTPD2DQ),  NAMED(CVTPD2PS),  NAMED(CVTPS2PD),   NAMED(CVTSD2SS),
      NAMED(CVTSS2SD), NAMED(CVTTPD2DQ), NAMED(CVTTPS2DQ), NAMED(PACKSSDW),   NAMED(PACKSSWB),
      NAMED(PACKUSWB), NAMED(PUNPCKLBW), NAMED(PUNPCKLWD), NAMED(PUNPCKLQDQ), NAMED(UNPCKHPD),
      NAMED(UNPCKLPD), NAMED(UNPCKLPS),  NAMED(PSHUFB),    NAMED(BLENDVPD),   NAMED(PACKUSDW),
      NAMED(PCMPEQQ),  NAMED(PMOVSXBD),  NAMED(PMOVSXWD),  NAMED(PMOVZXBD),   NAMED(PMOVZXWD),
      NAMED(PTEST),    NAMED(MOVAPS),    NAMED(MOVSD),     NAMED(MOVDQU),     NAMED(MOVDDUP)};
  const Named<X64Register, Op, u8> with_immediate[] = {
      NAMED(CMPPD), NAMED(CMPSD), NAMED(PSHUFD), NAMED(PSHUFLW), NAMED(SHUFPD), NAMED(SHUFPS)};
  // Stores name the operand first, so the expected order is turned round as well.
  const Named<Op, X64Register> stores[] = {NAMED(MOVAPS), NAMED(MOVSD), NAMED(MOVSS),
                                           NAMED(MOVUPS)};

  ForEach({XMM}, operands, [&](int, X64Register reg, Op operand) {
    const Expected vector{reg, XMM};
    // The size is left open because these instructions read different amounts of memory: ADDSD
    // takes 64 bits and ADDPD 128.
    const Expected other{operand, XMM, 0};
    for (const auto& [name, emit] : loads)
    {
      (this->*emit)(reg, operand);
      Expect(name, {vector, other});
    }
    for (const auto& [name, emit] : with_immediate)
    {
      (this->*emit)(reg, operand, 3);
      Expect(name, {vector, other, {Imm8(3), 8}});
    }
    for (const auto& [name, emit] : stores)
    {
      (this->*emit)(operand, reg);
      Expect(name, {other, vector});
    }
  });
}

TEST_F(Encoding, SSEWithGeneralOperands)
{
  // The number passed in is used as a vector register in some calls and as a general one in
  // others; the expected width decides which.
  ForEach({XMM}, operands, [&](int, X64Register reg, Op operand) {
    const Expected vector{reg, XMM};
    MOVD_xmm(reg, operand);
    Expect("movd", {vector, {operand, 32}});
    MOVD_xmm(operand, reg);
    Expect("movd", {{operand, 32}, vector});
    MOVQ_xmm(reg, operand);
    Expect("movq", {vector, {operand, 64}});
    MOVQ_xmm(operand, reg);
    Expect("movq", {{operand, 64}, vector});
    CVTSI2SS(reg, operand);
    Expect("cvtsi2ss", {vector, {operand, 32}});
    CVTSS2SI(reg, operand);
    // The result goes to a general register, while the source is a vector register or 32 bits of
    // memory.
    Expect("cvtss2si", {{reg, 32}, {operand, XMM, 32}});
    CVTTSS2SI(reg, operand);
    Expect("cvttss2si", {{reg, 32}, {operand, XMM, 32}});
    PINSRW(reg, operand, 5);
    // The source is the low word of a 32-bit register, but in memory just 16 bits are read.
    Expect("pinsrw", {vector, {operand, 32, 16}, {Imm8(5), 8}});
    PINSRD(reg, operand, 2);
    Expect("pinsrd", {vector, {operand, 32}, {Imm8(2), 8}});
  });
}

TEST_F(Encoding, SSEWithOneOperandForm)
{
  // These take memory only: with a register in that place, the encodings of MOVLPS and MOVHPS mean
  // MOVHLPS and MOVLHPS, which are tried on their own below.
  ForEach({XMM}, memory, [&](int, X64Register reg, Op place) {
    MOVLPD(reg, place);
    Expect("movlpd", {{reg, XMM}, {place, 64}});
    MOVLPS(place, reg);
    Expect("movlps", {{place, 64}, {reg, XMM}});
    MOVHPS(reg, place);
    Expect("movhps", {{reg, XMM}, {place, 64}});
    MOVHPS(place, reg);
    Expect("movhps", {{place, 64}, {reg, XMM}});
    LDMXCSR(place);
    Expect("ldmxcsr", {{place, 32}});
  });
  // The braces build a list of operands from the registers, so that ForEach can pair each register
  // with each other one.
  ForEach({XMM}, {registers.begin(), registers.end()}, [&](int, X64Register reg, Op source) {
    MOVHLPS(reg, source.base_reg);
    Expect("movhlps", {{reg, XMM}, {source, XMM}});
    MOVLHPS(reg, source.base_reg);
    Expect("movlhps", {{reg, XMM}, {source, XMM}});
    MOVMSKPD(reg, source);
    Expect("movmskpd", {{reg, 32}, {source, XMM}});
    PMOVMSKB(reg, source);
    Expect("pmovmskb", {{reg, 32}, {source, XMM}});
    VPSLLQ(reg, source.base_reg, 35);
    Expect("vpsllq", {{reg, XMM}, {source, XMM}, {Imm8(35), 8}});
    for (const auto& [name, emit] :
         {Named<X64Register, int> NAMED(PSLLQ), NAMED(PSRLQ), NAMED(PSRLD)})
    {
      (this->*emit)(reg, 9);
      Expect(name, {{reg, XMM}, {Imm8(9), 8}});
    }
    // Just the low eight registers are tried here; the mask turns register 9 into 1.
    PSRAD(X64Register(reg & 7), 9);
    Expect("psrad", {{X64Register(reg & 7), XMM}, {Imm8(9), 8}});
  });
}

TEST_F(Encoding, AVXAndFMA)
{
  const Named<X64Register, X64Register, Op> members[] = {
      NAMED(VADDPD),      NAMED(VADDSD),      NAMED(VSUBPD),      NAMED(VSUBSD),
      NAMED(VMULPD),      NAMED(VMULSD),      NAMED(VDIVPD),      NAMED(VDIVSD),
      NAMED(VANDPD),      NAMED(VORPD),       NAMED(VXORPD),      NAMED(VXORPS),
      NAMED(VPAND),       NAMED(VUNPCKHPD),   NAMED(VUNPCKLPD),   NAMED(VFMADD132PD),
      NAMED(VFMADD132SD), NAMED(VFMSUB132PD), NAMED(VFMSUB132SD), NAMED(VFMSUB231PD),
      NAMED(VFMSUB231SD)};

  int turn = 0;
  ForEach({XMM, YMM}, operands, [&](int bits, X64Register number, Op operand) {
    // No width is passed to these methods, so the register's class has to tell them whether to
    // encode 128 or 256 bits.
    const auto reg = X64Register(number + (bits == YMM ? YMM0 : XMM0));
    // The second source changes with each call, which avoids another nested loop. There are 143
    // operands, one short of a multiple of 16, so it starts one lower for each following register
    // and the pairs keep changing.
    const auto second = X64Register(++turn % 16);
    const Expected d{reg, bits}, a{second, bits}, b{operand, bits, 0};
    for (const auto& [name, emit] : members)
    {
      // Scalar instructions work on a single element and have no 256-bit form.
      if (bits == YMM && std::string_view(name).ends_with("SD"))
        continue;
      (this->*emit)(reg, second, operand);
      Expect(name, {d, a, b});
    }
    VCMPPD(reg, second, operand, CMP_UNORD);
    Expect("vcmppd", {d, a, b, {Imm8(CMP_UNORD), 8}});
    VSHUFPD(reg, second, operand, 1);
    Expect("vshufpd", {d, a, b, {Imm8(1), 8}});
    // The fourth register moves on after every three calls, out of step with the second, so that
    // mixing up the two shows.
    VBLENDVPD(reg, second, operand, X64Register(turn / 3 % 16));
    Expect("vblendvpd", {d, a, b, {X64Register(turn / 3 % 16), bits}});
    VMOVAPS(operand, reg);
    // As a store this names the operand first, unlike the calls above.
    Expect("vmovaps", {b, d});
  });
}

TEST_F(Encoding, BMI)
{
  // The two lists differ in where the memory operand may stand: last for these, in the middle for
  // the ones below.
  const Named<int, X64Register, X64Register, Op> masking[] = {NAMED(ANDN), NAMED(PDEP),
                                                              NAMED(PEXT)};
  const Named<int, X64Register, Op, X64Register> shifting[] = {NAMED(BEXTR), NAMED(SHLX),
                                                               NAMED(SARX), NAMED(SHRX)};
  int turn = 0;
  // These instructions have no 8-bit or 16-bit forms.
  ForEach({32, 64}, operands, [&](int bits, X64Register reg, Op operand) {
    const auto second = X64Register(++turn % 16);
    for (const auto& [name, emit] : masking)
    {
      (this->*emit)(bits, reg, second, operand);
      Expect(name, {{reg, bits}, {second, bits}, {operand, bits}});
    }
    for (const auto& [name, emit] : shifting)
    {
      (this->*emit)(bits, reg, operand, second);
      Expect(name, {{reg, bits}, {operand, bits}, {second, bits}});
    }
    // RORX takes its count as a constant, unlike the shifts above, which take it from a register.
    RORX(bits, reg, operand, 5);
    Expect("rorx", {{reg, bits}, {operand, bits}, {Imm8(5), 8}});
  });
}
