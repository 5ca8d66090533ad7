/*
 * Checks how the texture cache builds the picture to be shown from copies and plain memory, and
 * how the presenter tells new frames from repeats. CopyLines puts a copy at an offset from BASE,
 * and Get asks for the picture there. Each Get overwrites m_shown, so a test looks at it before
 * the next one.
 */
#include "CacheFixture.h"
#include "Core/System.h"
#include "VideoCommon/Present/Presenter.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
namespace Graphics = Config::Graphics;

class XFB : public CacheTest
{
protected:
  // In bytes, at two for each pixel, so a line holds 64 pixels.
  static constexpr u32 STRIDE = 128;
  // What bytes of 128 stand for.
  static constexpr u32 GREY = 0xFF82'8282;

  void CopyLines(u32 offset, u32 width, u32 height, u8 shade)
  {
    Copy({BASE + offset, width, height, TextureFormat::XFB}, shade, STRIDE);
  }

  TCacheEntryPtr Get(u32 width, u32 height, u32 offset = 0)
  {
    return g_texture_cache->GetXFBTexture(BASE + offset, width, height, STRIDE, &m_shown);
  }

  Common::Rect m_shown;
};

TEST_F(XFB, ACopyIsShownAtItsOwnResolutionUntilTheGameDrawsOnIt)
{
  SetVolatileSetting(Graphics::InternalResolution, 3);
  Start();
  CopyLines(0, 64, 48, 7);
  EXPECT_THAT(Ram(BASE + 47 * STRIDE + 124, 5), testing::ElementsAre(1, 254, 1, 254, 0));
  EXPECT_EQ(TexelOf(Get(64, 40).get(), 0, 0), Shade(7));
  EXPECT_EQ(m_shown, (Common::Rect{0, 0, 192, 120}));
  EXPECT_EQ(Decodes(), 0);

  Fill(BASE + 20 * STRIDE + 8, 4, 128);
  EXPECT_EQ(TexelOf(Get(64, 40).get(), 5, 20), GREY);
  EXPECT_EQ(m_shown, (Common::Rect{0, 0, 64, 40}));
}

TEST_F(XFB, CopiesAreStitchedInTheOrderInWhichTheyWereMade)
{
  SetVolatileSetting(Graphics::InternalResolution, 2);
  for (const bool skip_ram : {true, false})
  {
    SetVolatileSetting(Graphics::XFBToTextureEnable, skip_ram);
    Start();
    Fill(BASE, 32 * STRIDE, 128);
    CopyLines(10 * STRIDE, 64, 10, 1);
    CopyLines(0, 64, 12, 2);
    m_cache->FlushPendingCopies();

    const TCacheEntry* const xfb = Get(64, 24).get();
    EXPECT_EQ(m_shown, (Common::Rect{0, 0, 128, 48}));
    for (const auto& [line, texel] : {std::pair{11, Shade(2)}, {12, Shade(1)}, {20, GREY}})
      EXPECT_EQ(TexelOf(xfb, 127, 2 * line), texel) << line << ", " << skip_ram;
    Stop();
  }
}

TEST_F(XFB, StitchingCountsLinesByTheStride)
{
  Start();
  Fill(BASE, 32 * STRIDE, 128);
  CopyLines(3 * STRIDE + 32, 16, 2, 1);
  // This one lies in the part of the lines that is not shown.
  CopyLines(8 * STRIDE + 96, 16, 2, 2);

  const TCacheEntryPtr xfb = Get(48, 12);
  for (u32 i = 0; i < 48 * 12; ++i)
  {
    const u32 x = i % 48, y = i / 48;
    const bool is_copied = x >= 16 && x < 32 && y >= 3 && y < 5;
    ASSERT_EQ(TexelOf(xfb.get(), x, y), is_copied ? Shade(1) : GREY) << x << ", " << y;
  }
}

TEST_F(XFB, ALockedPictureIsLeftAlone)
{
  Start();
  const TCacheEntryPtr first = Get(64, 8);
  EXPECT_EQ(Get(64, 8), first);
  ++first->lock_count;
  EXPECT_NE(Get(64, 8), first);
  EXPECT_FALSE(first->invalidated);
}

TEST_F(XFB, EveryByteThatIsReadMustBeInMemory)
{
  Start();
  const Support::AlertCapture alerts;
  // Two lines of 128 bytes end exactly at RAM_END; one pixel more reads past it.
  EXPECT_NE(m_cache->GetXFBTexture(RAM_END - 256, 64, 2, 128, &m_shown), nullptr);
  EXPECT_EQ(m_cache->GetXFBTexture(RAM_END - 256, 65, 2, 128, &m_shown), nullptr);
  // A stride of zero puts both lines at one place, yet each still reads 1280 bytes.
  EXPECT_EQ(m_cache->GetXFBTexture(RAM_END - 256, 640, 2, 0, &m_shown), nullptr);
  // 512 * 0x80'0000 is 2 to the 32nd, which a 32-bit product would turn into zero.
  EXPECT_EQ(m_cache->GetXFBTexture(BASE, 64, 512, 0x80'0000, &m_shown), nullptr);
  EXPECT_EQ(m_log.Count("Trying to load XFB texture from invalid address"), 3u);
}

TEST_F(XFB, ThePresenterTellsNewFramesFromRepeatedOnesOnTheNullBackEnd)
{
  StartNullBackend();
  const Support::AlertCapture alerts;
  std::string frames;
  const auto hook = Core::System::GetInstance().GetVideoEvents().before_present.Register(
      [&](const PresentInfo& info) {
        frames += info.reason == PresentInfo::Reason::VideoInterfaceDuplicate ? "same " : "new ";
      });
  const auto field = [](u32 address) { g_presenter->SwapXFB(address, 64, STRIDE, 8, 0, {}); };

  field(BASE);
  field(BASE);
  Fill(BASE + 100, 1, 0xFF);
  field(BASE);
  // Through the registers: 64 by 8 pixels, unscaled, to the XFB.
  for (const auto& [address, value] : {std::pair{0x4Au, 7u << 10 | 63},
                                       {0x4B, BASE / 32},
                                       {0x4D, STRIDE / 32},
                                       {0x4E, 256},
                                       {0x52, 1 << 14}})
  {
    WriteRegister(address, value);
  }
  field(BASE);
  field(BASE);
  field(RAM_END);
  field(BASE);
  // The second and fifth calls repeat unchanged memory. The write, the copy and each change of
  // address count as new, the last one too, though BASE holds what it held.
  EXPECT_EQ(frames, "new same new new same new new ");
}
}  // namespace
