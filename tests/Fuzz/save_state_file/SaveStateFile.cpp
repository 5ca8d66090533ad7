// A save state's file: its header and its packed stream. The stream's checksum is also made right
// again, so that the unpacking behind it is reached as often as the checks in front of it.

#include <cstring>
#include <vector>

#include "Common/Hash.h"
#include "Core/StateFile.h"
#include "Fuzz/Support/FuzzInput.h"

namespace
{
// Where the file's header keeps the CRC-32 of all that follows it.
constexpr size_t CHECKSUM_OFFSET = 12;
constexpr size_t CHECKED_FROM = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  (void)State::UnpackStateFile({data, size}, "GQZE4K");
  if (size < CHECKED_FROM)
    return 0;
  std::vector<u8> repaired(data, data + size);
  const u32 checksum = ComputeCRC32(std::span(repaired).subspan(CHECKED_FROM));
  std::memcpy(&repaired[CHECKSUM_OFFSET], &checksum, sizeof(checksum));
  (void)State::UnpackStateFile(repaired, "GQZE4K");
  return 0;
}
