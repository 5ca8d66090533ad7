#include "VideoCommon/Vertices/NativeVertexFormat.h"

#include <bit>

// Fletcher-32. A declaration is short enough for the sums to be folded at the end only.
std::size_t std::hash<PortableVertexDeclaration>::operator()(
    const PortableVertexDeclaration& declaration) const noexcept
{
  using Words = std::array<u16, sizeof(declaration) / sizeof(u16)>;
  u32 sum1 = 0xFFFF;
  u32 sum2 = 0xFFFF;
  for (const u16 word : std::bit_cast<Words>(declaration))
  {
    sum1 += word;
    sum2 += sum1;
  }

  const auto fold = [](u32 sum) { return (sum & 0xFFFF) + (sum >> 16); };
  return fold(fold(sum2)) << 16 | fold(fold(sum1));
}
