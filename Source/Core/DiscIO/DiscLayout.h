// Where things lie on a disc, and the queries that read a partition's layout from its header.
// Offsets count from the start of a GameCube disc or of a Wii partition's data.

#pragma once

#include <optional>

#include "Common/CommonTypes.h"

namespace DiscIO
{
class Volume;
struct Partition;

constexpr u32 WII_DISC_MAGIC = 0x5D1C9EA3;
constexpr u32 GAMECUBE_DISC_MAGIC = 0xC2339F3D;

// Wii discs store offsets in words.
constexpr u32 WII_OFFSET_SHIFT = 2;

namespace DiscHeader
{
constexpr u64 GAME_ID = 0x00;
constexpr u64 COUNTRY_LETTER = 0x03;
constexpr u64 MAKER_ID = 0x04;
constexpr u64 DISC_NUMBER = 0x06;
constexpr u64 REVISION = 0x07;
constexpr u64 WII_MAGIC = 0x18;
constexpr u64 GAMECUBE_MAGIC = 0x1C;
constexpr u64 INTERNAL_NAME = 0x20;
constexpr u64 INTERNAL_NAME_SIZE = 0x60;
constexpr u64 WII_NO_HASHES = 0x60;
constexpr u64 WII_NO_ENCRYPTION = 0x61;
constexpr u64 NKIT_MARKER = 0x200;
constexpr u64 DOL_OFFSET = 0x420;
constexpr u64 FST_OFFSET = 0x424;
constexpr u64 FST_SIZE = 0x428;
constexpr u64 FST_MAX_SIZE = 0x42C;
constexpr u64 SIZE = 0x440;

// The part that identifies a disc, up to the end of the magic words.
constexpr u64 ID_SIZE = 0x20;
}  // namespace DiscHeader

namespace BI2
{
constexpr u64 ADDRESS = 0x440;
constexpr u64 SIZE = 0x2000;
constexpr u64 REGION = 0x18;
}  // namespace BI2

namespace Apploader
{
constexpr u64 ADDRESS = 0x2440;
constexpr u64 ENTRY_POINT = 0x10;
constexpr u64 CODE_SIZE = 0x14;
constexpr u64 TRAILER_SIZE = 0x18;
constexpr u64 HEADER_SIZE = 0x20;
}  // namespace Apploader

// The part of a Wii disc that lies outside its partitions.
namespace WiiDisc
{
constexpr u64 HEADER_SIZE = 0x100;
constexpr u64 PARTITION_GROUPS = 0x40000;
constexpr u32 PARTITION_GROUP_COUNT = 4;
constexpr u64 REGION_DATA = 0x4E000;
constexpr u64 REGION_DATA_SIZE = 0x20;
constexpr u64 FIRST_PARTITION = 0x50000;

constexpr u32 PARTITION_DATA = 0;
constexpr u32 PARTITION_UPDATE = 1;
constexpr u32 PARTITION_CHANNEL = 2;
}  // namespace WiiDisc

// Counted from the start of a Wii partition, where its ticket lies.
namespace PartitionHeader
{
constexpr u64 TMD_SIZE = 0x2A4;
constexpr u64 TMD_OFFSET = 0x2A8;
constexpr u64 CERTIFICATES_SIZE = 0x2AC;
constexpr u64 CERTIFICATES_OFFSET = 0x2B0;
constexpr u64 H3_OFFSET = 0x2B4;
constexpr u64 DATA_OFFSET = 0x2B8;
constexpr u64 DATA_SIZE = 0x2BC;
constexpr u64 SIZE = 0x2C0;
}  // namespace PartitionHeader

// With its header and trailer.
std::optional<u64> GetApploaderSize(const Volume& volume, const Partition& partition);

// These give nothing for a volume that is no disc. A boot DOL at offset 0 counts as absent.
std::optional<u64> GetBootDOLOffset(const Volume& volume, const Partition& partition);
std::optional<u32> GetBootDOLSize(const Volume& volume, const Partition& partition, u64 dol_offset);
std::optional<u64> GetFSTOffset(const Volume& volume, const Partition& partition);
std::optional<u64> GetFSTSize(const Volume& volume, const Partition& partition);

// False for a table larger than the whole image, which only a damaged disc claims: containers serve
// what they leave out as zeros, however much is asked for. A folder presented as a disc has no
// image to measure.
bool FitsInImage(const Volume& volume, u64 size);

// The highest raw offset that anything on the disc refers to.
u64 GetHighestReferencedOffset(const Volume& volume);
}  // namespace DiscIO
