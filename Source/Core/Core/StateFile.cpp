/*
 * Wraps a state stream in a file made of a fixed header and one LZ4 block, and unwraps it again.
 * Unpacking goes from the cheapest and most general test to the most specific, so that the player
 * gets the fitting message, and decompresses only once the header has passed them all. Both
 * directions share the Header layout, ChecksumOf and ToField, so a change to one of these changes
 * the format.
 */
#include "Core/StateFile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <lz4.h>

#include "Common/Hash.h"

namespace State
{
namespace
{
constexpr std::array<char, 8> MAGIC = {'B', 'V', 'S', 'T', 'A', 'T', 'E', '\x1A'};
// No LZ4 block grows by more when it is unpacked.
constexpr u64 MAX_COMPRESSION_RATIO = 255;

using GameID = std::array<char, 40>;

// Copied to and from the file byte for byte, so the order and sizes of the fields matter; 8 + 4 *
// 4 + 40 = 64 leaves no padding.
struct Header
{
  std::array<char, 8> magic = MAGIC;
  u32 version = STATE_VERSION;
  // The CRC-32 of all that follows this field.
  u32 checksum = 0;
  u32 stream_size = 0;
  u32 packed_size = 0;
  GameID game_id{};
};
static_assert(sizeof(Header) == 64);

// Cuts an id after 40 bytes and pads a shorter one with zeros. A full field has no terminator,
// which FromField allows for.
GameID ToField(std::string_view game_id)
{
  GameID field{};
  game_id.copy(field.data(), field.size());
  return field;
}

std::string_view FromField(const GameID& field)
{
  return {field.begin(), std::ranges::find(field, '\0')};
}

u32 ChecksumOf(std::span<const u8> file)
{
  return ComputeCRC32(file.subspan(offsetof(Header, stream_size)));
}
}  // namespace

std::vector<u8> PackStateFile(std::span<const u8> stream, std::string_view game_id)
{
  // The caller takes an empty result as failure. The limit also keeps the casts to int below in
  // range.
  if (stream.size() > LZ4_MAX_INPUT_SIZE)
    return {};

  const int capacity = LZ4_compressBound(int(stream.size()));
  std::vector<u8> file(sizeof(Header) + capacity);
  const int packed_size = LZ4_compress_default(reinterpret_cast<const char*>(stream.data()),
                                               reinterpret_cast<char*>(&file[sizeof(Header)]),
                                               int(stream.size()), capacity);
  file.resize(sizeof(Header) + packed_size);

  Header header{.stream_size = u32(stream.size()),
                .packed_size = u32(packed_size),
                .game_id = ToField(game_id)};
  // The checksum covers the header from stream_size on, so those fields must be in the buffer
  // before it is computed. The second copy adds the checksum itself, which lies outside that
  // range.
  std::memcpy(file.data(), &header, sizeof(header));
  header.checksum = ChecksumOf(file);
  std::memcpy(file.data(), &header, sizeof(header));
  return file;
}

std::expected<std::vector<u8>, std::string> UnpackStateFile(std::span<const u8> file,
                                                            std::string_view game_id)
{
  const auto damaged = std::unexpected<std::string>(DAMAGED_STATE);

  if (file.size() < MAGIC.size() || std::memcmp(file.data(), MAGIC.data(), MAGIC.size()) != 0)
    return std::unexpected("The file is not a save state.");
  if (file.size() < sizeof(Header))
    return damaged;

  Header header;
  std::memcpy(&header, file.data(), sizeof(header));
  // Comes before the checksum, so that a file of another format is not reported as damaged.
  if (header.version != STATE_VERSION)
  {
    return std::unexpected(fmt::format(
        "The save state was made by {} version of the program (format {}, not {}).",
        header.version < STATE_VERSION ? "an older" : "a newer", header.version, STATE_VERSION));
  }

  const std::span<const u8> packed = file.subspan(sizeof(Header));
  // The last condition bounds the allocation below: 1000 packed bytes can claim a stream of at
  // most 255,000.
  if (header.packed_size != packed.size() || header.checksum != ChecksumOf(file) ||
      header.stream_size > std::min<u64>(LZ4_MAX_INPUT_SIZE, packed.size() * MAX_COMPRESSION_RATIO))
  {
    return damaged;
  }
  if (header.game_id != ToField(game_id))
  {
    return std::unexpected(
        fmt::format("The save state belongs to another game ({}).", FromField(header.game_id)));
  }

  std::vector<u8> stream(header.stream_size);
  const int unpacked_size = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                                reinterpret_cast<char*>(stream.data()),
                                                int(packed.size()), int(stream.size()));
  // LZ4 answers a negative number for a malformed block and a smaller count for a short one; both
  // differ from the promised size.
  if (unpacked_size != int(stream.size()))
    return damaged;
  return stream;
}
}  // namespace State
