/*
 * Checks when the cache reuses a texture, when it decodes guest memory again and when it lets an
 * entry go. Tests fill guest memory, load a texture through the fixture and compare a texel or the
 * returned entry; the count of decodes tells a hit from a miss. Cleanup is given the frame number
 * and drives ageing, so tests pass rising numbers to let time go by. Sampler states, failed loads
 * and dumped file names are covered too.
 */
#include "CacheFixture.h"
#include "Common/FileSearch.h"
#include "Common/UserPaths.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
namespace Graphics = Config::Graphics;
using enum TextureFormat;
using Lookup = CacheTest;

TEST_F(Lookup, AnUnchangedTextureIsNeverDecodedAgain)
{
  Start();
  const GuestTexture texture = {BASE, 64, 64};
  Fill(BASE, 4096, 0x11);
  for (int frame = 1; frame < 200; ++frame)
  {
    EXPECT_EQ(TexelOf(Load(texture), 63, 63), Shade(0x11));
    m_cache->Cleanup(frame);
  }
  EXPECT_EQ(Decodes(), 1);

  Fill(BASE, 4096, 0x22);
  EXPECT_EQ(TexelOf(Load(texture), 63, 63), Shade(0x22));
  EXPECT_EQ(Decodes(), 2);
}

TEST_F(Lookup, OnlyFullyHashedTexturesAreSharedBetweenAddresses)
{
  Start();
  // At one byte a texel, 32 by 32 takes 1024 bytes, which the default number of samples covers
  // completely. The 1152 bytes of 32 by 36 are covered in part, so equal hashes don't prove equal
  // contents. Zero samples, set below, means that everything is hashed.
  EXPECT_EQ(Load({BASE, 32, 32}), Load({BASE + 0x8000, 32, 32}));
  EXPECT_NE(Load({BASE, 32, 36}), Load({BASE + 0x8000, 32, 36}));
  EXPECT_NE(Load({BASE, 32, 32, I8}), Load({BASE, 32, 32, IA4}));

  SetVolatileSetting(Graphics::SafeTextureCacheColorSamples, 0);
  EndFrame();
  EXPECT_EQ(Load({BASE, 32, 36}), Load({BASE + 0x8000, 32, 36}));
}

TEST_F(Lookup, ATextureThatFitsTmemIgnoresGuestMemory)
{
  Start();
  for (const auto& [height, shown] : {std::pair{64u, 0x11}, {68u, 0x22}})
  {
    // A bank of 4 KiB.
    WriteRegister(0x8C, 3 << 15);
    Fill(BASE, 8192, 0x11);
    Load({BASE, 64, height});
    // The bind happens while memory still holds 0x11. A height of 64 needs 4096 bytes and fits the
    // bank, so the later 0x22 stays unseen; a height of 68 needs 4352 and is read from memory
    // again.
    m_cache->BindTextures({0}, {});
    Fill(BASE, 8192, 0x22);
    m_cache->DropStaleBinds();
    EXPECT_EQ(TexelOf(m_cache->Load(0), 0, 0), Shade(shown)) << height;
  }
}

TEST_F(Lookup, AnimatedTexturesReplaceTheirOldestFrameButPalettesAccumulate)
{
  Start();
  for (int frame = 1; frame <= 20; ++frame)
  {
    Fill(BASE, 64, u8(frame));
    Load({BASE});
    m_cache->Cleanup(frame);
  }
  EXPECT_EQ(g_video_stats.num_textures_alive, 1);
  // A replaced frame's texture goes back to the pool and serves a later frame, so two host
  // textures are enough for twenty pictures.
  EXPECT_EQ(g_video_stats.num_textures_created, 2);

  for (int frame = 21; frame <= 40; ++frame)
  {
    texMem[1] = u8(frame % 4);
    EXPECT_EQ(TexelOf(Load({BASE + 0x1000, 8, 8, C4}), 0, 0), frame % 4 * 0x01'0101u);
    m_cache->Cleanup(frame);
  }
  // Twenty decodes for the animation and four for the palettes, since frame % 4 gives four
  // different ones and each stays cached.
  EXPECT_EQ(Decodes(), 24);
}

TEST_F(Lookup, TexturesAgeOutAndCopiesStayUntilOverwritten)
{
  Start();
  const auto is_listed = [](const TCacheEntry* entry) { return !entry->invalidated; };
  Copy({BASE + 0x1000}, 1);
  Copy({BASE + 0x2000}, 2);
  // Being bound keeps these three alive.
  const TCacheEntry* const texture = Load({BASE}, 0);
  const TCacheEntry* const kept = Load({BASE + 0x1000}, 1);
  const TCacheEntry* const overwritten = Load({BASE + 0x2000}, 2);

  for (int frame = 10; frame < 300; ++frame)
  {
    // The change at frame 80 takes effect at frame 139, so a copy is compared with memory at
    // intervals and not on each Cleanup. The copy that nobody overwrites passes those checks and
    // outlives the plain texture.
    if (frame == 80)
      Fill(BASE + 0x2000, 64, 0xFF);
    m_cache->Cleanup(frame);
    ASSERT_EQ(is_listed(texture), frame < 75) << frame;
    ASSERT_EQ(is_listed(overwritten), frame < 139) << frame;
  }
  EXPECT_TRUE(is_listed(kept));
}

TEST_F(Lookup, ThePoolHoldsATextureFromTheNextFrameToTheFourth)
{
  Start();
  const struct
  {
    u32 flags;
    int frames;
    bool reused;
  } cases[] = {{0, 0, false}, {TextureConfig::RENDER_TARGET, 0, true}, {0, 4, true}, {0, 5, false}};
  for (const auto& c : cases)
  {
    const TextureConfig config = {.width = 4, .height = 4, .flags = c.flags};
    TexturePool pool;
    TexturePoolEntry first = *pool.Allocate(config);
    // Without a Cleanup in between, a plain texture is not handed out again, but a render target
    // is. After the fifth Cleanup the pool has let the texture go.
    pool.Release(std::move(first.texture), std::move(first.framebuffer));
    for (int i = 0; i < c.frames; ++i)
      pool.Cleanup(10 + i);

    const int created = g_video_stats.num_textures_created;
    EXPECT_TRUE(pool.Allocate(config));
    EXPECT_EQ(g_video_stats.num_textures_created == created, c.reused) << c.frames;
  }
}

TEST_F(Lookup, LevelsThatAreNotReductionsAreNoticedAndKeepTheirDistance)
{
  SetVolatileSetting(Graphics::ArbitraryMipmapDetection, true);
  SetVolatileSetting(Graphics::InternalResolution, 4);
  Start();
  // Its last levels are one texel high, with other texels in the rest of their blocks.
  const GuestTexture texture = {BASE, 32, 1, I8, 6};
  // Six levels of 32 by 1 take 4 + 2 + 1 + 1 + 1 + 1 = 10 blocks of 32 bytes. The first 8 bytes of
  // a block are its visible row, and the rows below must not affect the comparison of levels.
  for (u32 block = 0; block < 10; ++block)
    Fill(BASE + block * 32, 8, 0xF0);
  EXPECT_FALSE(Load(texture)->has_arbitrary_mips);

  // Skips the four blocks of the base level and changes the six blocks of the smaller ones.
  Fill(BASE + 128, 192, 0x10);
  m_cache->Invalidate();
  const TCacheEntry* const entry = Load(texture);
  EXPECT_EQ(TexelOf(entry, 0, 0, 0, 5), Shade(0x10));
  EXPECT_TRUE(entry->has_arbitrary_mips);
  // Scale 4 moves the choice of level by log2(4) = 2 levels, and a level is 256 steps of the bias.
  EXPECT_EQ(TextureCacheBase::GetSamplerState(0, 1.0f, false, true).LodBias(), 512);
}

TEST_F(Lookup, FilteringSettingsOverrideTheSampler)
{
  Start();
  constexpr u32 MAGNIFY_LINEARLY = 1 << 4, MIPMAPS = 1 << 5;
  using enum TextureFilteringMode;
  // Forced linear filtering blends between levels just where the game uses mipmaps. Anisotropy is
  // applied when the game's own filter is linear, as in the last case; with MIPMAPS alone it stays
  // off, so a texture meant to look blocky keeps its look.
  const struct
  {
    u32 mode;
    TextureFilteringMode forced;
    int anisotropy;
    std::array<u32, 4> min_mag_mip_anisotropy;
  } cases[] = {
      {MAGNIFY_LINEARLY, Nearest, -1, {0, 0, 0, 0}},
      {0, Linear, -1, {1, 1, 0, 0}},
      {MIPMAPS, Linear, -1, {1, 1, 1, 0}},
      {MIPMAPS, Default, 3, {0, 0, 0, 0}},
      {MIPMAPS | MAGNIFY_LINEARLY, Default, 3, {1, 1, 1, 3}},
  };
  for (const auto& c : cases)
  {
    WriteRegister(0x80, c.mode);
    g_active_video_config.ForceTextureFiltering = c.forced;
    g_active_video_config.MaxAnisotropy = AnisotropicFilteringMode(c.anisotropy);
    const SamplerState s = TextureCacheBase::GetSamplerState(0, 1.0f, false, false);
    EXPECT_EQ((std::array<u32, 4>{s.MinLinear(), s.MagLinear(), s.MipmapLinear(),
                                  s.AnisotropicFiltering()}),
              c.min_mag_mip_anisotropy);
  }
}

TEST_F(Lookup, WhatCannotBeLoadedGivesNoTexture)
{
  Start();
  const Support::AlertCapture alerts;
  ASSERT_NE(Load({BASE}), nullptr);
  EXPECT_EQ(Load({RAM_END}), nullptr);
  // The default texture takes 64 bytes, and 32 are left before the end of RAM.
  EXPECT_EQ(Load({RAM_END - 32}), nullptr);
  m_cache->BindTextures({0}, {});
  EXPECT_EQ(m_cache->Load(0), nullptr);

  // The base level just fits and is loaded. The two smaller levels start past the end of RAM, and
  // each logs a message with the base address.
  EXPECT_NE(Load({RAM_END - 64, 8, 8, I8, 3}), nullptr);
  EXPECT_EQ(m_log.Count("Trying to use an invalid mipmap address 0x017fffc0"), 2u);

  WriteRegister(0x98, 3 << 10);
  EXPECT_EQ(Load({BASE, 8, 8, C8}), nullptr);

  m_device->refuses = [](const TextureConfig&) { return true; };
  EXPECT_EQ(Load({BASE, 16, 24}), nullptr);
  EXPECT_TRUE(m_log.Contains("Failed to allocate a 16x24x1 texture"));
}

TEST_F(Lookup, TexturesAndCopiesAreDumpedUnderTheirNames)
{
  SetVolatileSetting(Graphics::DumpTextures, true);
  SetVolatileSetting(Graphics::DumpEFBTarget, true);
  Start();
  Load({BASE, 4, 4, CMPR, 2});
  Copy({BASE, 8, 4, RGB565}, 1);
  EXPECT_THAT(
      Common::DoFileSearch({File::GetUserPath(UserPathIndex::DumpTexturesDir)}, {".png"}, true),
      testing::UnorderedElementsAre(testing::EndsWith("tex1_4x4_m_f6e9be5d70632cf5_14.png"),
                                    testing::EndsWith("tex1_4x4_m_f6e9be5d70632cf5_14_mip1.png"),
                                    testing::EndsWith("_8x4_4.png")));
}
}  // namespace
