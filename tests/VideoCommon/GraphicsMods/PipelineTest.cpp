/*
 * Checks custom pipelines at three levels: the shader cache asked directly, the "custom_pipeline"
 * action created from JSON, and a whole mod loaded from a user folder whose action hands out a
 * material. The cache and the material answer before their work is done, so the tests ask again,
 * with a frame triggered in between, until a result appears. The recording device counts the
 * shaders created under each name, which shows whether waiting or asking again repeats work.
 */
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <picojson.h>

#include "Common/UserPaths.h"
#include "ResourceFixture.h"
#include "Support/LogCapture.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModGroup.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModActionFactory.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"
#include "VideoCommon/Resources/MaterialResource.h"
#include "VideoCommon/Shaders/CustomShaderCache.h"

using namespace VideoCommon;
using testing::HasSubstr;

namespace
{
using CustomShaderCacheTest = ResourceTest;
using CustomPipelines = ResourceTest;

AbstractPipelineConfig RegularConfig(const AbstractShader& vertex, const AbstractShader& pixel)
{
  return {.vertex_shader = &vertex, .pixel_shader = &pixel};
}
}  // namespace

TEST_F(CustomShaderCacheTest, PipelinesAreMadeInTheBackgroundForEachListOfPieces)
{
  // The configuration only points to these shaders. Declared before the cache, they are destroyed
  // after it and stay valid for the work it queues.
  const AbstractShader vertex(ShaderStage::Vertex);
  const AbstractShader pixel(ShaderStage::Pixel);
  const AbstractPipelineConfig config = RegularConfig(vertex, pixel);
  CustomShaderCache cache;
  const PipelineUid uid = {};
  const CustomShaderContents first = {{"a", ""}, {"b", ""}};
  const CustomShaderContents reversed = {{"b", ""}, {"a", ""}};

  EXPECT_EQ(cache.GetPipelineAsync(uid, first, config), std::nullopt);
  std::optional<const AbstractPipeline*> pipeline;
  WaitUntil([&] {
    Frame();
    pipeline = cache.GetPipelineAsync(uid, first, config);
    return pipeline.has_value();
  });
  // An empty optional means still pending, while a null pointer inside one would be an answer
  // without a pipeline. Both are ruled out before the pointer is read.
  ASSERT_TRUE(pipeline && *pipeline);
  // Its own pixel shader, and the draw's vertex shader.
  EXPECT_NE((*pipeline)->GetConfig().pixel_shader, &pixel);
  EXPECT_EQ((*pipeline)->GetConfig().vertex_shader, &vertex);
  // The request was repeated each frame while pending, yet only one shader was built for it.
  EXPECT_EQ(m_gfx->ShadersNamed("Custom Pixel Shader").size(), 1u);

  // The pipeline for a then b is ready by now, so an empty answer shows that the order of the
  // pieces is part of the key.
  EXPECT_EQ(cache.GetPipelineAsync(uid, reversed, config), std::nullopt);
  // Waits for the work it has queued, then forgets everything.
  cache.Reload(GetShaderHostConfig());
  EXPECT_EQ(cache.GetPipelineAsync(uid, first, config), std::nullopt);
}

TEST_F(CustomShaderCacheTest, AnUberPipelineWithoutShadersStaysPending)
{
  const AbstractShader pixel(ShaderStage::Pixel);
  CustomShaderCache cache;
  const UberPipelineUid uid = {};
  const AbstractPipelineConfig config = {.pixel_shader = &pixel};
  EXPECT_EQ(cache.GetUberPipelineAsync(uid, {{"a", ""}}, config), std::nullopt);
  WaitUntil([&] {
    Frame();
    return !m_gfx->ShadersNamed("Custom Uber Pixel Shader").empty();
  });
  // The pixel shader exists from here on, but the configuration has no vertex shader. The answer
  // must stay pending, and the repeated requests must not build the pixel shader again.
  for (int frame = 0; frame < 20; ++frame)
  {
    Frame();
    EXPECT_EQ(cache.GetUberPipelineAsync(uid, {{"a", ""}}, config), std::nullopt);
  }
  EXPECT_EQ(m_gfx->ShadersNamed("Custom Uber Pixel Shader").size(), 1u);
}

TEST(CustomPipelineAction, NeedsAMaterialAssetName)
{
  const Support::LogCapture log(Common::Log::LogType::Video);
  // A value of the wrong type, a missing key and a document that is not an object: each is refused
  // with one message, hence the count of three.
  for (const char* data : {R"({"material_asset": 5})", "{}", "[]"})
  {
    picojson::value value;
    picojson::parse(value, data);
    EXPECT_EQ(CreateGraphicsModAction("custom_pipeline", value), nullptr) << data;
  }
  EXPECT_EQ(log.Count("Failed to load custom pipeline action, 'material_asset' does not have a "
                      "value"),
            3u);
}

TEST_F(CustomPipelines, AModsAssetsReachItsMaterialsFromItsFolder)
{
  const std::string game = "GQZE4K";
  const std::string folder = fmt::format("Load/GraphicMods/{}/invert/", game);
  // This file lies outside the mod's folder and is named by its absolute path, which is warned
  // about but still loaded. The shader's files are given by bare names and are found in the mod's
  // folder.
  const std::string absolute =
      m_folder.Write("elsewhere/material.json",
                     R"({"shader_asset": "shader", "next_material_asset": "",
                                                 "properties": [], "textures": []})");
  Write(folder + "shader.json", R"({"properties": [], "samplers": []})");
  Write(folder + "vertex.glsl", "");
  Write(folder + "pixel.glsl", "");
  // Doubled braces come out as single ones; the lone pair inside the material entry takes the
  // absolute path.
  Write(folder + "metadata.json", fmt::format(R"({{
      "meta": {{"title": "invert"}},
      "groups": [{{"name": "g", "targets": [{{"type": "efb", "texture_filename": "efb1_32x32_6"}}]}}],
      "features": [{{"group": "g", "action": "custom_pipeline",
                     "action_data": {{"material_asset": "material"}}}}],
      "assets": [{{"name": "material", "data": {{"material": "{}"}}}},
                 {{"name": "shader", "data": {{"metadata": "shader.json",
                   "vertex_shader": "vertex.glsl", "pixel_shader": "pixel.glsl"}}}}]}})",
                                              absolute));
  Write(fmt::format("Config/GraphicMods/{}.json", game),
        fmt::format(R"({{"mods": [{{"source": "user", "path": "{}/invert/metadata.json",
                                   "enabled": true, "weight": 0}}]}})",
                    game));

  const Support::LogCapture log(Common::Log::LogType::Video);
  GraphicsModGroupConfig config(game);
  config.Load();
  GraphicsModManager mods;
  mods.Load(config);
  EXPECT_TRUE(log.Contains("Specified graphics mod asset 'material' for mod 'invert' has an "
                           "absolute path, you shouldn't release this to users."));

  // Matches the target "efb1_32x32_6": width 32, height 32 and format 6.
  const GraphicsModManager::ActionList& actions =
      mods.GetEFBActions({.height = 32, .width = 32, .texture_format = 6});
  ASSERT_EQ(actions.size(), 1u);
  MaterialResource* material = nullptr;
  // The pointer stays null until the action supplies a material, so it is tested before its state
  // is read.
  WaitUntil([&] {
    actions[0]->OnEFBCopyMaterial(&material);
    Frame();
    return material && material->GetState() != Resource::State::Pending;
  });
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetState(), Resource::State::Ready);
  ASSERT_NE(material->GetData()->pipeline, nullptr);
}
