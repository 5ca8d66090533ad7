// A disc image in any container: its header, its tables and the blocks that a read decompresses.

#include <algorithm>
#include <array>
#include <memory>

#include "DiscIO/BlobReader.h"
#include "Fuzz/Support/FuzzInput.h"

namespace
{
constexpr u64 READ_SIZE = 0x9000;
constexpr u64 SAMPLED_READS = 24;

void ReadSamples(DiscIO::BlobReader& reader)
{
  static std::array<u8, READ_SIZE> buffer;
  const u64 data_size = reader.GetDataSize();
  // The start, where the headers are, then places spread over the disc, each one a little
  // across a block's edge, and finally the end.
  reader.Read(0, std::min(data_size, READ_SIZE), buffer.data());
  for (u64 i = 1; i <= SAMPLED_READS && data_size > READ_SIZE; ++i)
    reader.Read((data_size - READ_SIZE) / SAMPLED_READS * i - 0x100, READ_SIZE, buffer.data());
  reader.Read(data_size - 1, 2, buffer.data());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  std::unique_ptr<DiscIO::BlobReader> reader = DiscIO::CreateBlobReader(Fuzz::AsFile({data, size}));
  if (!reader)
    return 0;
  reader->GetBlockSize();
  reader->GetCompressionMethod();
  ReadSamples(*reader);
  if (std::unique_ptr<DiscIO::BlobReader> copy = reader->CopyReader())
    ReadSamples(*copy);
  return 0;
}
