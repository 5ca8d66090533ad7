/*
 * Checks that cached copies and the EFB survive a save and a load, and that damaged data is
 * refused or dropped. Tests turn the state into bytes with SaveState, change the live objects or
 * the bytes, and pass them to LoadState with the same function, since one routine handles both
 * directions. Expected sizes and offsets are spelled out from the layout, so a change to the saved
 * format has to be followed here.
 */
#include "CacheFixture.h"
#include "VideoCommon/EFB/FramebufferManager.h"
#include "VideoCommon/Textures/TMEM.h"

namespace
{
namespace Graphics = Config::Graphics;

class CacheState : public CacheTest
{
protected:
  // The next id and the count of entries come first.
  static constexpr size_t FIRST_CONFIG = 12;

  static void DoState(PointerWrap& p) { g_texture_cache->DoState(p); }

  // Takes the state by value and returns the changed copy, so one saved state serves many damaged
  // variants.
  static std::vector<u8> WithWord(std::vector<u8> state, size_t offset, u32 word)
  {
    std::memcpy(&state.at(offset), &word, sizeof(word));
    return state;
  }
};

TEST_F(CacheState, OnlyCopiesAreSavedAndOnlyIfWanted)
{
  Start();
  Load({BASE});
  const size_t empty_size = 8 + 4 + 4 + 4 * 4;
  EXPECT_EQ(SaveState(DoState).size(), empty_size);
  Copy({BASE + 0x1000}, 7);
  // A copy adds 36 bytes, which are eight words of configuration and the byte count of its texels,
  // then 8 * 8 texels of four bytes, then its entry's own data.
  EXPECT_EQ(SaveState(DoState).size(), empty_size + 36 + 8 * 8 * 4 + 69 + 8);
  SetVolatileSetting(Graphics::SaveTextureCacheToState, false);
  EXPECT_EQ(SaveState(DoState).size(), empty_size);
}

TEST_F(CacheState, CopiesComeBackWithTheirLayersAndLinks)
{
  SetVolatileSetting(Graphics::StereoMode, StereoMode::SideBySide);
  Start();
  Common::Rect shown;
  Copy({BASE}, 7);
  Copy({BASE + 0x1000, 16, 4, TextureFormat::XFB}, 9);
  // Asking for 8 lines where the copy has 4 builds a larger picture from it and links the two.
  // That link is the one reference expected after the load.
  m_cache->GetXFBTexture(BASE + 0x1000, 16, 8, 32, &shown);
  const std::vector<u8> state = SaveState(DoState);

  // Overwrites the saved value, so the 7 found below can come only from the state.
  Copy({BASE}, 1);
  ASSERT_TRUE(LoadState(state, DoState));
  EXPECT_EQ(SaveState(DoState), state);
  EXPECT_EQ(TexelOf(Load({BASE}), 7, 7, 0), Shade(7));
  EXPECT_EQ(TexelOf(Load({BASE}), 7, 7, 1), Shade(8));
  EXPECT_EQ(m_cache->GetXFBTexture(BASE + 0x1000, 16, 4, 32, &shown)->references.size(), 1u);
}

TEST_F(CacheState, ATextureThatOnlyTmemHoldsIsStillDrawnAfterALoad)
{
  Start();
  const auto do_state = [](PointerWrap& p) {
    TMEM::DoState(p);
    DoState(p);
  };
  Fill(BASE, 64, 0x11);
  Load({BASE});
  Copy({BASE}, 7);
  ASSERT_TRUE(LoadState(SaveState(do_state), do_state));
  // The copy at the same address shows 7. Getting 0x11 proves that unit 0 still uses the texture
  // in TMEM.
  EXPECT_EQ(TexelOf(m_cache->Load(0), 0, 0), Shade(0x11));
}

TEST_F(CacheState, ATextureThatCannotBeReadBackIsLeftOut)
{
  Start();
  const Support::AlertCapture alerts;
  Copy({BASE}, 7);
  m_device->refuses_staging = true;
  ASSERT_TRUE(LoadState(SaveState(DoState), DoState));
  EXPECT_TRUE(alerts.Contains("Failed to create staging texture for serialization"));
  EXPECT_FALSE(Load({BASE})->is_efb_copy);
}

TEST_F(CacheState, ImpossibleCountsFailAndImpossibleTexturesAreDropped)
{
  Start();
  Copy({BASE}, 7);
  const std::vector<u8> state = SaveState(DoState);
  // The number of entries at offset 8, the byte count of the first texture's texels at 44, and the
  // count in the last four bytes. None can be as large as 0x10000000 here, so the whole load
  // fails.
  for (const size_t count : {FIRST_CONFIG - 4, FIRST_CONFIG + 32, state.size() - 4})
    EXPECT_FALSE(LoadState(WithWord(state, count, 0x1000'0000), DoState)) << count;

  // Sets each of the eight configuration words to 65536 in turn. The load goes on without that
  // texture, and BASE is then decoded from guest memory.
  for (size_t field = 0; field < 8; ++field)
  {
    EXPECT_TRUE(LoadState(WithWord(state, FIRST_CONFIG + field * 4, 0x1'0000), DoState)) << field;
    EXPECT_FALSE(Load({BASE})->is_efb_copy) << field;
  }
}

TEST_F(CacheState, DamagedStatesDoNoHarm)
{
  Start();
  const Support::AlertCapture alerts;
  Common::Rect shown;
  // Touches the restored entries by loading, by building a picture and by ageing. A wrong size or
  // link that gets through shows up as an exception from the device's bounds checks.
  const auto use = [&] {
    Load({BASE, 16, 4});
    m_cache->GetXFBTexture(BASE + 0x1000, 16, 2, 32, &shown);
    m_cache->Cleanup(1000);
  };
  Copy({BASE, 4, 4}, 7, 64);
  Copy({BASE + 0x1000, 16, 1, TextureFormat::XFB}, 9);
  use();
  const std::vector<u8> state = SaveState(DoState);

  for (size_t size = 0; size < state.size(); size += 7)
    EXPECT_FALSE(LoadState({state.begin(), state.begin() + size}, DoState)) << size;
  for (size_t at = 0; at < state.size(); ++at)
  {
    // A load of damaged bytes may succeed or fail, so its result is ignored; what counts is that
    // the cache can be used afterwards.
    for (const u8 byte : {0x00, 0x01, 0xFF})
    {
      std::vector<u8> damaged = state;
      damaged[at] = byte;
      LoadState(damaged, DoState);
      ASSERT_NO_THROW(use()) << at;
    }
  }
}

TEST_F(CacheState, EachSaveReadsTheEFBAsItIsThenThroughTheSameStagingTextures)
{
  // The first colour texel follows 4 + 1 bytes of header and the 36 bytes before a texture's
  // texels.
  constexpr size_t COLOR_TEXELS = 4 + 1 + 36;
  Start();
  const auto do_state = [](PointerWrap& p) { g_framebuffer_manager->DoState(p); };
  const auto first_texel_saved = [&] {
    const std::vector<u8> state = SaveState(do_state);
    u32 texel;
    std::memcpy(&texel, &state.at(COLOR_TEXELS), sizeof(texel));
    return texel;
  };
  DeviceTexture& color = DeviceTexture::Of(*g_framebuffer_manager->GetEFBColorTexture());
  int made_before = m_device->staging_textures;

  color.Fill(0x1122'3344);
  EXPECT_EQ(first_texel_saved(), 0x1122'3344u);
  color.Fill(0x5566'7788);
  EXPECT_EQ(first_texel_saved(), 0x5566'7788u);
  // One for colour and one for depth, both made by the first save and used again by the second.
  EXPECT_EQ(m_device->staging_textures - made_before, 2);

  // A larger EFB needs larger ones.
  SetVolatileSetting(Graphics::InternalResolution, 2);
  EndFrame();
  made_before = m_device->staging_textures;
  EXPECT_EQ(SaveState(do_state).size(), 4 + 1 + 2 * (36 + 1280 * 1056 * 4));
  EXPECT_EQ(m_device->staging_textures - made_before, 2);
}

TEST_F(CacheState, TheEFBIsDrawnBackUnlessItsLayersDiffer)
{
  Start();
  const auto do_state = [](PointerWrap& p) { g_framebuffer_manager->DoState(p); };
  g_framebuffer_manager->StorePixelFormat(PixelFormat::Z24);
  const std::vector<u8> state = SaveState(do_state);
  EXPECT_EQ(state.size(), 4 + 1 + 2 * (36 + 640 * 528 * 4));

  SetVolatileSetting(Graphics::InternalResolution, 2);
  EndFrame();
  g_framebuffer_manager->StorePixelFormat(PixelFormat::Y8);
  ASSERT_TRUE(LoadState(state, do_state));
  EXPECT_EQ(g_framebuffer_manager->GetPrevPixelFormat(), PixelFormat::Z24);
  ASSERT_EQ(m_device->draws.size(), 1u);
  // The saved picture is 640 by 528, and one draw stretches it over the whole EFB at scale 2.
  EXPECT_EQ(m_device->draws[0].scissor, (Common::Rect{0, 0, 1280, 1056}));

  SetVolatileSetting(Graphics::StereoMode, StereoMode::SideBySide);
  EndFrame();
  ASSERT_TRUE(LoadState(state, do_state));
  // The state has one layer and the stereo EFB two. The load still succeeds, but no draw is added
  // to the earlier one.
  EXPECT_EQ(m_device->draws.size(), 1u);
  EXPECT_TRUE(m_log.Contains("Failed to deserialize EFB contents. Clearing instead."));
}
}  // namespace
