// Shader bytecode as a shader-cache binary brings it: the container's chunks and the program's
// tokens, walked to spell out partial moves. The input is walked once as it is and once with its
// checksum made right, since a container whose checksum is wrong is never rewritten, and the fuzzer
// would seldom find a right one by itself.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <vector>

#include "Fuzz/Support/FuzzInput.h"
#include "VideoBackends/D3DCommon/ShaderBytecode.h"

namespace
{
constexpr size_t CHECKSUM_OFFSET = 4;

bool HasItsChecksum(const std::vector<u8>& container)
{
  const std::array<u8, 16> checksum = D3DCommon::ContainerChecksum(container);
  return container.size() >= CHECKSUM_OFFSET + checksum.size() &&
         std::ranges::equal(checksum,
                            std::span(container).subspan(CHECKSUM_OFFSET, checksum.size()));
}

// What a caller relies on: the size stays, a container is changed only when moves were spelled out
// and then carries its checksum anew, and spelling out twice finds nothing more.
void SpellOut(const std::vector<u8>& input)
{
  std::vector<u8> container = input;
  const u32 spelled_out = D3DCommon::SpellOutPartialMoves(container);
  if (container.size() != input.size() || (spelled_out == 0 && container != input))
    std::abort();
  if (spelled_out == 0)
    return;
  if (!HasItsChecksum(container) || D3DCommon::SpellOutPartialMoves(container) != 0)
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  std::vector<u8> container(data, data + size);
  SpellOut(container);
  const std::array<u8, 16> checksum = D3DCommon::ContainerChecksum(container);
  if (container.size() >= CHECKSUM_OFFSET + checksum.size())
  {
    std::ranges::copy(checksum, container.begin() + CHECKSUM_OFFSET);
    SpellOut(container);
  }
  return 0;
}
