/*
 * Turns DSP assembly text into a program of 16-bit words by going over the same lines twice. A
 * line loses its comment and any label, and what is left goes to a directive or to an instruction,
 * which is looked up in the DSP tables and filled in operand by operand. The first pass finds the
 * addresses of the labels, with names not yet known counting as 0. The second encodes with the
 * full symbol table and checks operand ranges. A failure travels up as a return value and ends the
 * run at its line.
 */
#include "Assembler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <expected>
#include <map>

#include <fmt/format.h>

#include "Core/DSP/DSPTables.h"

namespace DSPAssembler
{
namespace
{
using DSP::DSPOpcodeInfo;
using DSP::DSPOpcodeParam;

// Carries no line number; Run adds the current one when it turns this into an Error.
struct Failure
{
  std::string message;
};

std::string_view Trim(std::string_view text)
{
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Blank text has no parts, but an empty place between separators counts: "a,,b" gives three, the
// middle one empty. Run needs that to number lines correctly. The parts are views, so the text
// must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
  std::vector<std::string_view> parts;
  if (Trim(text).empty())
    return parts;
  for (size_t start = 0;;)
  {
    const size_t end = text.find(separator, start);
    parts.push_back(Trim(text.substr(start, end - start)));
    if (end == std::string_view::npos)
      return parts;
    start = end + 1;
  }
}

std::string Upper(std::string_view text)
{
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(),
                         [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
  return upper;
}

bool IsNameChar(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// One object takes one source: m_symbols is never cleared, and so it carries the labels from the
// first pass to the second.
class Assembler
{
public:
  Result Run(std::string_view source)
  {
    const std::vector<std::string_view> lines = Split(source, '\n');
    for (m_pass = 0; m_pass < 2; ++m_pass)
    {
      // Both passes start from the same state and so lay the words out at the same addresses. The
      // words of the first pass are thrown away here.
      m_program = {};
      m_address = 0;
      m_started = false;
      for (size_t i = 0; i < lines.size(); ++i)
      {
        m_line = int(i + 1);
        if (auto failure = AssembleLine(lines[i]))
          return {std::nullopt, Error{m_line, failure->message}};
      }
    }
    return {m_program, std::nullopt};
  }

private:
  std::optional<Failure> AssembleLine(std::string_view line)
  {
    line = Trim(line.substr(0, line.find(';')));
    const size_t colon = line.find(':');
    // Only name characters may stand before a label's colon. A space, quote or dollar sign there
    // means that the colon sets off the operands of an extension, and it stays with the
    // instruction.
    if (colon != std::string_view::npos && colon > 0 &&
        std::ranges::all_of(line.substr(0, colon), IsNameChar) && !line.starts_with('.'))
    {
      if (auto failure = Define(Upper(line.substr(0, colon)), m_address))
        return failure;
      line = Trim(line.substr(colon + 1));
    }
    if (line.empty())
      return std::nullopt;

    // The disassembler pads mnemonics to 12 columns, so a longer one runs into its operands.
    const size_t space = std::min(line.find_first_of(" \t$@#:"), line.size());
    const std::string_view head = line.substr(0, space);
    const std::string_view rest = Trim(line.substr(space));
    if (head.starts_with('.'))
      return Directive(Upper(head), rest);
    return Instruction(head, rest);
  }

  std::optional<Failure> Define(const std::string& name, u32 value)
  {
    // The second pass meets each definition again, so a duplicate can be told only in the first.
    // Storing the value again replaces one that was worked out while a later name still counted as
    // 0.
    if (m_pass == 0 && m_symbols.contains(name))
      return Failure{fmt::format("{} is defined twice", name)};
    m_symbols[name] = value;
    return std::nullopt;
  }

  std::optional<Failure> Directive(const std::string& name, std::string_view operands)
  {
    const std::vector<std::string_view> parts = Split(operands, ',');
    if (name == ".ORG")
    {
      if (parts.size() != 1)
        return Failure{".org takes one address"};
      const auto address = Value(parts[0]);
      if (!address)
        return Failure{address.error().message};
      // Once anything has been placed, .org pads with zeros up to the new address. With a base of
      // 0x10 and four words, the address is 0x14; .org 0x20 grows the list to 16 words, 12 of them
      // zeros. Before that it just sets the base.
      if (m_started && *address < m_address)
        return Failure{".org cannot go back"};
      if (!m_started)
        m_program.base = u16(*address);
      else
        m_program.words.resize(*address - m_program.base, 0);
      m_address = *address;
      m_started = true;
      return std::nullopt;
    }
    if (name == ".EQU")
    {
      if (parts.size() != 2)
        return Failure{".equ takes a name and a value"};
      const auto value = Value(parts[1]);
      if (!value)
        return Failure{value.error().message};
      return Define(Upper(parts[0]), *value);
    }
    if (name == ".WORD")
    {
      for (const std::string_view part : parts)
      {
        const auto value = Value(part);
        if (!value)
          return Failure{value.error().message};
        // Keeps the low 16 bits, so -1 becomes 0xFFFF.
        Emit(u16(*value));
      }
      return std::nullopt;
    }
    return Failure{fmt::format("unknown directive {}", name)};
  }

  // Addresses count words, not bytes, so each word moves the address on by one.
  void Emit(u16 word)
  {
    m_started = true;
    m_program.words.push_back(word);
    ++m_address;
  }

  // Adds up terms joined by plus and minus, from left to right. A negative sum wraps to 32 bits:
  // "4-6" gives 0xFFFFFFFE, which Operand recognizes as -2. A doubled sign as in "1+-2" leaves an
  // empty term, which is an error.
  std::expected<u32, Failure> Value(std::string_view text) const
  {
    text = Trim(text);
    if (text.empty())
      return std::unexpected(Failure{"a value is missing"});
    s64 total = 0;
    int sign = 1;
    size_t i = 0;
    if (text[0] == '-' || text[0] == '+')
    {
      sign = text[0] == '-' ? -1 : 1;
      i = 1;
    }
    while (true)
    {
      size_t end = i;
      while (end < text.size() && text[end] != '+' && text[end] != '-')
        ++end;
      const auto term = Term(Trim(text.substr(i, end - i)));
      if (!term)
        return std::unexpected(term.error());
      total += sign * s64(*term);
      if (end >= text.size())
        break;
      sign = text[end] == '-' ? -1 : 1;
      i = end + 1;
    }
    return u32(total);
  }

  std::expected<u32, Failure> Term(std::string_view text) const
  {
    if (text.empty())
      return std::unexpected(Failure{"a value is missing"});
    if (std::isdigit(static_cast<unsigned char>(text[0])))
    {
      int base = 10;
      if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
      {
        // std::from_chars does not accept the prefix, so it is taken off first. A bare "0x" is too
        // short for this branch and fails as a decimal number with a letter left over.
        base = 16;
        text.remove_prefix(2);
      }
      u32 value = 0;
      const auto [end, error] =
          std::from_chars(text.data(), text.data() + text.size(), value, base);
      // The whole text must be used up, so "12ab" is refused, as is a number beyond 32 bits.
      if (error != std::errc() || end != text.data() + text.size())
        return std::unexpected(Failure{fmt::format("bad number {}", text)});
      return value;
    }
    const std::string name = Upper(text);
    // The program's own names come first and hide a hardware register of the same name.
    if (const auto symbol = m_symbols.find(name); symbol != m_symbols.end())
      return symbol->second;
    if (const int hw = DSP::HwRegisterByName(name); hw >= 0)
      return u32(hw);
    // A label further down is not known yet. Any value will do for the layout, as the size of an
    // instruction comes from its table row and not from its operands.
    if (m_pass == 0)
      return 0;
    return std::unexpected(Failure{fmt::format("unknown name {}", text)});
  }

  // Takes a register by name or, failing that, by its decimal number below REGISTER_NAME_COUNT.
  static std::expected<int, Failure> RegisterOperand(std::string_view text)
  {
    if (!text.starts_with('$'))
      return std::unexpected(Failure{fmt::format("{} is not a register", text)});
    text.remove_prefix(1);
    int number = DSP::RegisterByName(text);
    if (number < 0)
    {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size() || number < 0 ||
          number >= DSP::REGISTER_NAME_COUNT)
      {
        return std::unexpected(Failure{fmt::format("unknown register {}", text)});
      }
    }
    return number;
  }

  // The field of one operand, placed in its word.
  std::expected<u16, Failure> Operand(const DSPOpcodeParam& param, std::string_view text) const
  {
    if (param.IsRegister())
    {
      const auto number = RegisterOperand(text);
      if (!number)
        return std::unexpected(number.error());
      // The tables map a field to a register, so the way back is a search through the field's
      // values. The second test passes over values that do not survive being placed under the mask
      // and read back.
      for (u16 field = 0; field <= param.Field(param.mask); ++field)
      {
        if (param.RegisterNumber(field) == *number && param.Field(param.Encode(field)) == field)
          return param.Encode(field);
      }
      return std::unexpected(Failure{fmt::format("{} cannot be used here", text)});
    }

    u32 value = 0;
    switch (param.kind)
    {
    case DSP::OPERAND_ADDRESS_REGISTER:
    {
      if (!text.starts_with('@'))
        return std::unexpected(Failure{fmt::format("{} is not @$ARn", text)});
      const auto number = RegisterOperand(text.substr(1));
      if (!number || *number > 3)
        return std::unexpected(Failure{fmt::format("{} is not @$ARn", text)});
      value = u32(*number);
      break;
    }
    case DSP::OPERAND_IMMEDIATE:
    {
      if (!text.starts_with('#'))
        return std::unexpected(Failure{fmt::format("{} is not an immediate", text)});
      const auto parsed = Value(text.substr(1));
      if (!parsed)
        return std::unexpected(parsed.error());
      value = *parsed;
      break;
    }
    case DSP::OPERAND_DATA_ADDRESS:
    {
      if (!text.starts_with('@'))
        return std::unexpected(Failure{fmt::format("{} is not a data address", text)});
      const auto parsed = Value(text.substr(1));
      if (!parsed)
        return std::unexpected(parsed.error());
      value = *parsed;
      // Short addresses reach 0x0000-0x00FF and, sign-extended, the hardware registers.
      if (param.mask == 0x00FF && m_pass == 1 && (value & 0xFFFF) > 0xFF &&
          (value & 0xFFFF) < 0xFF00)
      {
        return std::unexpected(Failure{fmt::format("{} is out of reach", text)});
      }
      break;
    }
    default:
    {
      const auto parsed = Value(text);
      if (!parsed)
        return std::unexpected(parsed.error());
      value = *parsed;
      break;
    }
    }

    // Negative values fit where their sign extension from the field's width gives them back.
    const u32 width_mask = param.Field(param.mask);
    // For a field of eight bits, width_mask is 0xFF and the lower bound for negatives is
    // 0xFFFFFF80, so -128 to 255 fit and -129 does not.
    const bool fits = value <= width_mask || value >= ~(width_mask >> 1) ||
                      param.kind == DSP::OPERAND_DATA_ADDRESS;
    // While later labels count as 0, a difference such as "end-start" may come out negative, so
    // the check waits for the second pass.
    if (!fits && m_pass == 1)
      return std::unexpected(Failure{fmt::format("{} does not fit", text)});
    return param.Encode(u16(value & width_mask));
  }

  std::optional<Failure> EncodeOperands(const DSPOpcodeInfo& row,
                                        const std::vector<std::string_view>& operands,
                                        std::array<u16, 2>& words) const
  {
    if (operands.size() != row.param_count)
    {
      return Failure{
          fmt::format("{} takes {} operands, not {}", row.name, row.param_count, operands.size())};
    }
    for (size_t i = 0; i < operands.size(); ++i)
    {
      const DSPOpcodeParam& param = row.params[i];
      const auto field = Operand(param, operands[i]);
      if (!field)
        return field.error();
      // The words already hold the opcode, and each field is merged into the word that its
      // parameter names.
      words[param.word_index] |= *field;
    }
    return std::nullopt;
  }

  std::optional<Failure> Instruction(std::string_view mnemonic, std::string_view operands)
  {
    std::string_view main_name = mnemonic;
    std::string_view ext_name;
    if (const size_t separator = mnemonic.find('\''); separator != std::string_view::npos)
    {
      main_name = mnemonic.substr(0, separator);
      ext_name = mnemonic.substr(separator + 1);
    }
    const DSPOpcodeInfo* row = DSP::FindOpcodeByName(main_name);
    if (!row)
      return Failure{fmt::format("unknown instruction {}", main_name)};
    const DSPOpcodeInfo* ext = nullptr;
    if (!ext_name.empty())
    {
      ext = DSP::FindExtOpcodeByName(ext_name);
      if (!ext)
        return Failure{fmt::format("unknown extension {}", ext_name)};
      if (!row->has_extension)
        return Failure{fmt::format("{} takes no extension", row->name)};
    }

    std::string_view main_operands = operands;
    std::string_view ext_operands;
    if (const size_t colon = operands.find(':'); colon != std::string_view::npos)
    {
      if (!ext)
        return Failure{"operands of an extension without one"};
      main_operands = Trim(operands.substr(0, colon));
      ext_operands = Trim(operands.substr(colon + 1));
    }

    std::array<u16, 2> words{row->opcode, 0};
    if (auto failure = EncodeOperands(*row, Split(main_operands, ','), words))
      return failure;
    if (ext)
    {
      // The extension is encoded apart from the main instruction, so that its bits can be checked
      // before they are merged.
      std::array<u16, 2> ext_words{ext->opcode, 0};
      if (auto failure = EncodeOperands(*ext, Split(ext_operands, ','), ext_words))
        return failure;
      // Beside a main instruction of 0x3000-0x3FFF the extension has seven bits; its eighth may
      // only repeat the main instruction's.
      const u16 reach = (row->opcode >> 12) == 3 ? 0x7F : 0xFF;
      // An extension bit of 0x80 passes if the main word has that bit set too, and fails if it is
      // clear.
      if (ext_words[0] & ~reach & ~words[0])
        return Failure{fmt::format("{} does not fit beside {}", ext->name, row->name)};
      words[0] |= ext_words[0] & reach;
    }

    // Operand bits can turn a word into one that the tables read as a different row. Decoding the
    // finished word must lead back to the same rows, and that can be judged only once the operands
    // have their final values.
    if (m_pass == 1 && row->opcode_mask != 0)
    {
      const DSPOpcodeInfo* decoded = DSP::FindOpcodeInfo(words[0]);
      const DSPOpcodeInfo* decoded_ext =
          ext ? DSP::FindExtOpcodeInfo(DSP::ExtensionBits(words[0])) : nullptr;
      if (decoded != row || decoded_ext != ext)
        return Failure{fmt::format("{} encodes as another instruction", mnemonic)};
    }
    for (u8 i = 0; i < row->size; ++i)
      Emit(words[i]);
    return std::nullopt;
  }

  int m_pass = 0;
  int m_line = 0;
  bool m_started = false;
  u32 m_address = 0;
  Program m_program;
  // Keyed by upper-case names, which makes labels and .equ names independent of case.
  std::map<std::string, u32> m_symbols;
};
}  // namespace

Result Assemble(std::string_view source)
{
  return Assembler().Run(source);
}
}  // namespace DSPAssembler
