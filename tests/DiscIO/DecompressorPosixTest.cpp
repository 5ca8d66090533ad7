#include "DiscIO/WIA/Decompressor.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include <lzma.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace DiscIO
{
namespace
{
constexpr u64 GIB = u64{1} << 30;

// Lets the process map only a little more than it has mapped already.
void BoundTheAddressSpace(u64 room)
{
  u64 pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t bound = pages * u64(sysconf(_SC_PAGESIZE)) + room;
  const rlimit limit = {.rlim_cur = bound, .rlim_max = RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
}

// A header's dictionary code 40 asks for 4 GiB. A chunk's stream never reaches back further than
// its own output, so a process that cannot map 4 GiB at once still reads the chunk.
TEST(LZMADecompressorDeathTest, TheLargestDictionaryNeedsNoMoreMemoryThanTheChunk)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<u8> data(0x1'0000);
  std::mt19937 random(11);
  std::ranges::generate(data, [&] { return u8(random() % 4); });
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<u8> stream(data.size() + 1024);
  size_t size = 0;
  ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), stream.data(), &size,
                                   stream.size()),
            LZMA_OK);
  stream.resize(size);

  const auto decode = [&] {
    BoundTheAddressSpace(GIB);
    const u8 parameters[] = {40};
    const std::unique_ptr<Decompressor> decompressor =
        CreateDecompressor({WIARVZCompressionType::LZMA2, parameters}, data.size(), 0);
    std::vector<u8> output(data.size());
    const DecompressionBuffer in{stream, stream.size()};
    DecompressionBuffer out{output};
    size_t consumed = 0;
    const bool sound = decompressor->Decompress(in, out, consumed);
    std::_Exit(sound && decompressor->Done() && output == data ? EXIT_SUCCESS : EXIT_FAILURE);
  };
  EXPECT_EXIT(decode(), testing::ExitedWithCode(EXIT_SUCCESS), "");
}
}  // namespace
}  // namespace DiscIO
