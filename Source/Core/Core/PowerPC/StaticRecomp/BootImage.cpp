/*
 * Answers whether guest memory still matches the boot executable wherever that holds code. The
 * image is kept in one static buffer, which has to be set before the first query; without it every
 * query is false.
 */
#include "Core/PowerPC/StaticRecomp/BootImage.h"

#include <algorithm>
#include <cstring>

#include "DiscIO/DOLHeader.h"

namespace
{
std::vector<u8> s_boot_image;

// Empty unless one section holds the whole range.
std::span<const u8> FindInImage(u32 address, size_t length)
{
  DiscIO::DOLHeader header;
  if (s_boot_image.size() < sizeof(header))
    return {};
  std::memcpy(&header, s_boot_image.data(), sizeof(header));

  for (size_t i = 0; i < DiscIO::DOLHeader::SECTIONS; ++i)
  {
    // The last test also keeps the subtraction below from wrapping.
    if (header.offsets[i] == 0 || header.addresses[i] == 0 || address < header.addresses[i])
      continue;
    const u64 start = address - header.addresses[i];
    const u64 offset = header.offsets[i] + start;
    // The range must fit the section and also the file, which may be shorter than its header
    // claims.
    if (start + length <= header.sizes[i] && offset + length <= s_boot_image.size())
      return std::span(s_boot_image).subspan(offset, length);
  }
  return {};
}
}  // namespace

void SetStaticRecompBootImage(std::vector<u8> dol)
{
  s_boot_image = std::move(dol);
}

// A zero byte alone proves nothing: it may be part of an instruction's immediate.
bool DiffersFromBootImageInDataOnly(u32 address, std::span<const u8> bytes)
{
  const std::span<const u8> original = FindInImage(address, bytes.size());
  for (size_t i = 0; i < original.size(); ++i)
  {
    if (bytes[i] == original[i])
      continue;
    // Words are aligned by guest address: at 0x80003102, byte 3 belongs to the word at index 2.
    // For byte 1 the subtraction wraps, which `word > i` catches. A word cut off at either end
    // counts as code.
    const size_t word = i - (address + i) % sizeof(u32);
    if (word > i || word + sizeof(u32) > original.size() ||
        Common::ReadBigEndian<u32>(&original[word]) != 0)
    {
      return false;
    }
  }
  return !original.empty();
}
