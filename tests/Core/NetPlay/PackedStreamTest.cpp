/*
 * Takes packed streams apart and puts them back together, checking that the unpacking functions
 * accept whole data and refuse damaged data. Helpers pack contents into byte vectors, or build
 * streams by hand, and copy them into an sf::Packet for unpacking. A stream is an eight-byte
 * big-endian size, then blocks that each have a four-byte length before their compressed bytes,
 * then a zero length; empty contents are the size field alone. Unpacking reads a packet forwards,
 * so an attempt needs either a fresh packet or one that stands at the start of the next item.
 */
#include <numeric>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Core/NetPlay/NetPlayCommon.h"
#include "SessionFixtures.h"
#include "Support/AlertCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace NetPlayTest;

Bytes BytesOf(const sf::Packet& packet)
{
  const std::span<const u8> bytes = NetPlay::BytesOf(packet);
  return {bytes.begin(), bytes.end()};
}

sf::Packet PacketOf(const Bytes& bytes)
{
  sf::Packet packet;
  packet.append(bytes.data(), bytes.size());
  return packet;
}

// Reads big-endian; the caller must make sure that four bytes are there from the offset on.
u32 ReadU32(const Bytes& bytes, size_t offset)
{
  return u32(bytes[offset]) << 24 | u32(bytes[offset + 1]) << 16 | u32(bytes[offset + 2]) << 8 |
         bytes[offset + 3];
}

// The lengths of a packed stream's blocks, after its size.
std::vector<u32> BlockLengths(const Bytes& stream)
{
  std::vector<u32> lengths;
  // Starts behind the size and steps over each block, so a single block of 30 bytes is read at
  // offset 8 and the closing zero at 42, giving {30, 0}. The closing zero is kept, which is why
  // the tests expect one entry more than there are blocks.
  for (size_t offset = 8; offset + 4 <= stream.size();)
  {
    lengths.push_back(ReadU32(stream, offset));
    offset += 4 + lengths.back();
  }
  return lengths;
}

Bytes Counting(size_t size)
{
  Bytes bytes(size);
  // The division shifts the pattern by one every 251 bytes, so it does not repeat every 256: byte
  // 0 is 0, while byte 256 is 1792 + 1, which is 1 as a u8.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = u8(i * 7 + i / 251);
  return bytes;
}

Bytes Packed(const Bytes& contents)
{
  sf::Packet packet;
  EXPECT_TRUE(NetPlay::PackBuffer(contents, packet));
  return BytesOf(packet);
}

// The upper word goes first, so 65536 becomes 00 00 00 00 00 01 00 00.
Bytes SizeField(u64 size)
{
  Bytes bytes;
  AppendU32(bytes, u32(size >> 32));
  AppendU32(bytes, u32(size));
  return bytes;
}
}  // namespace

TEST(PackedStream, PiecesOf64KiBEachBecomeOneBlock)
{
  EXPECT_EQ(Packed({}), SizeField(0)) << "the empty marker stands alone";

  const Bytes full = Packed(Bytes(65536, 0));
  EXPECT_EQ(Bytes(full.begin(), full.begin() + 8), SizeField(65536));
  const std::vector<u32> one_block = BlockLengths(full);
  ASSERT_EQ(one_block.size(), 2u);
  EXPECT_EQ(one_block.back(), 0u);

  const std::vector<u32> two_blocks = BlockLengths(Packed(Bytes(65537, 0)));
  ASSERT_EQ(two_blocks.size(), 3u);
  EXPECT_NE(two_blocks[1], 0u) << "the last byte has a block of its own";
  EXPECT_EQ(two_blocks[2], 0u);

  // The last size spans four pieces, three full ones and one of 3,392 bytes.
  for (const size_t size : {size_t(1), size_t(65536), size_t(200'000)})
  {
    const Bytes contents = Counting(size);
    sf::Packet packet = PacketOf(Packed(contents));
    EXPECT_EQ(NetPlay::UnpackToBuffer(packet), contents) << size;
    // The closing zero length must be consumed too, or the next item in a shared packet would be
    // read from the wrong place.
    EXPECT_TRUE(packet.endOfPacket()) << size;
  }
}

TEST(PackedStream, DamagedStreamsAreRefused)
{
  const Bytes good = Packed(Counting(70'000));
  Bytes too_long_block = SizeField(65536);
  // All 69,700 bytes are present, so the stream is refused for its length and not for missing
  // data.
  AppendU32(too_long_block, 69700);
  too_long_block.resize(too_long_block.size() + 69700);
  Bytes short_of_its_size = good;
  // 70,000 is 0x11170, so byte 7 holds 0x70. One up claims 70,001 and one down, below, claims
  // 69,999, with no carry into the next byte.
  short_of_its_size[7] += 1;
  Bytes beyond_its_size = good;
  beyond_its_size[7] -= 1;
  Bytes no_end = good;
  // Removes just the closing zero length; the blocks themselves stay complete.
  no_end.resize(no_end.size() - 4);
  // The first block loses the end of its compressed bytes, and says so in its length.
  Bytes corrupt_block = good;
  const u32 first_length = ReadU32(good, 8);
  corrupt_block.erase(corrupt_block.begin() + 12 + first_length - 100,
                      corrupt_block.begin() + 12 + first_length);
  // With its length rewritten, the block still ends where the next one begins, so the damage is
  // met in the decompression and not in the framing.
  for (int i = 0; i < 4; ++i)
    corrupt_block[8 + i] = u8((first_length - 100) >> (24 - 8 * i));
  struct Damage
  {
    const char* name;
    Bytes stream;
    const char* alert;
  };
  const Damage cases[] = {
      {"a block longer than a piece can pack to", too_long_block, "LZO error - input is too large"},
      {"a size above what a buffer may take", SizeField(NetPlay::UNPACKED_BUFFER_MAX + 1),
       "LZO error - input is too large"},
      {"blocks that give fewer bytes than its size", short_of_its_size,
       "Internal LZO Error - decompression failed"},
      {"blocks that give more bytes than its size", beyond_its_size,
       "Internal LZO Error - decompression failed"},
      {"a stream cut off before its end", no_end, "Internal LZO Error - decompression failed"},
      {"a size cut short", {0, 0, 0}, "Internal LZO Error - decompression failed"},
      {"a damaged block", corrupt_block, "Internal LZO Error - decompression failed"},
  };
  Support::ScratchFolder folder;
  for (const Damage& damage : cases)
  {
    {
      // A capture for each attempt keeps an alert from an earlier case from satisfying this one.
      Support::AlertCapture alerts;
      sf::Packet packet = PacketOf(damage.stream);
      EXPECT_FALSE(NetPlay::UnpackToBuffer(packet)) << damage.name;
      EXPECT_TRUE(alerts.Contains(damage.alert)) << damage.name;
    }
    {
      Support::AlertCapture alerts;
      sf::Packet packet = PacketOf(damage.stream);
      EXPECT_FALSE(NetPlay::UnpackToFile(packet, folder.Path("file"))) << damage.name;
    }
  }
}

TEST(PackedStream, FilesAndFoldersArriveWhole)
{
  Support::ScratchFolder source;
  const Bytes contents = Counting(150'000);
  source.Write("tree/a.gci", contents);
  source.Write("tree/sub/b", std::string_view("b"));
  source.Write("tree/sub/empty", std::string_view());
  source.Write("tree/sub/deeper/c", std::string_view("c"));

  sf::Packet packet;
  // The four items follow one another in one packet, with nothing to tell them apart, so they must
  // be unpacked in this same order. A missing folder still packs successfully and takes its place
  // in the row.
  ASSERT_TRUE(NetPlay::PackFile(source.Path("tree/a.gci"), packet));
  ASSERT_TRUE(NetPlay::PackFolder(source.Path("tree"), packet));
  ASSERT_TRUE(NetPlay::PackFolder(source.Path("missing"), packet));
  ASSERT_TRUE(NetPlay::PackFile(source.Path("tree/sub/empty"), packet));

  Support::ScratchFolder target;
  ASSERT_TRUE(NetPlay::UnpackToFile(packet, target.Path("a.gci")));
  ASSERT_TRUE(NetPlay::UnpackToFolder(packet, target.Path("tree")));
  ASSERT_TRUE(NetPlay::UnpackToFolder(packet, target.Path("missing")));
  ASSERT_TRUE(NetPlay::UnpackToFile(packet, target.Path("empty")));
  EXPECT_TRUE(packet.endOfPacket());

  std::string expected(contents.begin(), contents.end());
  EXPECT_EQ(target.Read("a.gci"), expected);
  EXPECT_EQ(target.Read("tree/a.gci"), expected);
  EXPECT_EQ(target.Read("tree/sub/b"), "b");
  EXPECT_EQ(target.Read("tree/sub/deeper/c"), "c");
  EXPECT_TRUE(File::IsFile(target.Path("tree/sub/empty"))) << "a folder keeps its empty files";
  EXPECT_FALSE(File::Exists(target.Path("missing")));
  EXPECT_FALSE(File::Exists(target.Path("empty"))) << "the empty marker alone writes nothing";
}

TEST(PackedStream, FolderEntriesNameNothingOutsideTheirFolder)
{
  struct Entry
  {
    const char* name;
    std::string entry_name;
  };
  // The explicit length of 3 keeps the NUL and the letter after it; without it the string would
  // end at "a".
  std::vector<Entry> cases = {
      {"one dot", "."},          {"two dots", ".."},       {"no name", ""},
      {"a slash", "up/../../x"}, {"a backslash", "..\\x"}, {"a NUL", std::string("a\0b", 3)},
  };
#ifdef _WIN32
  cases.insert(cases.end(), {{"a stream", "a:b"},
                             {"a device", "CON"},
                             {"a device with an extension", "nul.txt"},
                             {"a numbered device", "COM1"},
                             {"dots and spaces", ". ."}});
#endif
  Support::ScratchFolder target;
  for (const Entry& entry : cases)
  {
    EXPECT_FALSE(NetPlay::IsSafeEntryName(entry.entry_name)) << entry.name;
    sf::Packet packet;
    // A folder written by hand: a leading flag, a count of one entry, the entry's name, the flag
    // that makes it a file, and the start of its contents.
    packet << true << sf::Uint64(1) << entry.entry_name << false << sf::Uint64(1);
    EXPECT_FALSE(NetPlay::UnpackToFolder(packet, target.Path("in/folder"))) << entry.name;
  }
  EXPECT_TRUE(NetPlay::IsSafeEntryName("GQZE-save.gci"));
  EXPECT_TRUE(NetPlay::IsSafeEntryName("..a"));
  std::vector<std::string> written;
  for (const File::DirectoryTreeEntry& entry :
       File::ScanDirectoryTree(target.Path(), true).children)
  {
    written.push_back(entry.virtual_name);
  }
  // "in" is the parent of the folder being unpacked; a second name at this level would have come
  // from an entry that climbed out.
  EXPECT_EQ(written, std::vector<std::string>{"in"});

  // Nesting deeper than any save needs is refused before it reaches the file system's limits.
  sf::Packet deep;
  deep << true;
  // Each round nests one more folder, and the loop runs two times more than the limit: a limit of
  // 3 would give depths 0 to 4.
  for (u32 depth = 0; depth <= NetPlay::PACKED_FOLDER_DEPTH_MAX + 1; ++depth)
    deep << sf::Uint64(1) << std::string("d") << true;
  EXPECT_FALSE(NetPlay::UnpackToFolder(deep, target.Path("deep")));
}
