/*
 * Turns one guest instruction into C++ text by way of a table indexed by its OpId. FindOperation
 * picks the entry, whose text still has operand names in it, and FillInOperands replaces those
 * with local variables and constants. NamesStateBlock looks for the word `s` in such a text. Both
 * work on whole words, split by IsWordCharacter.
 */
#include "Operation.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "Operands.h"

namespace ChunkGen
{
namespace
{
using BlockAnalysis::AnalyzedOp;
using Kind = Operation::Kind;

// Each macro turns its line of Operations.inc into an assignment at compile time, and an OpId
// without a line stays Untranslated. The texts are string literals, so the views never dangle.
constexpr auto OPERATIONS = [] {
  std::array<Operation, PPCTables::OP_COUNT> table{};
#define RESULT(name, ...) table[size_t(OpId::name)] = {Kind::Result, #__VA_ARGS__};
#define COMPARE(name, type, value) table[size_t(OpId::name)] = {Kind::Compare, #value, #type};
#define ACTION(name, ...) table[size_t(OpId::name)] = {Kind::Action, #__VA_ARGS__};
#define MAY_LEAVE(name, ...) table[size_t(OpId::name)] = {Kind::MayLeave, #__VA_ARGS__};
#include "Operations.inc"
  return table;
}();

std::string Constant(u32 value)
{
  // 63 gives "63u" and 64 gives "0x40u".
  return value < 64 ? fmt::format("{}u", value) : fmt::format("{:#x}u", value);
}

// A word that names no operand stays as it is.
std::string FillInOperand(std::string_view word, const AnalyzedOp& op)
{
  const PowerPC::Instruction inst = op.inst;
  const GekkoOPInfo& info = *op.info;
  // In such instructions an RA of 0 means the number zero, not r0.
  if (word == "a")
    return info.Has(FL_READS_A0) && inst.RA() == 0 ? "0u" : fmt::format("r{}", inst.RA());
  if (word == "b")
    return fmt::format("r{}", inst.RB());
  if (word == "rs")
    return fmt::format("r{}", inst.RS());
  if (word == "pc")
    return Constant(op.address);
  if (word == "displacement")
    return Constant(DisplacementOf(info, inst));

#define FILL_IN(name, value)                                                                       \
  if (word == #name)                                                                               \
    return Constant(value);
  FOR_EACH_CONSTANT_OPERAND(FILL_IN)
  return std::string(word);
}

bool IsWordCharacter(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
}  // namespace

Operation FindOperation(const AnalyzedOp& op)
{
  if (op.info->type == OpType::Branch)
    return {Kind::Branch};
  // A host register move counts as Untranslated, whatever the table has for it.
  return IsHostRegisterMove(op.Id(), op.inst) ? Operation{} : OPERATIONS[size_t(op.Id())];
}

std::string FillInOperands(std::string_view text, const AnalyzedOp& op)
{
  std::string filled;
  for (auto position = text.begin(); position != text.end();)
  {
    // With RA 4, "a + 1" becomes "r4 + 1": the text between words is copied, and "1" names no
    // operand. After the last word both searches end at the end, and an empty word adds nothing.
    const auto word = std::find_if(position, text.end(), IsWordCharacter);
    filled.append(position, word);
    position = std::find_if_not(word, text.end(), IsWordCharacter);
    filled += FillInOperand({word, position}, op);
  }
  return filled;
}

bool NamesStateBlock(std::string_view text)
{
  for (size_t at = text.find('s'); at != std::string_view::npos; at = text.find('s', at + 1))
  {
    // An s within a longer word, as in "rs", does not count.
    if ((at == 0 || !IsWordCharacter(text[at - 1])) &&
        (at + 1 == text.size() || !IsWordCharacter(text[at + 1])))
    {
      return true;
    }
  }
  return false;
}
}  // namespace ChunkGen
