// Decodes one stored group, or one compressed table, of a WIA or RVZ file. It reads and
// decompresses only as far as it has been asked to, and goes on from there at the next read.

#pragma once

#include <optional>
#include <vector>

#include "Common/DirectIOFile.h"
#include "DiscIO/WIA/Decompressor.h"

namespace DiscIO::WIA
{
class Chunk
{
public:
  // Sizes come from the file. Nothing larger is allocated.
  static constexpr u64 MAX_DECODED_SIZE = 1 << 30;

  struct Description
  {
    bool operator==(const Description&) const = default;

    u64 file_offset;
    u64 stored_size;
    u64 decoded_size;
    WIARVZCompressionType type;
    // The lists of hash exceptions that come before a Wii partition's data.
    u32 exception_lists = 0;
    u32 packed_size = 0;
    // The group's position in its region, on which its junk depends.
    u64 data_offset = 0;
  };

  explicit Chunk(const DirectIOFile& file) : m_file(file), m_file_size(file.GetSize()) {}

  // Keeps its progress when it is decoding the same chunk already.
  bool Select(const Description& description, std::span<const u8> compressor_data);

  // The offset counts from the end of the exception lists. A failure deselects the chunk.
  bool Read(u64 offset, u64 length, u8* out);

  // Appends one list, moving its entries by `additional_offset`. Valid after a successful Read.
  void GetHashExceptions(std::vector<HashException>& exceptions, u64 list_index,
                         u16 additional_offset) const;

private:
  bool HasCompressedLists() const { return m_description->type > WIARVZCompressionType::PURGE; }
  size_t DataStart() const { return HasCompressedLists() ? m_list_bytes : 0; }
  u64 BytesAvailable() const { return m_lists_left != 0 ? 0 : m_out.bytes_written - DataStart(); }

  bool DecodeMore(u64 wanted_end);
  bool FetchInput(u64 wanted_end);
  bool Decompress();
  bool HandleExceptions(std::span<const u8> arrived, size_t capacity, bool padded);
  bool IsConsistent() const;

  const DirectIOFile& m_file;
  u64 m_file_size;
  std::optional<Description> m_description;
  std::unique_ptr<Decompressor> m_decompressor;
  bool m_unpacking = false;

  // The storage is reused from chunk to chunk.
  std::vector<u8> m_in_storage;
  std::vector<u8> m_out_storage;
  DecompressionBuffer m_in;
  DecompressionBuffer m_out;
  size_t m_consumed = 0;

  // The lists lie at the start of the output when they are compressed, and else of the input.
  u32 m_lists_left = 0;
  size_t m_list_bytes = 0;
  size_t m_list_allowance = 0;
};
}  // namespace DiscIO::WIA
