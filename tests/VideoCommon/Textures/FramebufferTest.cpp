/*
 * Checks how peeks, pokes, clears and format changes of the emulated EFB reach the host's
 * textures. The fixture's tests choose their settings, call Start, and then mostly write texels
 * straight into the colour or depth texture or drive the manager and the registers. The device's
 * readback counter and its list of draws show what that caused. Peeks go through a cache of tiles,
 * so a texel changed after its tile was read stays unseen until the cache is refreshed or
 * invalidated.
 */
#include <bit>
#include <cmath>

#include "CacheFixture.h"
#include "Support/LogCapture.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/EFB/HardwareEFBInterface.h"
#include "VideoCommon/Registers/BPFunctions.h"
#include "VideoCommon/Registers/BPMemory.h"

namespace
{
namespace Graphics = Config::Graphics;

class EFB : public CacheTest
{
protected:
  EFB() { SetVolatileSetting(Graphics::EFBAccessEnable, true); }

  // The textures are looked up on each call, since recreating the EFB or converting its format can
  // put others in their place.
  static FramebufferManager& Manager() { return *g_framebuffer_manager; }
  static DeviceTexture& Colors() { return DeviceTexture::Of(*Manager().GetEFBColorTexture()); }
  static DeviceTexture& Depths() { return DeviceTexture::Of(*Manager().GetEFBDepthTexture()); }
};

TEST(CompressZ16, TheExponentCountsLeadingOnes)
{
  // The leading ones, up to 3, 7 or 12 for formats 1, 2 and 3, become the exponent in the top
  // bits, and the bits after them the mantissa. Format 1 turns 0xA23456 into exponent 1 and
  // mantissa 0x2234, together 0x6234. In format 3, 0xFFFFFF has more than twelve ones, so the
  // exponent stops at 0xC and the rest is 0xFFF.
  const struct
  {
    u32 depth, format, expected;
  } cases[] = {
      {0x123456, 0, 0x1234}, {0x123456, 5, 0x1234}, {0x123456, 1, 0x091A}, {0xA23456, 1, 0x6234},
      {0xE00080, 1, 0xC001}, {0xFFFFFF, 1, 0xFFFF}, {0xFC0010, 2, 0xC001}, {0xFE0010, 2, 0xE001},
      {0xFFE123, 3, 0xB123}, {0xFFF123, 3, 0xC123}, {0xFFFFFF, 3, 0xCFFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompressZ16(c.depth, DepthFormat(c.format)), c.expected) << std::hex << c.depth;
}

TEST_F(EFB, PeeksShowWhatThePixelFormatKeeps)
{
  Start();
  // Red is in the lowest byte here, while a peek returns it above green and blue. Of blue 0x56,
  // six bits keep 0x15, which widens to 0x55 by repeating its top bits; five bits keep 0x0A, which
  // widens to 0x52.
  Colors().At(639, 527) = 0x80'56'FC'12;
  Depths().At(639, 527) = std::bit_cast<u32>(0.25f);
  const struct
  {
    PixelFormat format;
    u32 color, depth;
  } cases[] = {
      {PixelFormat::RGB8_Z24, 0x12'FC'56, 0x40'0000},
      {PixelFormat::RGBA6_Z24, 0x10'FF'55, 0x40'0000},
      {PixelFormat::RGB565_Z16, 0x10'FF'52, 0x4000},
  };
  for (const auto& c : cases)
  {
    bpmem.pe_control.hex = u32(c.format);
    EXPECT_EQ(g_efb_interface->PeekColor(639, 527), c.color);
    EXPECT_EQ(g_efb_interface->PeekDepth(639, 527), c.depth);
  }

  bpmem.pe_control.hex = 0;
  g_backend_info.bSupportsReversedDepthRange = false;
  // Without a reversed range the complement is returned, so 0.25 reads as 0.75. The untouched
  // neighbour holds 0, and its complement 1.0 is capped at 24 bits. Row 528 lies outside the EFB
  // and reads as 0.
  EXPECT_EQ(g_efb_interface->PeekDepth(639, 527), 0xC0'0000u);
  EXPECT_EQ(g_efb_interface->PeekDepth(638, 527), 0xFF'FFFFu);
  EXPECT_EQ(g_efb_interface->PeekDepth(0, 528), 0u);
  EXPECT_EQ(m_device->readbacks, 2);
}

TEST_F(EFB, RowsAreCountedFromTheTopOnEveryBackEnd)
{
  Start();
  g_backend_info.bUsesLowerLeftOrigin = true;
  Colors().At(3, 527) = 7;
  EXPECT_EQ(Manager().PeekEFBColor(3, 0), 7u);
}

TEST_F(EFB, TilesAreReadOnceAndRefreshedWhileTheyAreInUse)
{
  Start();
  // Tiles are 64 texels wide and high, so the first two peeks share one and the third needs
  // another.
  Manager().PeekEFBColor(0, 0);
  Manager().PeekEFBColor(63, 63);
  Manager().PeekEFBColor(64, 0);
  EXPECT_EQ(m_device->readbacks, 2);

  for (u32 frame = 1; frame <= 10; ++frame)
  {
    Colors().At(0, 0) = frame;
    m_device->readbacks = 0;
    Manager().FlagPeekCacheAsOutOfDate();
    Manager().RefreshPeekCache();
    EXPECT_EQ(Manager().PeekEFBColor(0, 0), frame);
    // The second tile is not peeked again in this loop. It is still refreshed for eight frames and
    // then dropped, while the peek above keeps the first one in use.
    EXPECT_EQ(m_device->readbacks, frame <= 8 ? 2 : 1) << frame;
    EndFrame();
  }
}

TEST_F(EFB, TilesInUseAreStillRefreshedAfterTheEFBIsMadeAnew)
{
  Start();
  Manager().PeekEFBColor(0, 0);
  Manager().RecreateEFBFramebuffer(1);
  Manager().PeekEFBColor(64, 0);

  m_device->readbacks = 0;
  Manager().FlagPeekCacheAsOutOfDate();
  Manager().RefreshPeekCache();
  EXPECT_EQ(m_device->readbacks, 2);
}

TEST_F(EFB, DeferredInvalidationWaitsForTheEndOfDrawing)
{
  SetVolatileSetting(Graphics::EFBAccessDeferInvalidation, true);
  Start();
  Manager().PeekEFBColor(0, 0);
  Colors().At(0, 0) = 7;
  Manager().FlagPeekCacheAsOutOfDate();
  EXPECT_EQ(Manager().PeekEFBColor(0, 0), 0u);
  // The flag set above is acted on here; until then the old tile keeps answering.
  Manager().InvalidatePeekCache(false);
  EXPECT_EQ(Manager().PeekEFBColor(0, 0), 7u);
}

TEST_F(EFB, PokesAreSeenAtOnceAndDrawnInBatches)
{
  Start();
  g_efb_interface->PeekColor(1, 2);
  g_efb_interface->PeekDepth(1, 2);
  g_efb_interface->PokeColor(1, 2, 0x12'3456);
  g_efb_interface->PokeDepth(1, 2, 0x01AB'CDEF);
  // Column 640 is outside the EFB. If this poke were queued, the second colour batch below would
  // have 12 vertices instead of 6.
  g_efb_interface->PokeColor(640, 2, 0);
  // The poke is also written into the tile already read, with red and blue exchanged, so it shows
  // without another readback. The depth below loses what lies above its 24 bits.
  EXPECT_EQ(Manager().PeekEFBColor(1, 2), 0x56'3412u);
  EXPECT_EQ(g_efb_interface->PeekDepth(1, 2), 0xAB'CDEFu);
  EXPECT_EQ(m_device->readbacks, 2);

  // With the earlier poke there are 5462 colours, one more than a batch holds. At six vertices
  // each, the full batch has 32766; the leftover colour and the one depth follow in batches of
  // their own.
  for (int i = 0; i < 5461; ++i)
    g_efb_interface->PokeColor(0, 0, 0);
  Manager().FlushEFBPokes();
  std::vector<u32> batches;
  for (const MemoryDevice::DrawCall& draw : m_device->draws)
    batches.push_back(draw.vertices);
  EXPECT_THAT(batches, testing::ElementsAre(5461 * 6, 6, 6));
}

TEST_F(EFB, ClearsAreScaledAndKeepAlphaAtZeroWhereThereIsNone)
{
  SetVolatileSetting(Graphics::InternalResolution, 2);
  Start();
  for (const PixelFormat format : {PixelFormat::RGBA6_Z24, PixelFormat::RGB565_Z16})
  {
    Manager().ClearEFB({10, 20, 700, 30}, true, false, true, 0xFF00'0000, 0, format);
    const MemoryDevice::DrawCall& draw = m_device->draws.back();
    const bool has_alpha = format == PixelFormat::RGBA6_Z24;
    // Doubling gives a right edge of 1400, which is cut to the EFB's width of 1280.
    EXPECT_EQ(draw.scissor, (Common::Rect{20, 40, 1280, 60}));
    // The caller asks for no alpha write. A format without alpha gets one all the same, with the
    // value 0, so that the host's alpha channel stays at zero.
    EXPECT_EQ(draw.pipeline->GetConfig().blending_state.AlphaUpdate(), !has_alpha);
    EXPECT_EQ(std::bit_cast<float>(draw.uniforms[3]), has_alpha ? 1.0f : 0.0f);
  }
}

// A guest clear writes the colour and depth that the pixel format can hold.
TEST_F(EFB, GuestClearsLoseThePrecisionThatThePixelFormatLacks)
{
  Start();
  // Alpha 0x97 and red 0x12. Six bits of alpha keep 0x25, which widens to 0x96. A 16-bit depth
  // keeps 0xABCD of 0xABCDEF, and its top byte fills the gap below: 0xABCDAB.
  WriteRegister(0x4F, 0x9712);
  WriteRegister(0x50, 0x3456);
  WriteRegister(0x51, 0xAB'CDEF);
  const struct
  {
    PixelFormat format;
    std::array<u32, 4> rgba;
    u32 depth;
  } cases[] = {
      {PixelFormat::RGB8_Z24, {0x12, 0x34, 0x56, 0}, 0xAB'CDEF},
      {PixelFormat::RGBA6_Z24, {0x10, 0x34, 0x55, 0x96}, 0xAB'CDEF},
      {PixelFormat::RGB565_Z16, {0x10, 0x34, 0x52, 0}, 0xAB'CDAB},
  };
  for (const auto& [format, rgba, depth] : cases)
  {
    SCOPED_TRACE(u32(format));
    WriteRegister(0x43, u32(format));
    WriteRegister(0x40, 1 << 4);
    WriteRegister(0x41, 1 << 3 | 1 << 4);
    ASSERT_TRUE(BPFunctions::ClearScreen({0, 0, 16, 16}));
    const std::vector<u32>& uniforms = m_device->draws.back().uniforms;
    for (u32 channel = 0; channel < 4; ++channel)
      EXPECT_EQ(std::lround(std::bit_cast<float>(uniforms.at(channel)) * 255), rgba[channel]);
    const float guest_depth = float(depth) / 16777216;
    EXPECT_EQ(std::bit_cast<float>(uniforms.at(4)),
              g_backend_info.bSupportsReversedDepthRange ? guest_depth : 1 - guest_depth);

    // Alpha alone clears nothing where the format has no alpha.
    const size_t draws = m_device->draws.size();
    WriteRegister(0x40, 0);
    WriteRegister(0x41, 1 << 4);
    EXPECT_EQ(BPFunctions::ClearScreen({0, 0, 16, 16}), format == PixelFormat::RGBA6_Z24);
    EXPECT_EQ(m_device->draws.size(), draws + (format == PixelFormat::RGBA6_Z24));
  }
}

TEST_F(EFB, AFormatChangeWithoutAConversionIsLoggedAndKeepsTheEFB)
{
  SetVolatileSetting(Graphics::EFBEmulateFormatChanges, true);
  Start();
  const Support::LogCapture log{Common::Log::LogType::Video};
  const AbstractTexture* const before = &Colors();
  WriteRegister(0x43, u32(PixelFormat::RGBA6_Z24));
  WriteRegister(0x43, u32(PixelFormat::Y8));
  EXPECT_TRUE(log.Contains("Unhandled EFB format change: RGBA6_Z24 (1) to Y8 (4)"));
  EXPECT_EQ(&Colors(), before);
  EXPECT_TRUE(m_device->draws.empty());

  // The new format is remembered all the same.
  WriteRegister(0x43, u32(PixelFormat::RGB565_Z16));
  EXPECT_TRUE(log.Contains("Unhandled EFB format change: Y8 (4) to RGB565_Z16 (2)"));
}

TEST_F(EFB, AConvertedPictureBecomesTheEFB)
{
  SetVolatileSetting(Graphics::EFBEmulateFormatChanges, true);
  Start();
  const AbstractTexture* const before = &Colors();
  WriteRegister(0x43, u32(PixelFormat::Z24));
  WriteRegister(0x43, u32(PixelFormat::RGBA6_Z24));
  ASSERT_EQ(m_device->draws.size(), 1u);
  EXPECT_NE(&Colors(), before);
  EXPECT_EQ(m_device->draws[0].target->GetColorAttachment(), &Colors());
  EXPECT_EQ(m_device->GetCurrentFramebuffer(), m_device->draws[0].target);
}

TEST_F(EFB, ADepthResolveIsToldItsRegion)
{
  SetVolatileSetting(Graphics::MSAA, 4u);
  Start();
  EXPECT_EQ(Manager().ResolveEFBDepthTexture({160, 264, 800, 528})->GetSamples(), 1u);
  // Offset and size as fractions of the EFB: 160 / 640, 264 / 528, 480 / 640 and 264 / 528. The
  // width is 480 because the right edge of 800 is cut to 640.
  EXPECT_THAT(m_device->draws.at(0).uniforms,
              testing::ElementsAreArray(
                  std::bit_cast<std::array<u32, 4>>(std::array{0.25f, 0.5f, 0.75f, 0.5f})));
}

TEST_F(EFB, TheScaleIsLoweredToWhatTheDeviceCanDo)
{
  SetVolatileSetting(Graphics::InternalResolution, 30);
  Start();
  // Scale 25 makes the EFB 16000 texels wide; 26 would make it 16640, more than the device takes.
  EXPECT_EQ(Manager().GetEFBScale(), 25u);

  const Support::AlertCapture alerts;
  m_device->refuses = [](const TextureConfig& config) { return config.width > 640; };
  Manager().RecreateEFBFramebuffer(4);
  EXPECT_EQ(Colors().GetWidth(), 640u);

  m_device->refuses_staging = true;
  Manager().SetEFBCacheTileSize(32);
  Colors().At(40, 40) = 7;
  // No new staging texture can be made at this point, so the peek has to be served through one
  // that already exists.
  EXPECT_EQ(Manager().PeekEFBColor(40, 40), 7u);
  EXPECT_THAT(alerts.Texts(), testing::ElementsAre("Failed to recreate EFB framebuffer",
                                                   "Failed to create EFB readback framebuffers"));
}
}  // namespace
