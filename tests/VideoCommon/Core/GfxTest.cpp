/*
 * Exercises the graphics layer below the game's drawing: strides, framebuffer checks, staging
 * textures, clears and scaled copies, performance queries, the bounding box and peeks at the EFB.
 * Tests use the null device, a recording device whose draws and state can be examined, or small
 * subclasses that play the GPU's part. The staging texture and bounding box subclasses expose
 * their memory, so a test sees what a flush, read or write did to it. Where a result depends on
 * the global configuration or backend info, the test sets that first.
 */
#include <numeric>

#include <gmock/gmock.h>

#include "Core/System.h"
#include "Support/AlertCapture.h"
#include "VideoBackends/Null/NullTexture.h"
#include "VideoCommon/Commands/PixelEngine.h"
#include "VideoCommon/EFB/EFBInterface.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoFixture.h"

namespace
{
using Common::Rect;
using testing::ElementsAre;
using Gfx = VideoTest;

TEST_F(Gfx, StridesCountWholeBlocks)
{
  using enum AbstractTextureFormat;
  // Block formats count blocks of four texels, rounded down but at least one: BPTC at width 7
  // gives 7 / 4 = 1 block of 16 bytes, and DXT1 at width 2 still gives one block of 8. The other
  // formats multiply the width by the texel size, so RGBA16F gives 5 * 8 = 40.
  const std::tuple<AbstractTextureFormat, u32, u32> cases[] = {
      {RGBA8, 5, 20}, {RGBA16F, 5, 40}, {D16, 5, 10},  {D24_S8, 5, 20}, {D32F_S8, 5, 40},
      {DXT1, 2, 8},   {DXT5, 16, 64},   {BPTC, 7, 16}, {BPTC, 8, 32},
  };
  for (const auto& [format, width, stride] : cases)
    EXPECT_EQ(AbstractTexture::CalculateStrideForFormat(format, width), stride) << u32(format);

  Support::AlertCapture alerts;
  EXPECT_EQ(AbstractTexture::CalculateStrideForFormat(Undefined, 4), 0u);
  EXPECT_THAT(alerts.Texts(), ElementsAre("Unhandled texture format."));
}

TEST_F(Gfx, FramebuffersNeedMatchingRenderTargets)
{
  StartNullBackend();
  const auto make = [](TextureConfig config) {
    // The exclusive or adds the flag to configurations that leave it out and removes it from
    // no_target, which is the one that passes it in.
    config.flags ^= TextureConfig::RENDER_TARGET;
    return g_gfx->CreateTexture(config);
  };
  const auto color = make({8, 4}), depth = make({8, 4, 1, 1, 1, AbstractTextureFormat::D32F});
  const auto wider = make({9, 4}), mipped = make({8, 4, 2}), stereo = make({8, 4, 1, 2});
  const auto multisampled = make({8, 4, 1, 1, 4});
  const auto no_target = make({.width = 8, .height = 4, .flags = TextureConfig::RENDER_TARGET});

  EXPECT_TRUE(g_gfx->CreateFramebuffer(color.get(), depth.get(), {color.get()}));
  // At least one attachment is needed, and additional colour targets are refused without a main
  // one, even when a depth buffer is present.
  EXPECT_FALSE(g_gfx->CreateFramebuffer(nullptr, nullptr));
  EXPECT_FALSE(g_gfx->CreateFramebuffer(nullptr, depth.get(), {color.get()}));
  EXPECT_FALSE(g_gfx->CreateFramebuffer(stereo.get(), depth.get()));
  // Each misfit differs from the 8x4 attachments in one respect: width, mip levels, samples or the
  // render target flag. It must be refused both as the main colour target and as an additional
  // one.
  for (const auto* misfit : {&wider, &mipped, &multisampled, &no_target})
  {
    EXPECT_FALSE(g_gfx->CreateFramebuffer(misfit->get(), depth.get()));
    EXPECT_FALSE(g_gfx->CreateFramebuffer(color.get(), nullptr, {misfit->get()}));
  }

  const auto depth_only = g_gfx->CreateFramebuffer(nullptr, depth.get());
  EXPECT_EQ(depth_only->GetRect(), (Rect{0, 0, 8, 4}));
  EXPECT_FALSE(depth_only->HasColorBuffer());
}

// What an EFB copy leaves in guest memory on the null device: zeros.
TEST_F(Gfx, NullStagingTexturesHoldZerosWhateverIsCopied)
{
  StartNullBackend();
  EXPECT_EQ(g_gfx->GetSurfaceInfo().width, 0u);
  const auto texture = g_gfx->CreateTexture({4, 4});
  const auto staging = g_gfx->CreateStagingTexture(StagingTextureType::Mutable, {4, 4});
  ASSERT_TRUE(staging->IsMapped());
  EXPECT_EQ(staging->GetMappedStride(), 16u);

  std::array<u32, 16> texels;
  // Starting from ones shows that ReadTexels really writes the zeros, rather than leaving the
  // array alone.
  texels.fill(1);
  staging->CopyFromTexture(texture.get());
  staging->ReadTexels(staging->GetRect(), texels.data(), 16);
  EXPECT_THAT(texels, testing::Each(0u));
}

// Rows are padded, and a copy from the GPU arrives only with the flush.
struct PaddedStagingTexture final : Null::NullStagingTexture
{
  // The image is 3x2 texels, but each row takes four words, so words 3 and 7 of the memory are
  // padding. The pointer is set in the body, when the array has already been initialised. It
  // points into this object, so a copy would still refer to the original's memory.
  explicit PaddedStagingTexture(StagingTextureType type) : NullStagingTexture(type, {3, 2})
  {
    m_map_pointer = reinterpret_cast<u8*>(memory.data());
    m_map_stride = 4 * sizeof(u32);
  }
  void Flush() override
  {
    // The recognisable values 10 to 17 play the part of the GPU's data and overwrite whatever was
    // in memory, so a flush at the wrong moment shows up in the results.
    std::iota(memory.begin(), memory.end(), 10);
    NullStagingTexture::Flush();
  }
  std::array<u32, 8> memory = {};
};

TEST_F(Gfx, StagingTexturesFlushThenCopyByRows)
{
  PaddedStagingTexture staging(StagingTextureType::Mutable);
  staging.CopyFromTexture(nullptr, {}, 0, 0, {});

  std::array<u32, 6> texels = {};
  staging.ReadTexels({0, 0, 3, 2}, texels.data(), 12);
  // The padding word 13 is skipped between the rows, since the destination stride of 12 bytes is
  // exactly three texels.
  EXPECT_THAT(texels, ElementsAre(10, 11, 12, 14, 15, 16));

  // Two texels go into each row, from a source with a stride of 8 bytes: 10 and 11 land in words 1
  // and 2, 12 and 14 in words 5 and 6. WriteTexel then puts 16 at the start of the second row,
  // word 4. Another flush after the first write would bring back the old values.
  staging.WriteTexels({1, 0, 3, 2}, texels.data(), 8);
  staging.WriteTexel(0, 1, &texels[5]);
  EXPECT_THAT(staging.memory, ElementsAre(10, 10, 11, 13, 16, 12, 14, 17));
}

TEST_F(Gfx, StagingTexturesReportMisuseAndStayInBounds)
{
  Support::AlertCapture alerts;
  PaddedStagingTexture staging(StagingTextureType::Upload);
  const std::array<u32, 16> ones = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Each of these three writes leaves the 3x2 image, by its column, its left edge and its bottom
  // edge in turn. Each must raise one alert and write nothing.
  staging.WriteTexel(3, 0, ones.data());
  staging.WriteTexels({-1, 0, 2, 2}, ones.data(), 16);
  staging.WriteTexels({0, 0, 3, 3}, ones.data(), 16);
  EXPECT_EQ(alerts.Texts().size(), 3u);
  // A rectangle whose right and bottom lie before its left and top must not write anything either.
  staging.WriteTexels({3, 2, 0, 0}, ones.data(), 16);
  EXPECT_THAT(staging.memory, testing::Each(0));

  // Starting from 1 shows that the refused read still sets the result to zero.
  u32 texel = 1;
  staging.ReadTexel(0, 0, &texel);
  EXPECT_EQ(texel, 0u);
  EXPECT_THAT(alerts.Texts().back(), testing::HasSubstr("StagingTextureType::Upload"));
}

TEST_F(Gfx, ClearsAndCopiesFollowTheDevicesConventions)
{
  using Floats = std::array<float, 4>;
  RecordingGfx& gfx = StartWithWindow();
  g_backend_info.bSupportsReversedDepthRange = false;
  g_backend_info.bUsesLowerLeftOrigin = true;
  gfx.BindBackbuffer({});
  gfx.StoreEFBScissorAndViewport({1, 2, 3, 4}, 0, 0, 640, 528, 0, 1);

  // The colour is ARGB, so 0x80FF0033 becomes red 1, green 0, blue 0x33 / 255 = 0.2 and alpha 128
  // / 255. Depth uses the low 24 bits: 0x400000 / 0x1000000 = 0.25, which turns into 1 - 0.25 =
  // 0.75 without a reversed depth range.
  gfx.ClearRegion({0, 0, 5, 5}, true, true, true, 0x80FF0033, 0xFF400000);
  EXPECT_EQ(gfx.draws.back().Uniform<Floats>(0), (Floats{1, 0, 0.2f, 128 / 255.0f}));
  EXPECT_EQ(gfx.draws.back().Uniform<float>(16), 0.75f);

  const MemoryTexture source({100, 200});
  MemoryTexture target({.width = 50, .height = 50, .flags = TextureConfig::RENDER_TARGET});
  const auto framebuffer = g_gfx->CreateFramebuffer(&target, nullptr);
  // The uniforms hold left, top, width and height as fractions of the 100x200 source. With a lower
  // left origin the top becomes 1 - 50 / 200 = 0.75, and the target rows 10 to 20 of 50 become 30
  // to 40. Afterwards the stored EFB scissor must be back in place.
  gfx.ScaleTexture(framebuffer.get(), {0, 10, 50, 20}, &source, {25, 0, 75, 50});
  EXPECT_EQ(gfx.draws.back().Uniform<Floats>(0), (Floats{0.25f, 0.75f, 0.5f, 0.25f}));
  EXPECT_EQ(gfx.draws.back().scissor, (Rect{0, 30, 50, 40}));
  EXPECT_EQ(gfx.state.scissor, (Rect{1, 2, 3, 4}));
}

TEST_F(Gfx, PerfQueriesCountQuads)
{
  // The using declaration makes AddResult callable from the test.
  struct : PerfQueryBase
  {
    using PerfQueryBase::AddResult;
  } query;
  query.AddResult(PerfQueryGroup::EarlyZ, 42);
  query.AddResult(PerfQueryGroup::LateZ, 82);
  EXPECT_EQ(query.GetQueryResult(PerfQueryType::EarlyZOutput), 10u);
  EXPECT_EQ(query.GetQueryResult(PerfQueryType::LateZInput), 20u);
  // The raw counts are added before the division by four: (42 + 82) / 4 = 31, whereas adding the
  // two rounded results would give 30.
  EXPECT_EQ(query.GetQueryResult(PerfQueryType::BlendInput), 31u);
  query.ResetQuery();
  EXPECT_EQ(query.GetQueryResult(PerfQueryType::BlendInput), 0u);
}

// Holds the GPU's copy of the values in an array and logs each access, so that a test can check
// both the data and how many transfers were made.
struct LoggingBoundingBox final : BoundingBox
{
  bool Initialize() override { return true; }
  std::vector<s32> Read(u32 index, u32 count) override
  {
    log += "read ";
    // Pointers do not convert to s32, so the braces choose the vector's iterator range constructor
    // and copy count values.
    return {&gpu[index], &gpu[index] + count};
  }
  void Write(u32 index, std::span<const s32> values) override
  {
    log += fmt::format("write{}+{} ", index, values.size());
    std::ranges::copy(values, &gpu[index]);
  }

  std::array<s32, NUM_BBOX_VALUES> gpu = {};
  std::string log;
};

TEST_F(Gfx, TheBoundingBoxReachesTheGPUOnlyWhenItMust)
{
  LoggingBoundingBox box;
  g_backend_info.bSupportsBBox = true;
  // With the bounding box not yet enabled, a value that was set can be read back without any
  // access to the GPU.
  box.Set(2, 100);
  box.Flush();
  EXPECT_EQ(box.Get(2), 100);
  EXPECT_EQ(box.log, "");

  g_active_video_config.BBoxEnable = true;
  // Neighbouring changed values travel in one write, so 0 and 1 go together while 3 needs its own.
  // Index 2 is not written.
  for (const u32 index : {0, 1, 3})
    box.Set(index, 7);
  box.Flush();
  box.gpu = {-1, 20, 30, 40};
  // The value set here is still pending when the read happens and must win over the GPU's 20. One
  // read serves all three calls, and -1 comes back as 0xFFFF because the result is cut to 16 bits.
  box.Set(1, 5);
  EXPECT_THAT((std::array{box.Get(0), box.Get(1), box.Get(2)}), ElementsAre(0xFFFF, 5, 30));
  EXPECT_EQ(box.log, "write0+2 write3+1 read ");
}

TEST_F(Gfx, TheBoundingBoxLoadsExactlyFourValues)
{
  constexpr size_t COUNT_OFFSET = 30;
  g_backend_info.bSupportsBBox = true;
  LoggingBoundingBox box;
  const auto do_state = [&](PointerWrap& p) { box.DoState(p); };
  box.gpu = {1, 2, 3, 4};
  std::vector<u8> state = SaveState(do_state);
  // The last 20 bytes are a four-byte count followed by four values of four bytes.
  ASSERT_EQ(state.size(), COUNT_OFFSET + 20);

  box.gpu = {};
  EXPECT_TRUE(LoadState(state, do_state));
  EXPECT_THAT(box.gpu, ElementsAre(1, 2, 3, 4));

  box.gpu = {};
  // The extra bytes make sure that a count of 5 is refused for being wrong, not because the data
  // runs out. A refused state must leave the GPU's values untouched.
  state.resize(100);
  for (const u8 count : {0, 3, 5})
  {
    state[COUNT_OFFSET] = count;
    EXPECT_FALSE(LoadState(state, do_state));
    EXPECT_THAT(box.gpu, testing::Each(0));
  }
}

// Every pixel holds the same colour, with an alpha of 0x80.
class OneColorEFB final : public EFBInterface
{
public:
  bool ReinterpretPixelData(EFBConversionType) override { return false; }
  void PokeColor(u16, u16, u32) override {}
  void PokeDepth(u16, u16, u32) override {}

protected:
  u32 PeekColorInternal(u16, u16) override { return 0x8012'3456; }
  u32 PeekDepthInternal(u16, u16) override { return 0x77; }
};

TEST_F(Gfx, PeeksAtTheEFBReadItsAlphaAsThePixelEngineSays)
{
  // The register's offset serves as its place in the saved state, so the loop can set the alpha
  // mode by changing one byte and loading the state. The assertion on GetAlphaReadMode confirms
  // that the byte was the right one.
  constexpr size_t ALPHA_READ_OFFSET = PixelEngine::ALPHA_READ;
  PixelEngine::PixelEngineManager& engine = Core::System::GetInstance().GetPixelEngine();
  const auto do_state = [&](PointerWrap& p) { engine.DoState(p); };
  std::vector<u8> state = SaveState(do_state);

  g_video_config.EFBAccessEnable = true;
  OneColorEFB efb;
  const Support::AlertCapture alerts;
  // Mode 0 replaces the alpha with 0x00, mode 1 with 0xFF and mode 2 keeps the stored 0x80. Mode 3
  // reads as zero too, and the four peeks together raise a single alert.
  for (const auto& [mode, color] :
       {std::pair{0, 0x0012'3456u}, {1, 0xFF12'3456u}, {2, 0x8012'3456u}, {3, 0x0012'3456u}})
  {
    state[ALPHA_READ_OFFSET] = u8(mode);
    ASSERT_TRUE(LoadState(state, do_state));
    ASSERT_EQ(u32(engine.GetAlphaReadMode()), u32(mode));
    EXPECT_EQ(efb.PeekColor(639, 527), color) << mode;
  }
  EXPECT_EQ(alerts.Texts().size(), 1u);

  // The EFB is 640x528, so (639, 527) above is its last pixel. Coordinates past either edge read
  // as zero, as does every peek below once EFB access is switched off.
  EXPECT_EQ(efb.PeekColor(640, 0), 0u);
  EXPECT_EQ(efb.PeekDepth(0, 528), 0u);
  EXPECT_EQ(efb.PeekDepth(0, 0), 0x77u);
  g_video_config.EFBAccessEnable = false;
  EXPECT_EQ(efb.PeekColor(0, 0), 0u);
  EXPECT_EQ(efb.PeekDepth(0, 0), 0u);
}
}  // namespace
