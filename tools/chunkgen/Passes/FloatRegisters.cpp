#include "Passes/FloatRegisters.h"

#include <array>
#include <cctype>

#include <fmt/format.h>

namespace ChunkGen
{
namespace
{
constexpr std::string_view REGISTER = "fr(";
constexpr std::array<std::string_view, 4> OPERANDS = {"fd", "fa", "fb", "fc"};

bool IsWordCharacter(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether the text names the operand as a word of its own, not inside `fr(...)`.
bool NamesBareOperand(std::string_view text, std::string_view operand)
{
  for (size_t at = text.find(operand); at != std::string_view::npos;
       at = text.find(operand, at + 1))
  {
    const size_t end = at + operand.size();
    const bool is_word = (at == 0 || !IsWordCharacter(text[at - 1])) &&
                         (end == text.size() || !IsWordCharacter(text[end]));
    const bool is_held =
        at >= REGISTER.size() && text.substr(at - REGISTER.size(), REGISTER.size()) == REGISTER;
    if (is_word && !is_held)
      return true;
  }
  return false;
}
}  // namespace

FloatRegisters FloatsReadBy(const Slot& slot)
{
  return slot.op.info->Has(FL_USES_FPU) ? FloatRegisters{slot.op.fprs_read} : FloatRegisters{};
}

FloatRegisters FloatsWrittenBy(const Slot& slot)
{
  return slot.op.info->Has(FL_USES_FPU) ? FloatRegisters{slot.op.FPRsWritten()} : FloatRegisters{};
}

FloatHalves& FloatHalves::operator|=(const FloatHalves& other)
{
  first |= other.first;
  second |= other.second;
  return *this;
}

FloatHalves FloatHalves::operator&(FloatRegisters registers) const
{
  return {first & registers, second & registers};
}

// What writes `ps0` alone keeps the target's `ps1`, and so reads the target as well.
FloatHalves HalvesWrittenBy(const Slot& slot)
{
  const FloatRegisters written = FloatsWrittenBy(slot);
  return {written, slot.op.info->Has(FL_READS_FD) ? FloatRegisters{} : written};
}

FloatRegisters FloatsOf(std::span<const Slot> slots)
{
  FloatRegisters used;
  for (const Slot& slot : slots)
    used |= FloatsReadBy(slot) | FloatsWrittenBy(slot);
  return used;
}

bool ReachesFloatsInLocals(const Slot& slot)
{
  if (slot.operation.kind == Operation::Kind::Untranslated)
    return false;
  for (const std::string_view operand : OPERANDS)
  {
    if (NamesBareOperand(slot.operation.text, operand))
      return false;
  }
  return true;
}

std::string FloatRegisterName(int index)
{
  return fmt::format("f{}", index);
}

// Filled in, the operand is a constant such as `12u`.
std::string NameFloatRegisters(std::string_view text)
{
  std::string named;
  size_t from = 0;
  for (size_t at = text.find(REGISTER); at != std::string_view::npos;
       at = text.find(REGISTER, from))
  {
    const size_t number = at + REGISTER.size();
    const size_t end = text.find(')', number);
    if ((at > 0 && IsWordCharacter(text[at - 1])) || end == std::string_view::npos)
    {
      named.append(text.substr(from, number - from));
      from = number;
      continue;
    }
    std::string_view constant = text.substr(number, end - number);
    if (constant.ends_with('u'))
      constant.remove_suffix(1);
    named.append(text.substr(from, at - from));
    named += FloatRegisterName(std::stoi(std::string(constant), nullptr, 0));
    from = end + 1;
  }
  named.append(text.substr(from));
  return named;
}
}  // namespace ChunkGen
