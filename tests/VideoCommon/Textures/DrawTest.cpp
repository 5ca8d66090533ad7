// What the cache asks of a host GPU.

#include <bit>

#include "CacheFixture.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
namespace Graphics = Config::Graphics;
using enum TextureFormat;
using testing::ElementsAre;

class CacheDraws : public CacheTest
{
protected:
  // The device keeps uniforms as raw 32-bit words, so an expected float is compared by its exact
  // bit pattern.
  static u32 Bits(float value) { return std::bit_cast<u32>(value); }
};

TEST_F(CacheDraws, OnlyTheCopyToMemoryKeepsTheGamesFilter)
{
  SetVolatileSetting(Graphics::EFBToTextureEnable, false);
  SetVolatileSetting(Graphics::InternalResolution, 2);
  Start();
  m_cache->draws = true;
  Request({.address = BASE,
           .width = 160,
           .height = 132,
           .stride = 1280,
           .source = {320, 132, 480, 264},
           .scale_by_half = true,
           .gamma = 2.0f,
           .clamp_top = true,
           .filter_coefficients = {8, 8, 10, 12, 10, 8, 8}},
          0);

  ASSERT_EQ(m_device->draws.size(), 2u);
  // The EFB is 1056 lines high at scale 2. The upper limit is the centre of the first copied line,
  // 132 * 2 + 0.5. No clamp is requested at the bottom, so that limit stays at the centre of the
  // EFB's last line.
  const u32 top = Bits(264.5f / 1056), bottom = Bits(1055.5f / 1056);
  EXPECT_EQ(m_device->draws[0].scissor, (Common::Rect{0, 0, 160, 132}));
  // The seven weights add up to 64, which the texture copy gets as a single middle weight: 0, 64,
  // 0. The copy to memory gets them in three groups, 8 + 8, 10 + 12 + 10 and 8 + 8, hence 16, 32,
  // 16 below.
  EXPECT_THAT(m_device->draws[0].uniforms,
              ElementsAre(Bits(0.5f), Bits(0.25f), Bits(0.25f), Bits(0.25f), 0, 64, 0, Bits(0.5f),
                          top, bottom, Bits(1.0f / 1056), 0));
  // Halving leaves 66 lines, and in blocks four lines high they need 17 rows.
  EXPECT_EQ(m_device->draws[1].scissor, (Common::Rect{0, 0, 320, 17}));
  EXPECT_THAT(m_device->draws[1].uniforms,
              ElementsAre(320, 132, 80, 2, Bits(1.0f), Bits(0.5f), top, bottom, 16, 32, 16, 0));
}

TEST_F(CacheDraws, ACopyIsConvertedForTheFormatThatSamplesIt)
{
  Start();
  const struct
  {
    TextureFormat copied, sampled;
    size_t conversions;
  } cases[] = {{I8, I8, 0}, {I4, C4, 1}, {I8, C8, 1}, {RGB565, RGB5A3, 1}, {IA4, C8, 0}};
  for (const auto& c : cases)
  {
    // As the whole texture, and as its upper half.
    for (const u32 height : {8, 16})
    {
      SCOPED_TRACE(fmt::format("{} as {}, height {}", c.copied, c.sampled, height));
      // Without this, a conversion made for the previous case could be found again and the count
      // would be too low. The draws are cleared before the copy, so Copy itself must not draw
      // here.
      m_cache->Invalidate();
      m_device->draws.clear();
      Copy({BASE, 8, 8, c.copied}, 7);
      Load({BASE, 8, height, c.sampled});
      EXPECT_EQ(m_device->draws.size(), c.conversions);
      EXPECT_EQ(TexelOf(Load({BASE, 8, 8, c.copied}), 0, 0), Shade(7));
    }
  }
}

TEST_F(CacheDraws, WithoutItsPaletteOnTheGPUATextureComesFromMemory)
{
  Start();
  m_device->refuses_texel_buffers = true;
  texMem[0] = texMem[1] = 0x33;
  Copy({BASE}, 7);
  EXPECT_EQ(TexelOf(Load({BASE, 8, 8, C8}), 0, 0), Shade(0x33));
  EXPECT_TRUE(m_log.Contains("Texel buffer upload of 512 bytes failed"));
}

TEST_F(CacheDraws, WhatTheGPUCannotDecodeIsDecodedOnTheCPU)
{
  SetVolatileSetting(Graphics::EnableGPUTextureDecoding, true);
  Start();
  Fill(BASE, 0x1000, 0x80);
  // This device's decoding shaders write nothing.
  EXPECT_EQ(TexelOf(Load({BASE, 10, 6}), 0, 0), 0u);
  // After the size of 10 by 6 comes the same size in whole blocks of 8 by 4 texels, 16 by 8.
  EXPECT_THAT(m_device->state.uniforms, ElementsAre(10, 6, 16, 8, 0, 64, 0, 0));

  Common::Rect shown;
  EXPECT_NE(TexelOf(m_cache->GetXFBTexture(BASE, 1040, 1, 2080, &shown).get(), 0, 0), 0u);
  m_device->refuses_texel_buffers = true;
  EXPECT_EQ(TexelOf(Load({BASE}), 0, 0), Shade(0x80));
}
}  // namespace
