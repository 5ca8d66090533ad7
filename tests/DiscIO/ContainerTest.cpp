/*
 * Checks that disc images come back byte for byte from the containers that hold them, and that
 * damaged ones are refused or fail to read. The container tests open fixtures through
 * CreateBlobReader and compare them with the plain image, or change some bytes of a fixture and
 * store the result as a new file. Damage to a header has to show when the file is opened, damage
 * to the data when it is read. The LZMA decompressor and the sector cache are also driven
 * directly, without a disc image.
 */
#include <thread>

#include <lzma.h>

#include "DiscIO/DiscFixtures.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/Images/CachedBlob.h"
#include "DiscIO/Images/SectorReader.h"
#include "DiscIO/WIA/Decompressor.h"
#include "DiscIO/WIA/WIAFormat.h"
#include "Support/AllocationCount.h"

namespace DiscIO
{
namespace
{
using Containers = DiscTest;

// Changes the second header of a WIA or RVZ file, and makes the hashes over it fit again.
std::string WithHeader2(std::string file, const std::function<void(WIA::Header2&)>& change)
{
  // The second header follows the first directly. Its hash is stored in the first and is covered
  // by the first header's own hash, so it has to be renewed before that one. With stale hashes a
  // file would be refused for them and not for the changed field.
  auto& header_1 = *reinterpret_cast<WIA::Header1*>(file.data());
  auto& header_2 = *reinterpret_cast<WIA::Header2*>(file.data() + sizeof(header_1));
  change(header_2);
  header_1.header_2_hash = SHA1::Digest(&header_2, sizeof(header_2));
  header_1.header_1_hash = SHA1::Digest(&header_1, offsetof(WIA::Header1, header_1_hash));
  return file;
}

// The reference points into the string, so the string has to outlive it.
const WIA::Header2& Header2Of(const std::string& file)
{
  return *reinterpret_cast<const WIA::Header2*>(file.data() + sizeof(WIA::Header1));
}

std::string WithLittleEndian(std::string bytes, size_t offset, u32 value)
{
  // Swapping first and then writing big-endian gives little-endian bytes: 1 becomes 0x01000000 and
  // is stored as 01 00 00 00.
  return WithBigEndian(std::move(bytes), offset, Common::ByteSwap(value));
}

// Does what the boot and the launcher do with an image.
void Explore(const std::string& path)
{
  const std::unique_ptr<Volume> volume = CreateVolume(path);
  // An image that is refused outright counts as survived.
  if (!volume)
    return;
  volume->GetSyncHash();
  volume->GetLongNames();
  volume->GetTicketWithFixedCommonKey();
  GetHighestReferencedOffset(*volume);
  // Reads the first 5 MiB in 20 steps of 256 KiB. The results are ignored, since a damaged image
  // may fail any of them.
  std::vector<u8> buffer(0x40000);
  for (u64 offset = 0; offset < (5 << 20); offset += buffer.size())
    volume->Read(offset, buffer.size(), buffer.data(), NO_PARTITION);
}
}  // namespace

TEST_F(Containers, EachGivesThePlainImage)
{
  struct Case
  {
    const char* name;
    BlobType type;
    const char* compression;
  };
  const Case cases[] = {
      {"gc.iso", BlobType::PLAIN, ""},          {"gc.part0.iso", BlobType::SPLIT_PLAIN, ""},
      {"gc.ciso", BlobType::CISO, ""},          {"gc.tgc", BlobType::TGC, ""},
      {"gc.gcz", BlobType::GCZ, "Deflate"},     {"gc.wbfs", BlobType::WBFS, ""},
      {"gc-none.wia", BlobType::WIA, ""},       {"gc-purge.wia", BlobType::WIA, "Purge"},
      {"gc-bzip2.wia", BlobType::WIA, "bzip2"}, {"gc-lzma.wia", BlobType::WIA, "LZMA"},
      {"gc-lzma2.wia", BlobType::WIA, "LZMA2"}, {"gc-none.rvz", BlobType::RVZ, ""},
      {"gc-bzip2.rvz", BlobType::RVZ, "bzip2"}, {"gc-lzma.rvz", BlobType::RVZ, "LZMA"},
      {"gc-lzma2.rvz", BlobType::RVZ, "LZMA2"}, {"gc-zstd.rvz", BlobType::RVZ, "Zstandard"},
  };
  const std::string disc = Contents("gc.iso");
  for (const Case& container : cases)
  {
    SCOPED_TRACE(container.name);
    std::unique_ptr<BlobReader> reader = CreateBlobReader(Fixture(container.name));
    ASSERT_NE(reader, nullptr);
    // The copy has to stand on its own.
    reader = reader->CopyReader();
    ASSERT_NE(reader, nullptr);

    EXPECT_EQ(reader->GetBlobType(), container.type);
    EXPECT_EQ(reader->GetCompressionMethod(), container.compression);
    // Holds in both directions: a container that calls its size accurate must give the disc's
    // size, and one that does not must give another.
    EXPECT_EQ(reader->GetDataSize() == disc.size(),
              reader->GetDataSizeType() == DataSizeType::ACCURATE);
    ExpectSameBytes(*reader, disc);
    // The first byte of this range exists and the second does not, so the whole read has to fail.
    EXPECT_FALSE(ReadRange(*reader, reader->GetDataSize() - 1, 2));
    // Offset plus length wraps round to 1 here, so a bounds check on the plain sum would let it
    // through.
    EXPECT_FALSE(ReadRange(*reader, ~u64{0}, 2));
  }
}

TEST_F(Containers, NFSIsDecryptedAndNeedsItsKey)
{
  std::string disc = Contents("gc.iso");
  // The NFS image differs from the plain one in this flag, so the expected bytes get it too.
  disc[DiscHeader::WII_NO_ENCRYPTION] = 1;
  const auto reader = CreateBlobReader(Fixture("nfs/content/hif_000000.nfs"));
  ASSERT_NE(reader, nullptr);
  ExpectSameBytes(*reader->CopyReader(), disc);

  const std::string image = Contents("nfs/content/hif_000000.nfs");
  // The three refusals build on one another: first the wrong folder name, then the right one
  // without a key, and at last a key beside a file cut to 9999 bytes. The key has to be written
  // before the last step, or the missing key would be reported again.
  EXPECT_EQ(CreateBlobReader(m_scratch.Write("other/hif_000000.nfs", image)), nullptr);
  EXPECT_TRUE(m_log.Contains("is not in a directory named 'content'"));
  EXPECT_EQ(CreateBlobReader(m_scratch.Write("content/hif_000000.nfs", image)), nullptr);
  EXPECT_TRUE(m_log.Contains("Failed to read from"));
  m_scratch.Write("code/htk.bin", Contents("nfs/code/htk.bin"));
  EXPECT_EQ(CreateBlobReader(m_scratch.Write("content/hif_000000.nfs", image.substr(0, 9999))),
            nullptr);
  EXPECT_TRUE(m_log.Contains("but it was 9999 bytes"));
}

// WIA and RVZ store Wii partitions decrypted and without their hashes, and compute both again on
// reading. Hashes that were wrong on the disc are kept as exceptions, and comparing the full
// encrypted image shows whether they were put back.
TEST_F(Containers, WiiPartitionsAreRebuiltWithTheirFlawedHashes)
{
  const std::string disc = Contents("flawed.iso");
  for (const char* name :
       {"flawed-purge.wia", "flawed-lzma2.wia", "flawed-none.rvz", "flawed-zstd.rvz"})
  {
    SCOPED_TRACE(name);
    const auto reader = CreateBlobReader(Fixture(name));
    ASSERT_NE(reader, nullptr);
    ExpectSameBytes(*reader, disc);

    // The container has the title key, so files are read without any common key.
    IOS::HLE::IOSC::SetCommonKey(IOS::HLE::IOSC::CommonKey::Standard, std::nullopt);
    EXPECT_TRUE(ReadWholeFile(*CreateDisc(Fixture(name)), "blob.bin") ==
                Contents("wii/DATA/files/blob.bin"));
  }
}

TEST_F(Containers, DamagedHeadersAreRefused)
{
  const std::string gcz = Contents("gc.gcz");
  // The two split files joined into one, which can be stored under a single name.
  const std::string wbfs = Contents("gc.wbfs") + Contents("gc.wbf1");
  const std::string rvz = Contents("gc-none.rvz");
  const u64 raw_entries = Header2Of(rvz).raw_data_entries.offset;
  // Controls: the joined WBFS and an RVZ whose hashes were renewed without a change both open, so
  // the refusals below come from the damage and not from the helpers.
  ASSERT_NE(CreateBlobReader(Store(wbfs)), nullptr);
  ASSERT_NE(CreateBlobReader(Store(WithHeader2(rvz, [](auto&) {}))), nullptr);

  // Fields of the second header are changed through WithHeader2 to get past the hashes, except in
  // the case whose point is a hash that no longer fits. The raw data table lies outside the hashed
  // headers and is not compressed in this fixture, so it is altered in place. The LZMA byte packs
  // three settings as (pb * 5 + lp) * 9 + lc, which reaches 224 at most, so 225 is the first bad
  // value.
  const std::pair<const char*, std::string> cases[] = {
      {"three bytes", "abc"},
      {"CISO shorter than its map", Contents("gc.ciso").substr(0, 0x7FFF)},
      {"TGC header beyond the file", WithBigEndian(Contents("gc.tgc"), 8, 0x7FFF'0000u)},
      {"GCZ block size of zero", WithLittleEndian(gcz, 24, 0)},
      {"GCZ block size above 64 MiB", WithLittleEndian(gcz, 24, (64 << 20) + 1)},
      {"GCZ tables beyond the file", WithLittleEndian(gcz, 28, 0x7FFF'FFFF)},
      {"WBFS without its second file", Contents("gc.wbfs")},
      {"WBFS sectors too small", WithBigEndian(wbfs, 9, u8{14})},
      {"WBFS sector shift of 32", WithBigEndian(wbfs, 9, u8{32})},
      {"WBFS without a disc", WithBigEndian(wbfs, 12, u8{0})},
      {"WBFS table beyond the file", WithBigEndian(wbfs.substr(0, 1024), 4, 2u)},
      {"RVZ from the future", WithBigEndian(rvz, 8, 0x0100'0001u)},
      {"RVZ with a changed header", WithBigEndian(rvz, 100, u8{0xAA})},
      {"RVZ cut short", rvz.substr(0, rvz.size() - 1)},
      {"RVZ with Purge",
       WithHeader2(rvz, [](auto& h) { h.compression_type = WIARVZCompressionType::PURGE; })},
      {"RVZ chunk of no power of two", WithHeader2(rvz, [](auto& h) { h.chunk_size = 0x18000; })},
      {"RVZ chunk of 2 GiB", WithHeader2(rvz, [](auto& h) { h.chunk_size = 1u << 31; })},
      {"RVZ with too many groups", WithHeader2(rvz, [](auto& h) { h.group_entries.count = ~0u; })},
      {"RVZ with too many partitions", WithHeader2(rvz, [](auto& h) { h.partition_count = ~0u; })},
      {"RVZ table beyond the file",
       WithHeader2(rvz, [](auto& h) { h.group_entries.stored_size = ~0u; })},
      {"RVZ region that wraps", WithBigEndian(rvz, raw_entries + 8, ~u64{0})},
      {"WIA with small chunks",
       WithHeader2(Contents("gc-none.wia"), [](auto& h) { h.chunk_size = 0x20000; })},
      {"WIA with bad LZMA parameters",
       WithHeader2(Contents("gc-lzma.wia"), [](auto& h) { h.compressor_data[0] = 225; })},
  };
  for (const auto& [name, bytes] : cases)
    EXPECT_EQ(CreateBlobReader(Store(bytes)), nullptr) << name;

  // The messages show that these cases were refused for the reason intended.
  EXPECT_TRUE(m_log.Contains("Unsupported version 1.00.00 in"));
  EXPECT_TRUE(m_log.Contains("File size is incorrect for"));
  EXPECT_TRUE(m_log.Contains("Unsupported compression type 1 in"));
  EXPECT_EQ(CreateBlobReader(m_scratch.Path("missing")), nullptr);
  // A folder in place of a file.
  EXPECT_EQ(CreateBlobReader(m_scratch.Path()), nullptr);
}

// A small file whose header claims tables far larger than its disc could need.
TEST_F(Containers, TablesAreMeasuredAgainstTheDiscBeforeTheyAreAllocated)
{
  // The tables are compressed, so their small stored size says nothing of the size they unpack to.
  // At 24 bytes an entry the first claims 576 MiB, and at 12 bytes the second claims 384 MiB,
  // against a limit of 16 MiB below.
  const std::pair<const char*, std::string> cases[] = {
      {"WIA raw data",
       WithHeader2(Contents("gc-lzma.wia"), [](auto& h) { h.raw_data_entries.count = 0x1800000; })},
      {"RVZ groups",
       WithHeader2(Contents("gc-zstd.rvz"), [](auto& h) { h.group_entries.count = 0x2000000; })},
  };
  for (const auto& [name, bytes] : cases)
  {
    const std::string path = Store(bytes);
    // Building and storing the file allocated on this thread too, so the mark is reset just before
    // the open.
    Support::ForgetLargestAllocationOfThisThread();
    EXPECT_EQ(CreateBlobReader(path), nullptr) << name;
    EXPECT_LT(Support::LargestAllocationOfThisThread(), 16u << 20) << name;
  }
}

TEST_F(Containers, DamagedDataFailsTheRead)
{
  const std::string gcz = Contents("gc.gcz");
  const std::string rvz = Contents("gc-none.rvz");
  const u64 raw_entries = Header2Of(rvz).raw_data_entries.offset;
  const u64 groups = Header2Of(rvz).group_entries.offset;
  const std::string purge = Contents("gc-purge.wia");

  // A GCZ has a 32-byte header and then a pointer of 8 bytes for each block. Byte 39 is thus the
  // top of the first pointer, which holds the flag for stored blocks, and byte 40 starts the
  // second, which fixes where the first block ends. In the RVZ, raw_entries + 20 is the number of
  // groups in the first region.
  const std::pair<const char*, std::string> cases[] = {
      {"GCZ cut short", gcz.substr(0, gcz.size() - 1)},
      {"GCZ block longer than the buffer", WithLittleEndian(gcz, 40, 0x10'0000)},
      {"GCZ short block marked as stored", WithBigEndian(gcz, 39, u8{0x80})},
      {"GCZ with too few blocks", WithLittleEndian(gcz, 28, 0)},
      {"RVZ region with too few groups", WithBigEndian(rvz, raw_entries + 20, 1u)},
      {"RVZ group beyond the file", WithBigEndian(rvz, groups + 4, 0x7FFF'FFFFu)},
      {"RVZ group that is no pack stream", WithBigEndian(rvz, groups + 8, 0x100u)},
      {"Purge data against its digest", WithBigEndian(purge, 0x200, u8(~purge[0x200]))},
  };
  for (const auto& [name, bytes] : cases)
  {
    const auto reader = CreateBlobReader(Store(bytes));
    // The damage must not keep the file from opening; it is the read of the whole disc that has to
    // notice it.
    ASSERT_NE(reader, nullptr) << name;
    EXPECT_FALSE(ReadRange(*reader, 0, reader->GetDataSize())) << name;
  }
}

TEST_F(Containers, AGCZBlockWithAWrongChecksumIsReportedAndUsed)
{
  const std::string gcz = Contents("gc.gcz");
  // The checksums follow the block pointers, of which there are as many as the little-endian word
  // at 28 says. With 3 blocks they would start at 32 + 24 = 56. The first belongs to block 0,
  // which the read below needs.
  const size_t checksums = 32 + 8 * Common::ByteSwap(WordAt(gcz, 28));
  const auto reader = CreateBlobReader(Store(WithLittleEndian(gcz, checksums, 0xBAD)));
  EXPECT_EQ(ReadRange(*reader, 0, 6), "GTSP8P");
  EXPECT_TRUE(m_log.Contains("instead of 00000bad."));
}

// What counts here is that it ends, and under AddressSanitizer that it stays inside its buffers.
TEST_F(Containers, MutatedImagesAreSurvived)
{
  const char* const names[] = {"gc.iso",       "gc.ciso",     "gc.tgc",          "gc.gcz",
                               "gc-purge.wia", "gc-none.rvz", "gc-zstd.rvz",     "gc-lzma.rvz",
                               "wii.iso",      "title.wad",   "flawed-none.rvz", "flawed-zstd.rvz"};
  // Where one format or another keeps its headers and tables.
  const size_t hot_spots[] = {0, 0x120, 0x420, 0xC00, 0x2450, 0x8420, 0x9380, 0x40000, 0x502A0};

  // The fixed seed gives the same mutants in every run, so a failure can be repeated from the name
  // and round it prints.
  std::mt19937 random(7);
  for (const char* name : names)
  {
    const std::string sound = Contents(name);
    // Rounds 0 to 8 take the nine spots in turn, round 9 the last 0x80 bytes, and round 10 those
    // bytes again before the file is cut to a random length.
    for (size_t round = 0; round <= std::size(hot_spots) + 1; ++round)
    {
      std::string bytes = sound;
      const size_t spot = round < std::size(hot_spots) ? hot_spots[round] : bytes.size() - 0x80;
      // The first four bytes at a spot are spared, so a magic number at the start survives and the
      // image still reaches its format's reader. The remainder keeps the index valid in a file
      // shorter than the spot.
      for (int i = 0; i < 6; ++i)
        bytes[(spot + 4 + random() % 0x7C) % bytes.size()] = char(random());
      if (round > std::size(hot_spots))
        bytes.resize(random() % bytes.size());
      EXPECT_NO_THROW(Explore(m_scratch.Write("mutant.bin", bytes))) << name << " " << round;
    }
  }
}

// Gives a bare stream with no header round it, so the dictionary size has to reach the decoder
// separately.
std::vector<u8> RawLZMA2(std::span<const u8> data)
{
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Leaves room for the case that the data does not shrink.
  std::vector<u8> stream(data.size() + 1024);
  size_t size = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), stream.data(), &size,
                                   stream.size()),
            LZMA_OK);
  stream.resize(size);
  return stream;
}

// The dictionary code 40 asks for 4 GiB, which a chunk never needs. A stream that ends early
// stops making progress, which is damage rather than input still to come.
TEST(LZMADecompressor, DecodesWhatItIsGivenAndNoticesAStreamThatStops)
{
  std::vector<u8> data(0x1'0000);
  std::mt19937 random(7);
  std::ranges::generate(data, [&] { return u8(random() % 4); });
  const std::vector<u8> stream = RawLZMA2(data);

  // Code 40 is the largest that LZMA2 defines, so 41 must be refused. Code 24 stands for 16 MiB,
  // ample for 64 KiB of data, so the third case can fail only through its missing half.
  const struct
  {
    const char* name;
    u8 dictionary;
    size_t stored;
    bool decodes;
  } cases[] = {
      {"largest dictionary", 40, stream.size(), true},
      {"dictionary code beyond the largest", 41, stream.size(), false},
      {"stream cut short", 24, stream.size() / 2, false},
  };
  for (const auto& test : cases)
  {
    const u8 parameters[] = {test.dictionary};
    const std::unique_ptr<Decompressor> decompressor =
        CreateDecompressor({WIARVZCompressionType::LZMA2, parameters}, data.size(), 0);
    std::vector<u8> stored(stream.begin(), stream.begin() + test.stored);
    std::vector<u8> output(data.size());
    const DecompressionBuffer in{stored, stored.size()};
    DecompressionBuffer out{output};
    size_t consumed = 0;
    bool sound = true;
    // A cut stream may be accepted as long as there is input to consume, and has to fail in a
    // later step that makes no progress. The limit of three ends the loop even if it never does.
    for (int step = 0; step < 3 && sound && !decompressor->Done(); ++step)
      sound = decompressor->Decompress(in, out, consumed);
    EXPECT_EQ(sound, test.decodes) << test.name;
    EXPECT_EQ(decompressor->Done(), test.decodes) << test.name;
    EXPECT_EQ(output == data, test.decodes) << test.name;
  }
}

TEST(SectorCache, DecodesABlockOnceUntilItIsTheStalest)
{
  // Has 64 blocks of 16 bytes, each filled with its own number, and counts how often each is
  // decoded.
  struct CountingReader : SectorReader
  {
    CountingReader() { SetSectorSize(16); }
    BlobType GetBlobType() const override { return BlobType::GCZ; }
    std::unique_ptr<BlobReader> CopyReader() const override { return nullptr; }
    u64 GetRawSize() const override { return 0; }
    u64 GetDataSize() const override { return 16 * 64; }
    bool GetBlock(u64 block, u8* out) override
    {
      ++decoded[block];
      std::fill_n(out, 16, u8(block));
      return true;
    }
    std::array<int, 64> decoded{};
  } reader;

  for (u64 offset = 0; offset < reader.GetDataSize(); offset += 8)
  {
    EXPECT_EQ(reader.ReadSwapped<u8>(offset), offset / 16);
    // Block 0 is read again after each step, so it stays the most recently used while the others
    // grow stale. It must still be decoded only once.
    EXPECT_EQ(reader.ReadSwapped<u8>(0), 0);
  }
  EXPECT_THAT(reader.decoded, testing::Each(1));
  // Block 1 was last used near the start and has been pushed out by the later blocks, so it is
  // decoded a second time.
  reader.ReadSwapped<u8>(16);
  EXPECT_EQ(reader.decoded[1], 2);
}

TEST_F(Containers, TheMemoryCacheGivesTheSameBytesAndSkipsFiller)
{
  const std::string disc = Contents("gc.iso");
  const std::string path = Store(disc);
  auto reader = CachedBlobReader::Wrap(CreateBlobReader(path), CachedBlobReader::Scrub::Yes);
  // Kept only to compare addresses: wrapping a reader that is already cached has to give the same
  // object back.
  const BlobReader* const wrapped_once = reader.get();
  reader = CachedBlobReader::Wrap(std::move(reader), CachedBlobReader::Scrub::No);
  EXPECT_EQ(reader.get(), wrapped_once);

  // While it fills, and afterwards.
  ExpectSameBytes(*reader, disc);
  // The second way out of the wait below. Where the region cannot be reserved, the message about
  // completion never comes and the loop would not end. Just one of this message and the one about
  // a scrubbed cluster has to appear in the end.
  const auto cannot_reserve = [&] { return m_log.Contains("Failed to create memory region"); };
  while (!m_log.Contains("CachedBlobReader: Completed") && !cannot_reserve())
    std::this_thread::yield();
  ExpectSameBytes(*reader->CopyReader(), disc);

  // Without placeholder mappings, as under Wine, every read has gone to the file.
  EXPECT_NE(m_log.Contains("hits a scrubbed cluster"), cannot_reserve());
}

TEST_F(Containers, AnAbsurdlyLargeDiscIsNotCached)
{
  // Blocks of 256 MiB, none of them stored.
  std::string image(0x8000, '\0');
  // The length is given because the text contains zero bytes. The block size is little-endian,
  // 0x10000000, and the rest of the 32 KiB header is the map, one byte for each block. Its 32760
  // entries describe a disc of just under 8 TiB.
  image.replace(0, 8, "CISO\0\0\0\x10", 8);
  // Wrapping alone has to bring out the message, so the reader is dropped without a single read.
  CachedBlobReader::Wrap(CreateBlobReader(Store(image)), CachedBlobReader::Scrub::Yes).reset();
  EXPECT_TRUE(m_log.Contains("Failed to create memory region"));
}
}  // namespace DiscIO
