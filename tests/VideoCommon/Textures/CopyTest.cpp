/*
 * Tests what an EFB copy leaves in guest memory and in the texture cache, and when. Copies are
 * made through the fixture with a known shade, so a byte of memory or a texel tells which copy it
 * came from. Zero stands for the placeholder and 0xEE for memory that no copy has touched.
 * Deferred copies reach memory at a flush or an invalidation, so the tests look at it before or
 * after such a call. The last test mixes copies, loads, XFB lookups and saved states at random.
 */
#include <random>

#include "CacheFixture.h"

namespace
{
namespace Graphics = Config::Graphics;
using enum TextureFormat;
using testing::Each;

class Copies : public CacheTest
{
protected:
  // The setting has to change before Start, which reads it. Deferral itself is left as configured.
  void StartWithDeferredCopies()
  {
    SetVolatileSetting(Graphics::EFBToTextureEnable, false);
    Start();
  }
};

TEST_F(Copies, TheSettingsChooseBetweenTextureAndMemory)
{
  Start();
  // With skip_ram alone, memory gets the placeholder 0. Without textures in VRAM, the copy must be
  // written at once whatever the other two settings say. In the last case memory keeps 0xEE until
  // the flush and then holds 7.
  const struct
  {
    bool skip_ram, no_vram, defer;
    u8 memory_at_once, memory_later;
    bool is_copy;
  } cases[] = {
      {true, false, true, 0, 0, true},
      {true, true, true, 7, 7, false},
      {false, false, false, 7, 7, true},
      {false, false, true, 0xEE, 7, true},
  };
  for (const auto& c : cases)
  {
    // The active configuration is changed directly, so each case takes effect without a restart.
    g_active_video_config.EFBToTextureEnable = c.skip_ram;
    g_active_video_config.DisableCopyToVRAM = c.no_vram;
    g_active_video_config.DeferEFBCopies = c.defer;
    // The copy is 16 by 8 texels of one byte, 128 bytes. The 32 after it must stay as they are.
    Fill(BASE, 160, 0xEE);
    Copy({BASE, 16, 8}, 7);
    EXPECT_THAT(Ram(BASE, 128), Each(c.memory_at_once));
    // The last texel of the copy. It must show 7 even while memory still holds the placeholder or
    // 0xEE.
    EXPECT_EQ(TexelOf(Load({BASE, 16, 8}), 15, 7), Shade(7));

    m_cache->FlushPendingCopies();
    EXPECT_THAT(Ram(BASE, 128), Each(c.memory_later));
    EXPECT_THAT(Ram(BASE + 128, 32), Each(0xEE));
    EXPECT_EQ(Load({BASE, 16, 8})->is_efb_copy, c.is_copy);
  }
}

TEST_F(Copies, ACopyIsForgottenOnceTheGameWritesOverIt)
{
  Start();
  Copy({BASE}, 7);
  Fill(BASE, 64, 9);
  EXPECT_EQ(TexelOf(Load({BASE}), 0, 0), Shade(9));
  // Zeros are also what a copy kept only as a texture leaves in memory. Writing them now must not
  // bring the old copy back.
  Fill(BASE, 64, 0);
  EXPECT_EQ(TexelOf(Load({BASE}), 0, 0), Shade(0));
}

TEST_F(Copies, DeferredCopiesLeaveMemoryAsImmediateOnesDo)
{
  StartWithDeferredCopies();
  // The same seed gives the same copies in both modes. They overlap within the first 384 bytes (96
  // for the address, two strides of 96 and a row of 96), and each has its own shade, so a wrong
  // order of writing shows.
  const auto run = [this](bool defer, u32 seed) {
    g_active_video_config.DeferEFBCopies = defer;
    std::mt19937 random(seed);
    Fill(BASE, 0x1000, 0xEE);
    for (u8 shade = 1; shade < 8; ++shade)
    {
      const u32 address = BASE + random() % 4 * 32;
      const u32 blocks = 1 + random() % 3;
      const u32 rows = 1 + random() % 3;
      // A placeholder and a stride that is too small are both written at once.
      g_active_video_config.EFBToTextureEnable = random() % 8 == 0;
      // Three blocks take 96 bytes a row, so the stride of 64 is the one that can be too small.
      Copy({address, blocks * 8, rows * 4}, shade, (2 + random() % 2) * 32);
    }
    // Pending copies have to be written out here, before memory is read.
    m_cache->Invalidate();
    return std::vector(Ram(BASE, 0x1000).begin(), Ram(BASE, 0x1000).end());
  };
  for (u32 seed = 0; seed < 300; ++seed)
    ASSERT_EQ(run(true, seed), run(false, seed)) << seed;
}

TEST_F(Copies, ACopyThatIsWhollyOverwrittenIsNeverReadBack)
{
  StartWithDeferredCopies();
  Copy({BASE}, 1);
  const TCacheEntry* const first = Load({BASE});
  Copy({BASE}, 2);
  EXPECT_TRUE(first->invalidated);
  // The second copy covers the same bytes, so nothing of the first is still owed to memory.
  EXPECT_EQ(first->pending_copy, nullptr);
}

TEST_F(Copies, ABoundCopyKeepsItsTextureWhenItIsDisplaced)
{
  StartWithDeferredCopies();
  Copy({BASE, 16, 8}, 1);
  const TCacheEntry* const bound = Load({BASE, 16, 8});
  // Covers one block of the first copy's four. The other three are still owed to memory, so the
  // displaced entry must keep its pending copy as well as its texture.
  Copy({BASE, 8, 4}, 2);
  EXPECT_TRUE(bound->invalidated && bound->pending_copy);
  EXPECT_EQ(TexelOf(bound, 0, 0), Shade(1));
}

TEST_F(Copies, CopiesAreLaidOverTheTexturesThatShareTheirMemory)
{
  // Three blocks across, of 8 by 4 texels.
  const GuestTexture texture = {BASE, 24, 16};
  // A row of the texture is 96 bytes, so 4 blocks after its start is one row down and one block
  // across: (8, 4). A copy one block wide that starts 4 blocks before it has blocks at -4, -1 and
  // 2, and only the last falls inside, at (16, 0). With a stride of 64 the rows do not line up,
  // and nothing is laid over.
  const struct
  {
    const char* name;
    s32 blocks_after;
    u32 width, height, stride;
    Common::Rect covered;
  } cases[] = {
      {"inside", 4, 16, 8, 96, {8, 4, 24, 12}},
      {"past the end", 9, 8, 16, 96, {0, 12, 8, 16}},
      {"one block before", -1, 8, 12, 96, {16, 0, 24, 8}},
      {"four blocks before", -4, 8, 12, 96, {16, 0, 24, 4}},
      {"all rows before", -1, 8, 4, 96, {}},
      {"another stride", 0, 8, 8, 64, {}},
  };
  for (const u32 scale : {1, 2})
  {
    // The scale is read at Start, hence the Stop at the end of each round.
    SetVolatileSetting(Graphics::InternalResolution, s32(scale));
    Start();
    for (const auto& c : cases)
    {
      m_cache->Invalidate();
      Load(texture);
      Copy({BASE + c.blocks_after * 32, c.width, c.height}, 7, c.stride);
      const TCacheEntry* const entry = Load(texture);

      // The texture takes on the scale of the copies only if one was laid over it.
      const u32 factor = c.covered.IsEmpty() ? 1 : scale;
      ASSERT_EQ(entry->texture->GetWidth(), 24 * factor) << c.name;
      for (s32 i = 0; i < 24 * 16; ++i)
      {
        const Common::Rect texel = Common::Rect::FromSize(1, 1).Moved(i % 24, i / 24);
        // A texel is unchanged by the clamping exactly when it lies inside the covered area. The
        // others show the zeros in memory.
        ASSERT_EQ(TexelOf(entry, texel.left * factor, texel.top * factor),
                  texel.ClampedTo(c.covered) == texel ? Shade(7) : 0)
            << c.name << ", scale " << scale << ", texel " << i;
      }
    }
    Stop();
  }
}

TEST_F(Copies, AStrideThatIsTooSmallMakesNoTexture)
{
  Start();
  Fill(BASE, 256, 0xEE);
  Copy({BASE, 32, 8}, 7, 64);
  EXPECT_TRUE(m_log.Contains("Memory stride too small (64 < 128)"));
  // A row takes 4 blocks of 32 bytes, 128, and the second row starts at 64. The placeholder
  // therefore reaches to 64 + 128 = 192.
  EXPECT_THAT(Ram(BASE, 192), Each(0));
  EXPECT_THAT(Ram(BASE + 192, 64), Each(0xEE));
  EXPECT_FALSE(Load({BASE, 32, 8})->is_efb_copy);
}

TEST_F(Copies, WithoutPipelinesMemoryGetsThePlaceholderAndNothingIsCached)
{
  StartWithDeferredCopies();
  // CopyEFB and CopyEFBToCacheEntry now report failure, though they still fill their targets with
  // 7. That shade must show up nowhere.
  m_cache->has_pipelines = false;
  Fill(BASE, 64, 0xEE);
  Copy({BASE}, 7);
  m_cache->FlushPendingCopies();
  EXPECT_THAT(Ram(BASE, 64), Each(0));
  EXPECT_EQ(TexelOf(Load({BASE}), 0, 0), 0u);
}

TEST_F(Copies, CopiesStayInsideMemoryAndInsideTheEncodingTexture)
{
  SetVolatileSetting(Graphics::XFBToTextureEnable, false);
  StartWithDeferredCopies();
  const Support::AlertCapture alerts;
  Fill(RAM_END - 0x100, 0x100, 0xEE);
  // Three copies that leave memory: by a huge stride, by a row of 128 bytes with 64 left, and by
  // starting at the end.
  Copy({RAM_END - 0x100, 8, 64}, 7, 0x1000'0000);
  Copy({RAM_END - 64, 32, 8}, 7, 32);
  Copy({RAM_END, 8, 8}, 7);
  EXPECT_EQ(m_log.Count("Trying to copy from EFB to invalid address"), 3u);
  // Half of one texel rounds down to none, so this copy has nothing to write.
  Request({.address = RAM_END - 64, .width = 1, .height = 1, .stride = 64, .scale_by_half = true},
          7);
  m_cache->FlushPendingCopies();
  EXPECT_THAT(Ram(RAM_END - 0x100, 0x100), Each(0xEE));

  // An XFB row of 16 texels takes 32 bytes. Of the 20000 rows, those up to number 1023 are written
  // and number 1024 is not.
  Copy({BASE, 16, 20000, XFB}, 7);
  EXPECT_THAT(Ram(BASE + 1023 * 32, 32), Each(7));
  EXPECT_THAT(Ram(BASE + 1024 * 32, 32), Each(0));
}

// The device throws if a rectangle leaves its texture.
TEST_F(Copies, RandomCopiesLoadsAndFieldsKeepToTheirBounds)
{
  SetVolatileSetting(Graphics::InternalResolution, 2);
  SetVolatileSetting(Graphics::SaveTextureCacheToState, true);
  Start();
  const Support::AlertCapture alerts;
  std::mt19937 random(1);
  const auto below = [&](u32 limit) { return u32(random() % limit); };
  const auto do_state = [this](PointerWrap& p) { m_cache->DoState(p); };

  int textures = 0;
  for (int i = 1; i < 6000; ++i)
  {
    g_active_video_config.EFBToTextureEnable = below(2);
    g_active_video_config.XFBToTextureEnable = below(2);
    g_active_video_config.EFBScaledCopy = below(2);
    // The last 0x800 bytes hold 64 steps of 32, so steps 64 and 65 start at the end of memory and
    // just past it.
    const u32 address = (below(2) ? BASE : RAM_END - 0x800) + below(66) * 32;
    const u32 width = 1 + below(40), height = 1 + below(40);
    // One stride in 16 may be up to nearly 0x2000'0000. The others are 0 to 160 bytes, often too
    // small for the width.
    const u32 stride = below(16) == 0 ? below(0x100'0000) * 32 : below(6) * 32;
    const u32 format = below(3) == 0 ? 15 : below(16);

    Common::Rect shown;
    if (below(2))
    {
      Request({address, EFBCopyFormat(format), width, height, stride, false, {}, false, !below(4)},
              7);
    }
    else if (below(2))
    {
      textures +=
          Load({address, width, height, TextureFormat(format), 1 + below(3)}, below(4)) != 0;
    }
    else if (const auto xfb = m_cache->GetXFBTexture(address, width, height, stride, &shown))
    {
      // The part to be shown must lie wholly within the texture that was found.
      ASSERT_EQ(shown.ClampedTo(xfb->texture->GetRect()), shown);
    }

    if (i % 10 == 0)
      m_cache->Cleanup(i / 10);
    // Every 500th step takes this branch in place of the flush, so the state is saved while copies
    // may still be pending.
    if (i % 500 == 0)
    {
      ASSERT_TRUE(LoadState(SaveState(do_state), do_state));
    }
    else if (i % 20 == 0)
    {
      m_cache->FlushPendingCopies();
    }
  }
  // Guards against a run in which hardly any load gives a texture and the bounds go untested.
  EXPECT_GT(textures, 500);
}
}  // namespace
