/*
 * Reads DDS and PNG files into texture levels. For a DDS file, ReadHeader checks the header and
 * works out the format, block size, layer count and size of the first level in a DDSLoadInfo, and
 * leaves the file at the data. ReadLevel then takes each level from the current position, so
 * levels must be read in the order they are stored: a layer's whole mip chain, then the next
 * layer. Uncompressed data is turned into RGBA8 as it is read, while compressed blocks are kept as
 * they are.
 */
#include "VideoCommon/Assets/CustomTextureData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Image.h"
#include "Common/Logging/Log.h"
#include "VideoCommon/BackendInfo.h"

namespace VideoCommon
{
namespace
{
constexpr u32 DDS_MAGIC = 0x20534444;
// The 4 magic bytes and the 124-byte header after them. Offsets passed to ReadU32 for this header
// count from the magic.
constexpr u32 HEADER_BYTES = 128;
constexpr u32 DX10_HEADER_BYTES = 20;

// Header flags.
constexpr u32 DDSD_REQUIRED = 0x1007;
constexpr u32 DDSD_PITCH = 0x8;
constexpr u32 DDSD_MIPMAPCOUNT = 0x20000;
constexpr u32 DDSD_LINEARSIZE = 0x80000;
constexpr u32 DDSD_DEPTH = 0x800000;
// Pixel format flags.
constexpr u32 DDPF_FOURCC = 0x4;
constexpr u32 DDPF_RGB = 0x40;
constexpr u32 DDPF_RGBA = 0x41;
// The second capability word.
constexpr u32 DDSCAPS2_CUBEMAP = 0x200;
// The cube map bit itself, 0x200, and the six face bits above it, 0x400 to 0x8000.
constexpr u32 DDSCAPS2_CUBEMAP_ALL_FACES = 0xFE00;

// The first character goes into the lowest byte, to match a code that ReadU32 takes from the file
// on a little-endian machine. The array of five holds the four characters and the closing null.
constexpr u32 FourCC(const char (&code)[5])
{
  return u32(u8(code[0])) | u32(u8(code[1])) << 8 | u32(u8(code[2])) << 16 | u32(u8(code[3])) << 24;
}

using Conversion = void (*)(CustomTextureData::Level& level);

// The defaults describe uncompressed texels: a block of 1 by 1 texel in 4 bytes.
// SetCompressedFormat changes them to blocks of 4 by 4.
struct DDSLoadInfo
{
  u32 block_size = 1;
  u32 bytes_per_block = 4;
  u32 width = 0;
  u32 height = 0;
  u32 mip_count = 0;
  u32 layer_count = 1;
  AbstractTextureFormat format = AbstractTextureFormat::RGBA8;
  u64 data_offset = 0;
  u64 first_level_size = 0;
  // In texels, not bytes, and larger than the width when rows are padded.
  u32 first_level_row_length = 0;
  Conversion conversion = nullptr;

  // Rounds up, as a partly covered block is stored whole: with blocks of 4, a width of 5 takes (5
  // + 3) / 4 = 2 blocks and a width of 1 takes 1.
  u32 BlocksWide(u32 level_width) const
  {
    return std::max<u32>((level_width + block_size - 1) / block_size, 1);
  }
  u32 BlocksHigh(u32 level_height) const
  {
    return std::max<u32>((level_height + block_size - 1) / block_size, 1);
  }
};

// Copies the bytes, so the offset needs no alignment. The range is not checked: the caller must
// have four bytes from the offset on.
u32 ReadU32(std::span<const u8> bytes, size_t offset)
{
  u32 value;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

// Counts the padding at the end of each row as well, and stops at the data's end should the
// dimensions ask for more than it holds.
u64 TexelsOf(const CustomTextureData::Level& level)
{
  return std::min<u64>(u64{level.height} * level.row_length, level.data.size() / 4);
}

void SwapRedAndBlue(CustomTextureData::Level& level)
{
  for (u64 i = 0; i < TexelsOf(level); ++i)
    std::swap(level.data[i * 4], level.data[i * 4 + 2]);
}

void SwapRedAndBlueWithoutAlpha(CustomTextureData::Level& level)
{
  for (u64 i = 0; i < TexelsOf(level); ++i)
  {
    std::swap(level.data[i * 4], level.data[i * 4 + 2]);
    level.data[i * 4 + 3] = 0xFF;
  }
}

void SetOpaque(CustomTextureData::Level& level)
{
  for (u64 i = 0; i < TexelsOf(level); ++i)
    level.data[i * 4 + 3] = 0xFF;
}

// Builds a new buffer, since three bytes per texel grow to four and cannot be widened in place.
// Texels that the data does not reach stay zero.
void ExpandBGR(CustomTextureData::Level& level)
{
  const u64 texels = std::min<u64>(u64{level.height} * level.row_length, level.data.size() / 3);
  std::vector<u8> rgba(u64{level.height} * level.row_length * 4);
  for (u64 i = 0; i < texels; ++i)
  {
    rgba[i * 4] = level.data[i * 3 + 2];
    rgba[i * 4 + 1] = level.data[i * 3 + 1];
    rgba[i * 4 + 2] = level.data[i * 3];
    rgba[i * 4 + 3] = 0xFF;
  }
  level.data = std::move(rgba);
}

struct UncompressedLayout
{
  u32 flags;
  u32 bit_count;
  std::array<u32, 4> masks;
  // Null when the bytes are already in RGBA order.
  Conversion conversion;
};

// Every result is RGBA8.
constexpr std::array UNCOMPRESSED_LAYOUTS = {
    //                 flags      bits  red       green   blue      alpha
    UncompressedLayout{DDPF_RGBA, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, SwapRedAndBlue},
    UncompressedLayout{DDPF_RGB, 32, {0xFF0000, 0xFF00, 0xFF, 0}, SwapRedAndBlueWithoutAlpha},
    UncompressedLayout{DDPF_RGB, 32, {0xFF, 0xFF00, 0xFF0000, 0}, SetOpaque},
    UncompressedLayout{DDPF_RGB, 24, {0xFF0000, 0xFF00, 0xFF, 0}, ExpandBGR},
    UncompressedLayout{DDPF_RGBA, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, nullptr},
};

// Leaves info untouched when the graphics back end lacks the format, so the caller refuses the
// file.
bool SetCompressedFormat(DDSLoadInfo& info, AbstractTextureFormat format)
{
  const bool supported = format == AbstractTextureFormat::BPTC
                             ? g_backend_info.bSupportsBPTCTextures
                             : g_backend_info.bSupportsS3TCTextures;
  if (!supported)
    return false;
  info.format = format;
  info.block_size = 4;
  // A DXT1 block packs 16 texels into 8 bytes; the other formats accepted here take 16 bytes.
  info.bytes_per_block = format == AbstractTextureFormat::DXT1 ? 8 : 16;
  return true;
}

std::optional<AbstractTextureFormat> FormatOfFourCC(u32 code)
{
  if (code == FourCC("DXT1"))
    return AbstractTextureFormat::DXT1;
  if (code == FourCC("DXT3"))
    return AbstractTextureFormat::DXT3;
  if (code == FourCC("DXT5"))
    return AbstractTextureFormat::DXT5;
  return std::nullopt;
}

// Any code but these four gives no format, and the file is then refused.
std::optional<AbstractTextureFormat> FormatOfDXGI(u32 format)
{
  switch (format)
  {
  case 71:
    return AbstractTextureFormat::DXT1;
  case 74:
    return AbstractTextureFormat::DXT3;
  case 77:
    return AbstractTextureFormat::DXT5;
  case 98:
    return AbstractTextureFormat::BPTC;
  default:
    return std::nullopt;
  }
}

// A cube map counts only with all six faces.
std::optional<u32> CountLayers(u32 caps2)
{
  if ((caps2 & DDSCAPS2_CUBEMAP) == 0)
    return 1;
  if ((caps2 & DDSCAPS2_CUBEMAP_ALL_FACES) != DDSCAPS2_CUBEMAP_ALL_FACES)
    return std::nullopt;
  return 6;
}

// One level, and one more for each halving until both sides are 1.
u32 FullChainLength(u32 width, u32 height)
{
  // 256 by 64 gives bit_width(256) = 9 levels, with widths from 256 down to 1.
  return u32(std::bit_width(std::max(width, height)));
}

// Expects the file to stand just past the 128 bytes already read, because a DX10 header is read
// from there.
bool ReadPixelFormat(File::IOFile& file, std::span<const u8> header, DDSLoadInfo& info)
{
  const u32 pixel_flags = ReadU32(header, 80);
  if (pixel_flags & DDPF_FOURCC)
  {
    const u32 code = ReadU32(header, 84);
    std::optional<AbstractTextureFormat> format;
    if (code == FourCC("DX10"))
    {
      std::array<u8, DX10_HEADER_BYTES> dx10;
      if (!file.ReadBytes(dx10.data(), dx10.size()))
        return false;
      // With a DX10 header the layer count is its own field, and the capability word is not
      // consulted.
      info.layer_count = ReadU32(dx10, 12);
      info.data_offset = HEADER_BYTES + DX10_HEADER_BYTES;
      format = FormatOfDXGI(ReadU32(dx10, 0));
    }
    else
    {
      const std::optional<u32> layers = CountLayers(ReadU32(header, 112));
      if (!layers)
        return false;
      info.layer_count = *layers;
      format = FormatOfFourCC(code);
    }
    return format && SetCompressedFormat(info, *format);
  }

  if (ReadU32(header, 76) != 32)
    return false;
  const u32 bit_count = ReadU32(header, 88);
  const std::array<u32, 4> masks = {ReadU32(header, 92), ReadU32(header, 96), ReadU32(header, 100),
                                    ReadU32(header, 104)};
  const auto layout = std::ranges::find_if(UNCOMPRESSED_LAYOUTS, [&](const auto& candidate) {
    // The flags must match as a whole, so a header with a further flag set finds no layout.
    return candidate.flags == pixel_flags && candidate.bit_count == bit_count &&
           candidate.masks == masks;
  });
  const std::optional<u32> layers = CountLayers(ReadU32(header, 112));
  if (layout == UNCOMPRESSED_LAYOUTS.end() || !layers)
    return false;
  info.layer_count = *layers;
  info.format = AbstractTextureFormat::RGBA8;
  // The size in the file, before conversion: 3 for 24-bit texels, though the level ends up with 4.
  info.bytes_per_block = bit_count / 8;
  info.conversion = layout->conversion;
  return true;
}

// Leaves the file where the data begins. Logs nothing: a header outside what is accepted is simply
// refused.
std::optional<DDSLoadInfo> ReadHeader(File::IOFile& file)
{
  std::array<u8, HEADER_BYTES> header;
  if (!file.ReadBytes(header.data(), header.size()) || ReadU32(header, 0) != DDS_MAGIC ||
      ReadU32(header, 4) < 124)
  {
    return std::nullopt;
  }
  const u32 flags = ReadU32(header, 8);
  DDSLoadInfo info;
  info.height = ReadU32(header, 12);
  info.width = ReadU32(header, 16);
  if ((flags & DDSD_REQUIRED) != DDSD_REQUIRED || (flags & DDSD_DEPTH) || info.width == 0 ||
      info.height == 0)
  {
    return std::nullopt;
  }

  info.mip_count = 1;
  if (flags & DDSD_MIPMAPCOUNT)
  {
    // A count of 0 stands for the full chain. The number is only an upper limit, as LoadDDS stops
    // a chain at the first level it cannot read.
    const u32 count = ReadU32(header, 28);
    info.mip_count = count != 0 ? count : FullChainLength(info.width, info.height);
  }

  info.data_offset = HEADER_BYTES;
  // Must come before the sizes below, which depend on the block size and bytes per block that it
  // sets.
  if (!ReadPixelFormat(file, header, info))
    return std::nullopt;

  const u64 blocks_wide = info.BlocksWide(info.width);
  const u64 blocks_high = info.BlocksHigh(info.height);
  // The pitch field is used only when both flags are set; otherwise rows are taken as tightly
  // packed.
  if ((flags & DDSD_PITCH) && (flags & DDSD_LINEARSIZE))
  {
    const u32 pitch = ReadU32(header, 20);
    if (pitch < info.bytes_per_block)
      return std::nullopt;
    // A DXT1 pitch of 512 bytes is 512 / 8 = 64 blocks, or 256 texels. At a height of 256, the
    // first level then takes 64 * 64 * 8 = 32768 bytes.
    const u64 row_length = u64{info.block_size} * std::max(pitch / info.bytes_per_block, 1u);
    // A row shorter than the image would leave texels of each row unread.
    if (row_length < info.width || row_length > UINT32_MAX)
      return std::nullopt;
    info.first_level_row_length = u32(row_length);
    info.first_level_size = blocks_high * (row_length / info.block_size) * info.bytes_per_block;
  }
  else
  {
    info.first_level_row_length = u32(blocks_wide * info.block_size);
    info.first_level_size = blocks_wide * blocks_high * info.bytes_per_block;
  }

  // Refuses a file that ends with its headers, and steps over any DX10 header to the data.
  if (info.data_offset >= file.GetSize() || !file.Seek(s64(info.data_offset)))
    return std::nullopt;
  return info;
}

// A compressed image of 6 by 8 texels is refused, as 6 is no multiple of 4. Uncompressed images
// pass at any size.
bool HasWholeBlocks(const DDSLoadInfo& info, const std::string& path)
{
  if (info.block_size <= 1 ||
      (info.width % info.block_size == 0 && info.height % info.block_size == 0))
  {
    return true;
  }
  LOG_ERROR(Video,
            "Invalid dimensions for DDS texture {}. For compressed textures of this format, the "
            "width/height of the first mip level must be a multiple of {}.",
            path, info.block_size);
  return false;
}

// A level longer than what is left of the file is a short read, found before anything is
// allocated for it.
bool ReadLevel(File::IOFile& file, const DDSLoadInfo& info, CustomTextureData::Level& level,
               u64 size)
{
  const u64 position = file.Tell();
  const u64 file_size = file.GetSize();
  // The position is compared first, so that the subtraction cannot wrap below zero.
  if (position > file_size || size > file_size - position)
    return false;
  level.data.resize(size);
  level.format = info.format;
  if (!file.ReadBytes(level.data.data(), level.data.size()))
    return false;
  // The conversions go by the level's height and row length, so callers set those before reading.
  if (info.conversion)
    info.conversion(level);
  return true;
}

// The level that the header describes: the image itself, at its own row length.
bool ReadFirstLevel(File::IOFile& file, const DDSLoadInfo& info, CustomTextureData::Level& level)
{
  level.width = info.width;
  level.height = info.height;
  level.row_length = info.first_level_row_length;
  return ReadLevel(file, info, level, info.first_level_size);
}
}  // namespace

// Appends to the slices without clearing them, and a failure leaves those already added.
bool CustomTextureData::LoadDDS(const std::string& path)
{
  File::IOFile file(path, "rb");
  if (!file)
    return false;
  const std::optional<DDSLoadInfo> info = ReadHeader(file);
  if (!info)
    return false;

  for (u32 layer = 0; layer < info->layer_count; ++layer)
  {
    ArraySlice& slice = slices.emplace_back();
    if (!HasWholeBlocks(*info, path))
      return false;
    if (!ReadFirstLevel(file, *info, slice.levels.emplace_back()))
      return false;

    u32 width = info->width, height = info->height;
    for (u32 mip = 1; mip < info->mip_count; ++mip)
    {
      // A side that reaches 1 stays there while the other goes on halving: 8 by 2, 4 by 1, 2 by 1,
      // 1 by 1.
      width = std::max(width / 2, 1u);
      height = std::max(height / 2, 1u);
      const u64 blocks_wide = info->BlocksWide(width);
      // A DXT1 level of 2 by 2 texels still takes one whole block, 8 bytes, and gets a row length
      // of 4.
      const u64 size = info->BlocksHigh(height) * info->bytes_per_block * blocks_wide;
      Level level = {
          .width = width, .height = height, .row_length = u32(blocks_wide * info->block_size)};
      // What could be read of the chain stays.
      if (!ReadLevel(file, *info, level, size))
        break;
      slice.levels.push_back(std::move(level));
    }
  }
  return true;
}

// Reads the first level of the file whatever mip_level says. The number only decides whether the
// whole-block rule applies: a smaller mip, such as 2 by 2, may rightly be no multiple of 4.
bool LoadDDSLevel(CustomTextureData::Level& level, const std::string& path, u32 mip_level)
{
  File::IOFile file(path, "rb");
  if (!file)
    return false;
  const std::optional<DDSLoadInfo> info = ReadHeader(file);
  if (!info)
    return false;
  if (mip_level == 0 && !HasWholeBlocks(*info, path))
    return false;
  return ReadFirstLevel(file, *info, level);
}

bool LoadPNGLevel(CustomTextureData::Level& level, const std::string& path)
{
  std::string bytes;
  if (!File::ReadFileToString(path, bytes))
    return false;
  std::vector<u8> pixels;
  u32 width = 0, height = 0;
  if (!LoadPNG({reinterpret_cast<const u8*>(bytes.data()), bytes.size()}, &pixels, &width,
               &height) ||
      pixels.empty())
  {
    return false;
  }
  // Replaced as a whole and only on success, so a PNG that cannot be read leaves the caller's
  // level as it was.
  level = {.data = std::move(pixels),
           .format = AbstractTextureFormat::RGBA8,
           .width = width,
           .height = height,
           .row_length = width};
  return true;
}
}  // namespace VideoCommon
