/*
 * Turns buffers, files and folder trees into compressed records inside a network packet, and back.
 * A record is its 64-bit unpacked size followed by LZO blocks, each a 32-bit compressed length and
 * its bytes, with a zero length as the end mark; a size of zero has neither blocks nor end mark.
 * Folder records nest these behind names and folder flags, so both directions must agree on field
 * order, piece size and limits. A failure leaves the packet partly written or partly read, and the
 * caller has to give it up.
 */
#include "Core/NetPlay/NetPlayCommon.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <lzo/lzo1x.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Host/FileSystem.h"
#include "Common/IOFile.h"

namespace NetPlay
{
namespace
{
constexpr size_t COMPRESS_WORK_MEMORY = LZO1X_1_MEM_COMPRESS;

bool InitializeCompressor()
{
  // The static runs lzo_init once, on first use, and later calls return the stored result.
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

// Appends one piece as a block: its compressed length, then the compressed bytes.
bool WriteBlock(std::span<const u8> piece, std::vector<u8>& output, std::vector<u8>& work,
                sf::Packet& message)
{
  // lzo1x_1_compress overwrites length and does not check the room in output, so PACKED_BLOCK_MAX
  // must cover a full piece of incompressible data, which grows slightly.
  lzo_uint length = output.size();
  if (!InitializeCompressor() ||
      lzo1x_1_compress(piece.data(), piece.size(), output.data(), &length, work.data()) != LZO_E_OK)
  {
    ALERT_WARNING("Internal LZO Error - compression failed");
    return false;
  }
  message << u32(length);
  message.append(output.data(), length);
  return true;
}

bool ReadBytes(sf::Packet& message, std::span<u8> bytes)
{
  for (u8& byte : bytes)
    message >> byte;
  return bool(message);
}

// Unpacks the blocks that follow a size of `total`, handing each decompressed piece on. A stream
// that ends early, overruns its size or stops short of it is refused as damaged.
template <typename Sink>
bool ReadBlocks(sf::Packet& message, u64 total, Sink&& sink)
{
  std::vector<u8> input(PACKED_BLOCK_MAX);
  std::vector<u8> output(PACKED_PIECE_SIZE);
  u64 produced = 0;
  while (true)
  {
    u32 length = 0;
    message >> length;
    if (!message)
      break;
    // A zero length is the end mark, accepted only when exactly the promised number of bytes has
    // come out.
    if (length == 0)
    {
      if (produced == total)
        return true;
      break;
    }
    // Checked before the bytes are read, because input holds no more than PACKED_BLOCK_MAX.
    if (length > PACKED_BLOCK_MAX)
    {
      ALERT_WARNING("LZO error - input is too large");
      return false;
    }
    if (!ReadBytes(message, std::span(input).first(length)))
      break;
    // Limits the block to what is still owed: after 60 of 100 bytes it may produce 40 at most, and
    // the decompressor fails rather than write more. At 100 of 100 the limit is 0, so a further
    // block is refused.
    lzo_uint size = lzo_uint(std::min<u64>(output.size(), total - produced));
    if (size == 0 ||
        lzo1x_decompress_safe(input.data(), length, output.data(), &size, nullptr) != LZO_E_OK)
    {
      break;
    }
    // The sink reports its own error, so this return skips the general alert below.
    if (!sink(std::span<const u8>(output).first(size)))
      return false;
    produced += size;
  }
  ALERT_WARNING("Internal LZO Error - decompression failed");
  return false;
}

// Creates the file, also when it is empty.
bool WriteUnpackedFile(sf::Packet& message, u64 total, const std::string& path)
{
  File::IOFile file(path, "wb");
  if (!file)
  {
    ALERT_WARNING("Failed to open file \"{0}\". Verify your write permissions.", path);
    return false;
  }
  // An empty file has no end mark in the packet, so ReadBlocks must not be called for it; it would
  // take the next field for a block length.
  return total == 0 || ReadBlocks(message, total, [&](std::span<const u8> piece) {
           if (file.WriteBytes(piece.data(), piece.size()))
             return true;
           ALERT_WARNING("Error writing file: {0}", path);
           return false;
         });
}

// Writes the number of children, then for each its name, its folder flag and either a nested
// folder record or a file record. UnpackFolderRecord reads the same sequence.
bool PackFolderRecord(const File::DirectoryTreeEntry& folder, sf::Packet& message)
{
  message << sf::Uint64(folder.children.size());
  for (const File::DirectoryTreeEntry& child : folder.children)
  {
    message << child.virtual_name << child.is_directory;
    if (child.is_directory ? !PackFolderRecord(child, message)
                           : !PackFile(child.physical_name, message))
    {
      return false;
    }
  }
  return true;
}

bool UnpackFolderRecord(sf::Packet& message, const std::string& path, u32 depth)
{
  // The depth limit bounds the recursion, which the packet's contents would otherwise control. The
  // top folder has depth 0.
  if (depth > PACKED_FOLDER_DEPTH_MAX || !File::CreateFullPath(path + '/'))
    return false;
  sf::Uint64 count = 0;
  message >> count;
  if (!message)
    return false;
  for (u64 i = 0; i < count; ++i)
  {
    std::string name;
    bool is_folder = false;
    message >> name >> is_folder;
    // Checked at every level, so each name adds just one step below its parent folder.
    if (!message || !IsSafeEntryName(name))
      return false;
    const std::string entry = fmt::format("{}/{}", path, name);
    if (is_folder)
    {
      if (!UnpackFolderRecord(message, entry, depth + 1))
        return false;
      continue;
    }
    // A folder's empty file is part of the tree, though a file on its own would not be made.
    sf::Uint64 total = 0;
    message >> total;
    if (!message || !WriteUnpackedFile(message, total, entry))
      return false;
  }
  return true;
}
}  // namespace

bool PackBuffer(const std::vector<u8>& bytes, sf::Packet& message)
{
  message << sf::Uint64(bytes.size());
  if (bytes.empty())
    return true;
  std::vector<u8> output(PACKED_BLOCK_MAX);
  std::vector<u8> work(COMPRESS_WORK_MEMORY);
  // The last piece is whatever remains: one byte more than PACKED_PIECE_SIZE gives a full block
  // and a block for a single byte.
  for (size_t offset = 0; offset < bytes.size(); offset += PACKED_PIECE_SIZE)
  {
    const size_t size = std::min<size_t>(PACKED_PIECE_SIZE, bytes.size() - offset);
    if (!WriteBlock(std::span(bytes).subspan(offset, size), output, work, message))
      return false;
  }
  message << u32(0);
  return true;
}

bool PackFile(const std::string& path, sf::Packet& message)
{
  File::IOFile file(path, "rb");
  if (!file)
  {
    ALERT_WARNING("Failed to open file \"{0}\".", path);
    return false;
  }
  // The size is sent before the contents are read, so a file that shrinks in the meantime fails in
  // ReadBytes below instead of yielding a short record.
  const u64 total = file.GetSize();
  message << sf::Uint64(total);
  if (total == 0)
    return true;

  std::vector<u8> piece(PACKED_PIECE_SIZE);
  std::vector<u8> output(PACKED_BLOCK_MAX);
  std::vector<u8> work(COMPRESS_WORK_MEMORY);
  for (u64 offset = 0; offset < total; offset += PACKED_PIECE_SIZE)
  {
    const size_t size = size_t(std::min<u64>(PACKED_PIECE_SIZE, total - offset));
    if (!file.ReadBytes(piece.data(), size))
    {
      ALERT_WARNING("Error reading file: {0}", path);
      return false;
    }
    if (!WriteBlock(std::span(piece).first(size), output, work, message))
      return false;
  }
  message << u32(0);
  return true;
}

bool PackFolder(const std::string& path, sf::Packet& message)
{
  if (!File::IsDirectory(path))
  {
    // A missing folder is not an error: the false flag is the whole record, and UnpackToFolder
    // then succeeds without creating anything.
    message << false;
    return true;
  }
  message << true;
  return PackFolderRecord(File::ScanDirectoryTree(path, true), message);
}

std::optional<std::vector<u8>> UnpackToBuffer(sf::Packet& message)
{
  sf::Uint64 total = 0;
  message >> total;
  if (!message)
  {
    ALERT_WARNING("Internal LZO Error - decompression failed");
    return std::nullopt;
  }
  // The size comes from the packet and is checked before reserve, so it cannot demand more memory
  // than the limit.
  if (total > UNPACKED_BUFFER_MAX)
  {
    ALERT_WARNING("LZO error - input is too large");
    return std::nullopt;
  }
  std::vector<u8> bytes;
  if (total == 0)
    return bytes;
  bytes.reserve(size_t(total));
  if (!ReadBlocks(message, total, [&](std::span<const u8> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
      }))
  {
    return std::nullopt;
  }
  return bytes;
}

// Size zero succeeds without touching the path, so a caller that must not keep an older file has
// to delete it first.
bool UnpackToFile(sf::Packet& message, const std::string& path)
{
  sf::Uint64 total = 0;
  message >> total;
  if (!message)
  {
    ALERT_WARNING("Internal LZO Error - decompression failed");
    return false;
  }
  return total == 0 || WriteUnpackedFile(message, total, path);
}

bool UnpackToFolder(sf::Packet& message, const std::string& path)
{
  bool exists = false;
  message >> exists;
  if (!message)
    return false;
  return !exists || UnpackFolderRecord(message, path, 0);
}

bool IsSafeEntryName(std::string_view name)
{
  // Also true for an empty name, where the search finds nothing, so "", "." and ".." are all
  // refused while ".a" passes.
  const bool only_dots = name.find_first_not_of('.') == std::string_view::npos;
  // The length of 3 includes the NUL character, which would otherwise end the search set after the
  // two slashes.
  return !only_dots && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         !File::Host::IsReservedName(name);
}
}  // namespace NetPlay
