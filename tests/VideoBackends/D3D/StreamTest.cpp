// What the Direct3D 11 vertex manager streams into its buffers, and where the shaders find it.

#include <array>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ChosenBackend.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
class D3D11Streams : public testing::Test
{
protected:
  Support::ScratchUserFolder m_folder;
  Support::ChosenBackend m_backend{"D3D"};
};

TEST_F(D3D11Streams, APaletteBeginsOnAWholeEntryWhereverTheStreamStood)
{
  ASSERT_TRUE(m_backend.Start());
  const std::array<u8, 5> texels = {1, 2, 3, 4, 5};
  const std::array<u8, 4> palette = {6, 7, 8, 9};
  u32 offset = 0, palette_offset = 0;
  ASSERT_TRUE(g_vertex_manager->UploadTexelBuffer(texels, TexelBufferFormat::R8, &offset));
  ASSERT_TRUE(g_vertex_manager->UploadTexelBufferPair(
      texels, TexelBufferFormat::R8, &offset, palette, TexelBufferFormat::R16, &palette_offset));
  // The palette was written after the texels, at their size rounded up to a whole entry; the
  // shader finds it by its offset in entries.
  EXPECT_EQ(palette_offset * 2, offset + 6);
}

TEST_F(D3D11Streams, TexelsFillTheWholeBufferAndNoMore)
{
  ASSERT_TRUE(m_backend.Start());
  std::vector<u8> texels(16 * 1024 * 1024);
  u32 offset = ~0u;
  ASSERT_TRUE(g_vertex_manager->UploadTexelBuffer(std::span(texels).first(4), TexelBufferFormat::R8,
                                                  &offset));
  // What is streamed already is given up for the whole buffer.
  EXPECT_TRUE(g_vertex_manager->UploadTexelBuffer(texels, TexelBufferFormat::R8, &offset));
  EXPECT_EQ(offset, 0u);
  texels.push_back(0);
  EXPECT_FALSE(g_vertex_manager->UploadTexelBuffer(texels, TexelBufferFormat::R8, &offset));
}
}  // namespace
