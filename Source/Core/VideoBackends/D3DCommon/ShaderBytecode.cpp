#include "VideoBackends/D3DCommon/ShaderBytecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include <mbedtls/md5.h>

#include "Common/Register.h"

namespace D3DCommon
{
namespace
{
// The container: "DXBC", the checksum, a version, the size of the whole, the number of chunks and
// their offsets. Each chunk is a tag and a size before its bytes.
constexpr size_t CHECKSUM_OFFSET = 4;
constexpr size_t CHECKSUM_BYTES = 16;
constexpr size_t CHECKSUMMED_FROM = 20;
constexpr size_t TOTAL_SIZE_OFFSET = 24;
constexpr size_t CHUNK_COUNT_OFFSET = 28;
constexpr size_t CHUNK_OFFSETS = 32;
constexpr size_t CHUNK_HEADER_BYTES = 8;
constexpr std::array<u8, 4> MAGIC = {'D', 'X', 'B', 'C'};
// Of shader models 4 and 5; both begin with a version token and a length token.
constexpr std::array<std::array<u8, 4>, 2> PROGRAM_TAGS = {
    {{'S', 'H', 'D', 'R'}, {'S', 'H', 'E', 'X'}}};
constexpr size_t PROGRAM_HEADER_TOKENS = 2;
constexpr size_t PROGRAM_LENGTH_TOKEN = 1;

constexpr size_t BLOCK_BYTES = 64;
constexpr size_t BLOCK_LENGTH_OFFSET = 60;

u32 ReadWord(std::span<const u8> bytes, size_t offset)
{
  u32 word;
  std::memcpy(&word, bytes.data() + offset, sizeof(word));
  return word;
}

void WriteWord(std::span<u8> bytes, size_t offset, u32 word)
{
  std::memcpy(bytes.data() + offset, &word, sizeof(word));
}

enum class Opcode : u32
{
  CustomData = 53,
  Mov = 54,
};

struct OpcodeToken : Register32
{
  constexpr Opcode GetOpcode() const { return Opcode(Bits<0, 11>()); }
  // In tokens, the opcode's own included. A block of custom data gives it in the next token.
  constexpr u32 Length() const { return Bits<24, 7>(); }
  constexpr bool IsExtended() const { return Bit<31>(); }
};

enum class Components : u32
{
  None,
  One,
  Four,
  Any,
};

enum class Selection : u32
{
  Mask,
  Swizzle,
  Component,
};

enum class OperandType : u32
{
  Immediate32 = 4,
  Immediate64 = 5,
};

enum class IndexForm : u32
{
  Immediate32,
  Immediate64,
  Relative,
  Immediate32PlusRelative,
  Immediate64PlusRelative,
};

struct OperandToken : Register32
{
  constexpr Components GetComponents() const { return Components(Bits<0, 2>()); }
  constexpr Selection GetSelection() const { return Selection(Bits<2, 2>()); }
  constexpr u32 WriteMask() const { return Bits<4, 4>(); }
  // Two bits a place, x's lowest.
  constexpr u32 Swizzle() const { return Bits<4, 8>(); }
  constexpr void SetSwizzle(u32 swizzle) { SetBits<4, 8>(swizzle); }
  constexpr OperandType Type() const { return OperandType(Bits<12, 8>()); }
  constexpr u32 Dimensions() const { return Bits<20, 2>(); }
  constexpr IndexForm GetIndexForm(u32 dimension) const
  {
    return IndexForm(BitsAt(22 + dimension * 3, 3));
  }
  constexpr bool IsExtended() const { return Bit<31>(); }

  bool IsFourComponents(Selection selection) const
  {
    return GetComponents() == Components::Four && GetSelection() == selection;
  }
};

constexpr u32 IDENTITY_SWIZZLE = 0 | 1 << 2 | 2 << 4 | 3 << 6;
constexpr u32 ALL_COMPONENTS = 0xF;

// Each chain of extended tokens ends at the first whose top bit is clear.
std::optional<size_t> SkipExtensions(std::span<const u32> tokens, size_t at, bool extended)
{
  while (extended)
  {
    if (at >= tokens.size())
      return std::nullopt;
    extended = Register32{tokens[at++]}.Bit<31>();
  }
  return at;
}

// The tokens of the operand that begins `tokens`, its extensions, immediate values and indices
// included, or nothing when they run past the end.
std::optional<size_t> OperandLength(std::span<const u32> tokens)
{
  if (tokens.empty())
    return std::nullopt;
  const OperandToken operand = {tokens[0]};
  std::optional<size_t> at = SkipExtensions(tokens, 1, operand.IsExtended());
  if (!at)
    return std::nullopt;

  const size_t values = operand.GetComponents() == Components::Four  ? 4
                        : operand.GetComponents() == Components::One ? 1
                                                                     : 0;
  if (operand.Type() == OperandType::Immediate32)
    *at += values;
  else if (operand.Type() == OperandType::Immediate64)
    *at += values * 2;

  for (u32 dimension = 0; dimension < operand.Dimensions() && at; ++dimension)
  {
    const IndexForm form = operand.GetIndexForm(dimension);
    if (form == IndexForm::Immediate32 || form == IndexForm::Immediate32PlusRelative)
      *at += 1;
    else if (form == IndexForm::Immediate64 || form == IndexForm::Immediate64PlusRelative)
      *at += 2;
    else if (form != IndexForm::Relative)
      return std::nullopt;

    if (form == IndexForm::Relative || form == IndexForm::Immediate32PlusRelative ||
        form == IndexForm::Immediate64PlusRelative)
    {
      const std::optional<size_t> register_index =
          *at < tokens.size() ? OperandLength(tokens.subspan(*at)) : std::nullopt;
      at = register_index ? std::optional(*at + *register_index) : std::nullopt;
    }
  }
  if (!at || *at > tokens.size())
    return std::nullopt;
  return at;
}

// Every place of the swizzle outside the mask reads the first component inside it.
u32 SpelledOutSwizzle(u32 mask)
{
  const u32 first = u32(std::countr_zero(mask));
  u32 swizzle = 0;
  for (u32 place = 0; place < 4; ++place)
    swizzle |= ((mask >> place & 1) != 0 ? place : first) << (place * 2);
  return swizzle;
}

// A mov that writes some components from a source read in order: where its source's token lies, and
// the components that it writes.
struct PartialMove
{
  size_t source;
  u32 mask;
};

std::optional<PartialMove> FindPartialMove(std::span<const u32> instruction)
{
  const OpcodeToken opcode = {instruction[0]};
  const std::optional<size_t> destination = SkipExtensions(instruction, 1, opcode.IsExtended());
  if (opcode.GetOpcode() != Opcode::Mov || !destination || *destination >= instruction.size())
    return std::nullopt;
  const std::optional<size_t> length = OperandLength(instruction.subspan(*destination));
  if (!length || *destination + *length >= instruction.size())
    return std::nullopt;

  const OperandToken written = {instruction[*destination]};
  const size_t source = *destination + *length;
  const OperandToken read = {instruction[source]};
  const bool is_partial = written.IsFourComponents(Selection::Mask) && written.WriteMask() != 0 &&
                          written.WriteMask() != ALL_COMPONENTS;
  const bool reads_in_order =
      read.IsFourComponents(Selection::Swizzle) && read.Swizzle() == IDENTITY_SWIZZLE;
  if (!is_partial || !reads_in_order)
    return std::nullopt;
  return PartialMove{source, written.WriteMask()};
}

// The moves spelled out in the tokens of a program chunk, or nothing when the program's length does
// not fit its chunk or an instruction runs past it.
std::optional<u32> SpellOutProgram(std::span<u32> chunk)
{
  if (chunk[PROGRAM_LENGTH_TOKEN] < PROGRAM_HEADER_TOKENS ||
      chunk[PROGRAM_LENGTH_TOKEN] > chunk.size())
  {
    return std::nullopt;
  }
  const std::span<u32> tokens = chunk.first(chunk[PROGRAM_LENGTH_TOKEN]);
  u32 spelled_out = 0;
  for (size_t at = PROGRAM_HEADER_TOKENS; at < tokens.size();)
  {
    const OpcodeToken opcode = {tokens[at]};
    const bool is_custom = opcode.GetOpcode() == Opcode::CustomData;
    if (is_custom && at + 1 >= tokens.size())
      return std::nullopt;
    const size_t length = is_custom ? tokens[at + 1] : opcode.Length();
    if (length == 0 || length > tokens.size() - at)
      return std::nullopt;

    const std::span<u32> instruction = tokens.subspan(at, length);
    if (const std::optional<PartialMove> move = FindPartialMove(instruction))
    {
      OperandToken read = {instruction[move->source]};
      read.SetSwizzle(SpelledOutSwizzle(move->mask));
      instruction[move->source] = read.hex;
      ++spelled_out;
    }
    at += length;
  }
  return spelled_out;
}

// Where the program chunk's tokens lie in the container, if it has one within its bounds that holds
// at least the version and the length.
std::optional<std::span<const u8>> FindProgram(std::span<const u8> container)
{
  if (container.size() < CHUNK_OFFSETS || !std::ranges::equal(container.first(4), MAGIC) ||
      ReadWord(container, TOTAL_SIZE_OFFSET) != container.size())
  {
    return std::nullopt;
  }
  const u32 chunks = ReadWord(container, CHUNK_COUNT_OFFSET);
  if (chunks > (container.size() - CHUNK_OFFSETS) / sizeof(u32))
    return std::nullopt;
  for (u32 chunk = 0; chunk < chunks; ++chunk)
  {
    const size_t offset = ReadWord(container, CHUNK_OFFSETS + chunk * sizeof(u32));
    if (offset > container.size() - CHUNK_HEADER_BYTES)
      return std::nullopt;
    const size_t size = ReadWord(container, offset + 4);
    if (size > container.size() - offset - CHUNK_HEADER_BYTES || size % sizeof(u32) != 0)
      return std::nullopt;
    const std::span<const u8> tag = container.subspan(offset, 4);
    if (std::ranges::any_of(PROGRAM_TAGS,
                            [&](const auto& name) { return std::ranges::equal(tag, name); }))
    {
      if (size < PROGRAM_HEADER_TOKENS * sizeof(u32))
        return std::nullopt;
      return container.subspan(offset + CHUNK_HEADER_BYTES, size);
    }
  }
  return std::nullopt;
}
}  // namespace

std::array<u8, 16> ContainerChecksum(std::span<const u8> container)
{
  const std::span<const u8> data = container.subspan(std::min(container.size(), CHECKSUMMED_FROM));
  mbedtls_md5_context md5;
  mbedtls_md5_init(&md5);
  mbedtls_md5_starts_ret(&md5);
  const size_t whole_blocks = data.size() / BLOCK_BYTES * BLOCK_BYTES;
  for (size_t at = 0; at < whole_blocks; at += BLOCK_BYTES)
    mbedtls_internal_md5_process(&md5, data.data() + at);

  // MD5's rounds, but not its padding: the size in bits comes before the last bytes, and the last
  // word of the last block is a quarter of it with the lowest bit set.
  const std::span<const u8> tail = data.subspan(whole_blocks);
  const u32 bits = u32(data.size() * 8);
  std::array<u8, BLOCK_BYTES> block = {};
  if (tail.size() >= BLOCK_LENGTH_OFFSET - sizeof(u32))
  {
    std::ranges::copy(tail, block.begin());
    block[tail.size()] = 0x80;
    mbedtls_internal_md5_process(&md5, block.data());
    block = {};
  }
  else
  {
    std::ranges::copy(tail, block.begin() + sizeof(u32));
    block[sizeof(u32) + tail.size()] = 0x80;
  }
  WriteWord(block, 0, bits);
  WriteWord(block, BLOCK_LENGTH_OFFSET, bits >> 2 | 1);
  mbedtls_internal_md5_process(&md5, block.data());

  std::array<u8, 16> checksum;
  for (size_t word = 0; word < 4; ++word)
    WriteWord(checksum, word * sizeof(u32), md5.state[word]);
  mbedtls_md5_free(&md5);
  return checksum;
}

u32 SpellOutPartialMoves(std::vector<u8>& container)
{
  const std::optional<std::span<const u8>> program = FindProgram(container);
  if (!program)
    return 0;
  std::vector<u32> tokens(program->size() / sizeof(u32));
  std::memcpy(tokens.data(), program->data(), program->size());
  const std::optional<u32> spelled_out = SpellOutProgram(tokens);
  if (!spelled_out || *spelled_out == 0)
    return 0;
  // A container that the runtime would refuse is not made one that it takes.
  if (!std::ranges::equal(ContainerChecksum(container),
                          std::span(container).subspan(CHECKSUM_OFFSET, CHECKSUM_BYTES)))
  {
    return 0;
  }

  const size_t offset = size_t(program->data() - container.data());
  std::memcpy(container.data() + offset, tokens.data(), program->size());
  const std::array<u8, 16> checksum = ContainerChecksum(container);
  std::ranges::copy(checksum, container.begin() + CHECKSUM_OFFSET);
  return *spelled_out;
}
}  // namespace D3DCommon
