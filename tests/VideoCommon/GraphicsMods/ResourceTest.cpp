/*
 * Follows assets from files to usable resources: a library reads the files, a loader runs the
 * loads on its threads, a cache holds the data within a memory budget, and the resource manager
 * builds textures, shaders and materials from it. Tests of resources ask and trigger a frame in
 * turn until the state changes, because loads finish on other threads and their results are
 * collected as frames end. Other tests drive the library, the loader or the texture pool directly.
 * The material tests share one shader, texture and material, and alter files to see what is
 * rebuilt.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"
#include "ResourceFixture.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "VideoCommon/Assets/CustomAssetCache.h"
#include "VideoCommon/Assets/CustomAssetLoader.h"
#include "VideoCommon/Assets/DirectFilesystemAssetLibrary.h"
#include "VideoCommon/Assets/MaterialAsset.h"
#include "VideoCommon/Assets/ShaderAsset.h"
#include "VideoCommon/Assets/TextureAsset.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/Resources/MaterialResource.h"
#include "VideoCommon/Resources/ShaderResource.h"
#include "VideoCommon/Resources/TextureDataResource.h"
#include "VideoCommon/Resources/TextureResource.h"

using namespace VideoCommon;
using testing::HasSubstr;
using testing::Not;
using State = Resource::State;

namespace
{
// These files come from the source tree, unlike the ones that tests write into the scratch folder.
std::string Fixture(std::string_view name)
{
  return Support::SourcePath("tests/VideoCommon/GraphicsMods/textures/") + std::string(name);
}

// The source uses strength and samp0 without declaring them. With a strength of 1 it inverts: a
// red of 0.25 becomes 0.75, and alpha is kept.
constexpr std::string_view INVERT_SOURCE =
    R"(void process_fragment(in CorvaneFragmentInput frag_input,
                      out CorvaneFragmentOutput frag_output)
{
	vec4 color = texture(samp0, frag_input.tex0);
	frag_output.main = vec4(vec3(strength) - color.rgb, color.a);
}
)";

// Sampler type 1 is declared as a sampler2D and type 2 as a samplerCube, which the test of the
// generated pixel shader relies on.
constexpr std::string_view INVERT_METADATA = R"({
  "properties": [{"type": "float", "description": "", "code_name": "strength", "default": 1}],
  "samplers": [{"name": "tint", "type": 1}, {"name": "env", "type": 2}]})";

// Both text arguments are pasted in unescaped: textures must be a complete JSON array, and next an
// asset id, where the empty default ends the chain.
std::string Material(float strength, std::string_view textures = R"([{"asset": "tint"}])",
                     std::string_view next = "")
{
  return fmt::format(R"({{"shader_asset": "invert", "next_material_asset": "{}",
                          "properties": [{{"type": "float", "value": {}}}],
                          "textures": {}}})",
                     next, strength, textures);
}

// The float is the shader's only property and so starts the buffer. It is copied out because the
// buffer holds plain bytes.
float FirstProperty(const MaterialResource::Data& data)
{
  float value = 0;
  EXPECT_GE(data.uniform_buffer.size(), sizeof(value));
  std::memcpy(&value, data.uniform_buffer.data(), sizeof(value));
  return value;
}

// Prepares a working material "material" that uses the shader "invert" and the texture "tint".
// Nothing is requested in the constructor, so a test can still overwrite a file before the first
// load.
class MaterialResources : public ResourceTest
{
protected:
  MaterialResources()
  {
    Write("invert/metadata.json", INVERT_METADATA);
    Write("invert/vertex.glsl", "");
    Write("invert/pixel.glsl", INVERT_SOURCE);
    Register("invert", {{"metadata", "invert/metadata.json"},
                        {"vertex_shader", "invert/vertex.glsl"},
                        {"pixel_shader", "invert/pixel.glsl"}});
    // Register would place the name below the scratch folder, so the path into the source tree is
    // set on the library directly.
    m_library->SetAssetIDMapData("tint", {{"texture", Fixture("tex.png")}});
    Write("material.json", Material(1.0f));
    Register("material", {{"material", "material.json"}});
  }

  // Asks once and does not wait. The same id gives the same resource, so tests that wait for a
  // reload keep their first pointer and call this only to keep the request alive.
  MaterialResource* Request(const std::string& asset_id = "material")
  {
    return Manager().GetMaterialFromAsset(asset_id, m_library);
  }
  MaterialResource* SettleMaterial(const std::string& asset_id = "material")
  {
    return Settle<MaterialResource>([&] { return Request(asset_id); });
  }
};
}  // namespace

TEST(CustomAssetCache, BudgetLeavesTheLargerOfHalfAndTwoGiB)
{
  constexpr u64 GIB = u64{1} << 30;
  // What stays free is the larger of half the memory and 2 GiB. For 3 GiB, half would be 1.5, so 2
  // stay free and 1 is the budget; for 16 GiB, 8 stay free. With 1 GiB the result stops at 0
  // instead of wrapping around.
  const std::pair<u64, u64> cases[] = {{GIB, 0}, {2 * GIB, 0}, {3 * GIB, GIB}, {16 * GIB, 8 * GIB}};
  for (const auto& [total, budget] : cases)
    EXPECT_EQ(CustomAssetCache::BudgetFor(total), budget) << total;
}

TEST(CustomAssetLoader, AnAssetListedTwiceLoadsOnce)
{
  class CountingLibrary final : public CustomAssetLibrary
  {
  public:
    LoadInfo LoadRawTexture(const AssetID&, CustomTextureData*) override { return {}; }
    LoadInfo LoadTexture(const AssetID&, TextureData*) override { return {}; }
    LoadInfo LoadShader(const AssetID&, ShaderData*) override { return {}; }
    LoadInfo LoadMaterial(const AssetID& id, MaterialData*) override
    {
      // The conditional picks the counter itself, not its value, so the increment reaches the
      // member. The counters are atomic because loader threads raise them.
      ++(id == "a" ? loads_of_a : loads_of_b);
      return {100};
    }
    LoadInfo LoadMesh(const AssetID&, MeshData*) override { return {}; }
    std::atomic<int> loads_of_a = 0;
    std::atomic<int> loads_of_b = 0;
  };
  const auto library = std::make_shared<CountingLibrary>();
  // The last argument is the handle by which a result names its asset. The loader is given bare
  // pointers, so the assets are declared before it and outlive it.
  MaterialAsset a(library, "a", 0);
  MaterialAsset b(library, "b", 1);

  CustomAssetLoader loader;
  loader.Initialize();
  std::vector<CustomAssetLoader::LoadResult> results;
  s64 bytes = 0;
  // Results add up over the calls, so the count is the total since the start of the test. The
  // assertion at the end leaves only this lambda, not the test.
  const auto collect_until = [&](size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (results.size() < count && std::chrono::steady_clock::now() < deadline)
    {
      auto [more, more_bytes] = loader.TakeLoadResults();
      results.insert(results.end(), more.begin(), more.end());
      bytes += more_bytes;
      std::this_thread::yield();
    }
    ASSERT_EQ(results.size(), count);
  };

  loader.ScheduleAssetsToLoad({&a, &a}, u64{1} << 20);
  collect_until(1);
  // Anything still waiting is replaced by this list, which ends after b.
  loader.ScheduleAssetsToLoad({&b}, u64{1} << 20);
  collect_until(2);
  // The threads are stopped before the counters are read, so that no load can still change them.
  loader.Shutdown();

  EXPECT_EQ(library->loads_of_a, 1);
  EXPECT_EQ(library->loads_of_b, 1);
  EXPECT_EQ(results[0].handle, 0u);
  EXPECT_TRUE(results[0].loaded);
  // One load of a and one of b, at 100 bytes each.
  EXPECT_EQ(bytes, 200);
  EXPECT_TRUE(loader.TakeLoadResults().first.empty());
}

// The cache schedules what it has not yet collected; a result that waits for it answers the asset.
TEST(CustomAssetLoader, AnAssetWhoseResultWaitsIsNotLoadedAgain)
{
  // Loads of "held" wait at the gate, so that both threads are busy while the test schedules.
  class GatedLibrary final : public CustomAssetLibrary
  {
  public:
    LoadInfo LoadRawTexture(const AssetID&, CustomTextureData*) override { return {}; }
    LoadInfo LoadTexture(const AssetID&, TextureData*) override { return {}; }
    LoadInfo LoadShader(const AssetID&, ShaderData*) override { return {}; }
    LoadInfo LoadMaterial(const AssetID& id, MaterialData*) override
    {
      // Other ids skip the gate, so "quick" finishes at once while loads of "held" block.
      if (id != "held")
      {
        ++loads_of_quick;
        return {100};
      }
      // The lock guards held_loads and open. Waiting releases it, so the second thread can enter
      // and the test can read the count. A notification wakes every waiter, and the condition
      // sends a loader thread back to sleep until the gate is open.
      std::unique_lock lock(gate_lock);
      ++held_loads;
      gate_changed.notify_all();
      gate_changed.wait(lock, [this] { return open; });
      return {100};
    }
    LoadInfo LoadMesh(const AssetID&, MeshData*) override { return {}; }

    std::atomic<int> loads_of_quick = 0;
    std::mutex gate_lock;
    std::condition_variable gate_changed;
    int held_loads = 0;
    bool open = false;
  };
  const auto library = std::make_shared<GatedLibrary>();
  MaterialAsset quick(library, "quick", 0);
  // The same id under two handles counts as two assets, so each one occupies a thread.
  MaterialAsset first_held(library, "held", 1);
  MaterialAsset second_held(library, "held", 2);
  constexpr u64 ALLOWANCE = u64{1} << 20;

  CustomAssetLoader loader;
  loader.Initialize();
  loader.ScheduleAssetsToLoad({&quick}, ALLOWANCE);
  // One deadline covers all the waits of this test, not 20 seconds for each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (library->loads_of_quick == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  // The counter rises inside the load, before the loader can store the result. Seeing 1 here does
  // not yet mean that a result is waiting, which is why both threads are blocked next.
  ASSERT_EQ(library->loads_of_quick, 1);

  // Once both threads hold a load, the one that loaded "quick" has left its result.
  loader.ScheduleAssetsToLoad({&first_held, &second_held}, ALLOWANCE);
  {
    std::unique_lock lock(library->gate_lock);
    ASSERT_TRUE(
        library->gate_changed.wait_until(lock, deadline, [&] { return library->held_loads == 2; }));
  }
  // The result of "quick" has not been taken yet, so this request must be answered by it. A second
  // load could not start now, but it would run once the gate opens and show in the final count.
  loader.ScheduleAssetsToLoad({&quick}, ALLOWANCE);
  std::vector<CustomAssetLoader::LoadResult> results = loader.TakeLoadResults().first;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].handle, quick.GetHandle());

  {
    // Set under the lock, so that a thread cannot check the condition, miss the change and then
    // sleep through the notification.
    const std::lock_guard lock(library->gate_lock);
    library->open = true;
  }
  library->gate_changed.notify_all();
  // Three in all: the one for "quick" taken above and the two held loads.
  while (results.size() < 3 && std::chrono::steady_clock::now() < deadline)
  {
    auto more = loader.TakeLoadResults().first;
    results.insert(results.end(), more.begin(), more.end());
    std::this_thread::yield();
  }
  ASSERT_GE(results.size(), 3u);
  // A thread that finished a held load took whatever waited before the test could stop it.
  loader.Shutdown();
  EXPECT_EQ(library->loads_of_quick, 1);
  EXPECT_EQ(results.size(), 3u);
}

TEST_F(ResourceTest, RequestsFindTheResourceMadeFirst)
{
  m_library->SetAssetIDMapData("tex", {{"texture", Fixture("tex.png")}});
  // Both calls return the same pointer although nothing has been loaded yet: a resource exists
  // from its first request on.
  EXPECT_EQ(Manager().GetTextureFromAsset("tex", m_library),
            Manager().GetTextureFromAsset("tex", m_library));

  // A shader is found by its asset id and the number after it. The preprocessor text is not
  // compared, so other defines under the number 7 still give the first shader, while 8 makes a new
  // one.
  const ShaderResource* first = Manager().GetShaderFromAsset("s", 7, {}, "#define A\n", m_library);
  EXPECT_EQ(Manager().GetShaderFromAsset("s", 7, {}, "#define B\n", m_library), first);
  EXPECT_NE(Manager().GetShaderFromAsset("s", 8, {}, "#define A\n", m_library), first);

  // Both start out zeroed and then differ in the depth test alone, which is enough to give the
  // same asset two materials.
  PipelineUid one = {};
  PipelineUid two = {};
  two.depth_state.SetTestEnable(true);
  EXPECT_NE(Manager().GetMaterialFromAsset("m", one, m_library),
            Manager().GetMaterialFromAsset("m", two, m_library));
  EXPECT_EQ(Manager().GetMaterialFromAsset("m", one, m_library),
            Manager().GetMaterialFromAsset("m", one, m_library));
}

TEST_F(ResourceTest, TextureDataWaitsForItsLoad)
{
  m_library->SetAssetIDMapData("tex", {{"texture", Fixture("tex.png")}});
  TextureDataResource* const data = Manager().GetTextureDataFromAsset("tex", m_library);
  EXPECT_EQ(data->GetState(), State::Pending);
  EXPECT_EQ(data->GetData(), nullptr);

  // The resource may take the data before its load has stamped the time, and so with the time of
  // no load; the load's notice, collected a frame later, brings the time with it.
  WaitUntil([&] {
    // The returned pointer can be ignored, since a repeated request finds the resource that data
    // already points to.
    Manager().GetTextureDataFromAsset("tex", m_library);
    Frame();
    return data->GetState() == State::Ready && data->GetLoadTime() > 0;
  });
  ASSERT_EQ(data->GetState(), State::Ready);
  ASSERT_NE(data->GetData(), nullptr);
  // The PNG and its two mip files.
  EXPECT_EQ(data->GetData()->slices.at(0).levels.size(), 3u);
}

TEST_F(ResourceTest, CubeMapsUploadEveryLevelOfEverySlice)
{
  Write("cube.json", R"({"type": "texturecube"})");
  m_library->SetAssetIDMapData(
      "cube", {{"texture", Fixture("cube.dds")}, {"metadata", m_folder.Path("cube.json")}});
  const TextureResource* const cube =
      Settle<TextureResource>([&] { return Manager().GetTextureFromAsset("cube", m_library); });
  ASSERT_EQ(cube->GetState(), State::Ready);
  const TextureResource::Data& data = *cube->GetData();
  EXPECT_EQ(data.config.layers, 6u);
  EXPECT_EQ(data.config.type, AbstractTextureType::CubeMap);

  // The uploads are compared as an ordered list, so the nesting below matters: all levels of one
  // layer come before the next layer.
  std::vector<RecordingGfx::Upload> expected;
  const auto& slices = data.asset_data->texture_data.slices;
  for (u32 layer = 0; layer < 6; ++layer)
  {
    for (u32 level = 0; level < data.config.levels; ++level)
    {
      const auto& source = slices[layer].levels[level];
      expected.push_back({layer, level, source.width, source.height, source.data});
    }
  }
  EXPECT_EQ(m_gfx->UploadsOf(data.texture.get()), expected);
}

TEST_F(ResourceTest, TexturesWhoseSlicesDoNotFitTheirTypeFail)
{
  // Six slices, read as a 2D texture.
  Write("flat.json", R"({"type": "texture2d"})");
  // The same file loads as a cube map in the test above, so only the type in the metadata makes it
  // fail here.
  m_library->SetAssetIDMapData(
      "flat", {{"texture", Fixture("cube.dds")}, {"metadata", m_folder.Path("flat.json")}});
  EXPECT_EQ(Settle<TextureResource>([&] {
              return Manager().GetTextureFromAsset("flat", m_library);
            })->GetState(),
            State::Failed);
}

TEST_F(MaterialResources, AMaterialBuildsItsShaderTexturesAndUniforms)
{
  // Replaces the file from the constructor before the first request, so the first load already
  // reads this version. The first entry names a texture and the second leaves it empty.
  Write("material.json", Material(0.5f, R"([{"asset": "tint", "sampler_origin": "texture_hash",
                           "texture_hash": "tex1_8x8_0123456789abcdef_5"}, {"asset": ""}])"));
  const MaterialResource* const material = SettleMaterial();
  ASSERT_EQ(material->GetState(), State::Ready);
  const MaterialResource::Data& data = *material->GetData();
  ASSERT_NE(data.pipeline, nullptr);
  EXPECT_EQ(data.pipeline->GetConfig().usage, AbstractPipelineUsage::Utility);
  // The single float takes 4 bytes, and the buffer is padded to 16.
  EXPECT_EQ(data.uniform_buffer.size(), 16u);
  EXPECT_EQ(FirstProperty(data), 0.5f);
  // The define is 1 where the material's entry names a texture and 0 where it is empty.
  EXPECT_EQ(data.preprocessor, "#define HAS_SAMPLER_0 1\n#define HAS_SAMPLER_1 0\n");

  ASSERT_EQ(data.texture_bindings.size(), 2u);
  const TextureResource* const tint = Manager().GetTextureFromAsset("tint", m_library);
  EXPECT_EQ(data.texture_bindings[0].texture, tint->GetData()->texture.get());
  // The game uses units 0 to 7, so the first custom sampler gets 8 and the second 9.
  EXPECT_EQ(data.texture_bindings[0].sampler_index, 8u);
  EXPECT_EQ(data.texture_bindings[0].sampler_origin,
            MaterialTextureEntry::SamplerOrigin::TextureHash);
  EXPECT_EQ(data.texture_bindings[0].texture_hash, "tex1_8x8_0123456789abcdef_5");
  // The shader's second sampler is a cube map, and the entry names no texture.
  ASSERT_NE(data.texture_bindings[1].texture, nullptr);
  EXPECT_EQ(data.texture_bindings[1].texture->GetConfig().type, AbstractTextureType::CubeMap);
  EXPECT_EQ(data.texture_bindings[1].sampler_index, 9u);

  const std::vector<std::string> pixel = m_gfx->ShadersNamed("Custom Pixel Shader");
  // The shader may be built again when its asset's load is reported twice.
  ASSERT_FALSE(pixel.empty());
  // The defines have to stand above the sampler declarations, because the conditions after each
  // declaration test them.
  EXPECT_THAT(pixel.back(), HasSubstr("#define HAS_SAMPLER_0 1\n#define HAS_SAMPLER_1 0\n"
                                      "SAMPLER_BINDING(8) uniform sampler2D samp_tint;\n"
                                      "#if HAS_SAMPLER_0 == 1\n#define HAS_tint 1\n#endif\n\n"
                                      "SAMPLER_BINDING(9) uniform samplerCube samp_env;\n"
                                      "#if HAS_SAMPLER_1 == 1\n#define HAS_env 1\n#endif\n\n"));
  // The shader's own properties follow the last built-in member of the uniform block, in which
  // strength is the first.
  EXPECT_THAT(pixel.back(), HasSubstr("\tuint efb_scale_pad3;\nfloat strength;"));
  // The vertex source is empty, so the pass keeps the default stage.
  const std::vector<std::string> vertex = m_gfx->ShadersNamed("Custom Vertex Shader");
  ASSERT_FALSE(vertex.empty());
  EXPECT_THAT(vertex.back(),
              HasSubstr("corvane_process_emulated_vertex(vertex_input, vertex_output);"));
}

TEST_F(MaterialResources, MalformedMaterialsFail)
{
  Write("broken/metadata.json", INVERT_METADATA);
  Write("broken/vertex.glsl", "");
  Write("broken/pixel.glsl", "#error no\nvoid process_fragment() {}");
  Register("broken", {{"metadata", "broken/metadata.json"},
                      {"vertex_shader", "broken/vertex.glsl"},
                      {"pixel_shader", "broken/pixel.glsl"}});
  // One sampler more than there are units after the game's eight.
  std::vector<std::string> samplers;
  for (int i = 0; i < 9; ++i)
    samplers.push_back(fmt::format(R"({{"name": "s{}", "type": 1}})", i));
  Write("crowded/metadata.json",
        fmt::format(R"({{"properties": [], "samplers": [{}]}})", fmt::join(samplers, ",")));
  Write("crowded/vertex.glsl", "");
  Write("crowded/pixel.glsl", INVERT_SOURCE);
  Register("crowded", {{"metadata", "crowded/metadata.json"},
                       {"vertex_shader", "crowded/vertex.glsl"},
                       {"pixel_shader", "crowded/pixel.glsl"}});
  // Nine entries that all name a valid texture, so it is their number that makes the material fail
  // and not a missing file.
  const std::string nine_textures =
      fmt::format("[{}]", fmt::join(std::vector<std::string>(9, R"({"asset": "tint"})"), ","));
  // SELF stands for the material's own id.
  const std::pair<const char*, std::string> cases[] = {
      {"no shader asset", R"({"shader_asset": "", "next_material_asset": "", "properties": [],
                             "textures": []})"},
      {"a shader that does not compile", R"({"shader_asset": "broken", "next_material_asset": "",
                                            "properties": [], "textures": []})"},
      {"nine textures", Material(1, nine_textures)},
      {"a chain that comes back", Material(1, "[]", "SELF")},
      {"a shader with nine samplers", R"({"shader_asset": "crowded", "next_material_asset": "",
                                         "properties": [], "textures": []})"},
  };
  for (const auto& [name, text] : cases)
  {
    // Each case gets its own id and file, so it builds a new resource and cannot meet the result
    // of an earlier case.
    const std::string asset_id = fmt::format("case {}", name);
    // Only the chain case contains SELF. It becomes "case a chain that comes back", so that this
    // material names itself as the next one, which has to end in failure and not in endless
    // waiting.
    Write(asset_id + ".json", ReplaceAll(text, "SELF", asset_id));
    Register(asset_id, {{"material", asset_id + ".json"}});
    EXPECT_EQ(SettleMaterial(asset_id)->GetState(), State::Failed) << name;
  }
}

TEST(AssetLibrary, LoadsCheckTheRolesOfTheirFiles)
{
  const Support::ScratchFolder folder;
  const std::string png = Fixture("tex.png");
  const std::string metadata = folder.Write("meta.json", R"({"type": "texture2d",
                       "filter_mode": {"min": "near", "mag": "near", "mipmap": "linear"}})");
  const std::string material = folder.Write("material.json", Material(1));
  const std::string shader_meta = folder.Write("shader.json", INVERT_METADATA);
  const std::string vertex = folder.Write("vertex.glsl", "// vertex\n");
  const std::string pixel = folder.Write("pixel.glsl", INVERT_SOURCE);
  // No manager or loader takes part here: each load runs directly in the call and reports its
  // bytes, where 0 means failure.
  DirectFilesystemAssetLibrary library;
  library.SetAssetIDMapData("plain", {{"texture", png}});
  library.SetAssetIDMapData("typed", {{"texture", png}, {"metadata", metadata}});
  // The extra role makes three files, which LoadTexture refuses below while LoadRawTexture still
  // finds its texture.
  library.SetAssetIDMapData("three", {{"texture", png}, {"metadata", metadata}, {"x", png}});
  library.SetAssetIDMapData("material", {{"anything", material}});
  library.SetAssetIDMapData("two materials", {{"a", material}, {"b", material}});
  library.SetAssetIDMapData(
      "shader", {{"metadata", shader_meta}, {"vertex_shader", vertex}, {"pixel_shader", pixel}});
  library.SetAssetIDMapData(
      "misspelt", {{"metadata", shader_meta}, {"vertex_shader", vertex}, {"pixel_shaders", pixel}});

  TextureData plain;
  EXPECT_NE(library.LoadTexture("plain", &plain).bytes_loaded, 0u);
  EXPECT_EQ(plain.type, TextureDataType::Texture2D);
  // Without a metadata file the texture is two-dimensional and its sampler linear.
  EXPECT_EQ(plain.sampler, RenderState::GetLinearSamplerState());
  TextureData typed;
  EXPECT_NE(library.LoadTexture("typed", &typed).bytes_loaded, 0u);
  EXPECT_EQ(typed.type, TextureDataType::Texture2D);
  EXPECT_FALSE(typed.sampler.MinLinear());
  EXPECT_TRUE(typed.sampler.MipmapLinear());

  // Capturing starts after the loads that succeed. The messages are compared as a complete list in
  // order, so an extra message or a changed order of the calls below would fail the test.
  const Support::LogCapture log(Common::Log::LogType::Video);
  TextureData three;
  EXPECT_EQ(library.LoadTexture("three", &three).bytes_loaded, 0u);
  CustomTextureData raw;
  EXPECT_NE(library.LoadRawTexture("three", &raw).bytes_loaded, 0u);
  MaterialData any_key;
  // A material needs exactly one file, and the role it is mapped under does not matter.
  EXPECT_EQ(library.LoadMaterial("material", &any_key).bytes_loaded,
            std::filesystem::file_size(material));
  MaterialData two;
  EXPECT_EQ(library.LoadMaterial("two materials", &two).bytes_loaded, 0u);
  ShaderData misspelt;
  EXPECT_EQ(library.LoadShader("misspelt", &misspelt).bytes_loaded, 0u);
  MaterialData unknown;
  EXPECT_EQ(library.LoadMaterial("never registered", &unknown).bytes_loaded, 0u);
  EXPECT_THAT(log.Texts(),
              testing::ElementsAre(
                  "Asset 'three' error - raw texture expected to have one or two files mapped!",
                  "Asset 'two materials' error - material expected to have one file mapped!",
                  "Asset 'misspelt' expected to have a pixel shader entry mapped!",
                  "Asset 'never registered' error - material expected to have one file mapped!"));

  ShaderData shader;
  // A shader's size is the sum of its metadata and both sources.
  EXPECT_EQ(library.LoadShader("shader", &shader).bytes_loaded,
            std::filesystem::file_size(shader_meta) + std::filesystem::file_size(vertex) +
                std::filesystem::file_size(pixel));
  EXPECT_EQ(shader.vertex_source, "// vertex\n");
  EXPECT_NE(shader.shader_includer, nullptr);
}

TEST_F(MaterialResources, VulkanPassesBindTheirSamplersFromOne)
{
  // Set before the first request, because the binding number is written into the shader's text
  // when it is built. The fixture's destructor resets the type.
  g_backend_info.api_type = APIType::Vulkan;
  const MaterialResource* const material = SettleMaterial();
  ASSERT_EQ(material->GetState(), State::Ready);
  EXPECT_EQ(material->GetData()->texture_bindings.at(0).sampler_index, 1u);
  EXPECT_THAT(m_gfx->ShadersNamed("Custom Pixel Shader").at(0),
              HasSubstr("SAMPLER_BINDING(1) uniform sampler2D samp_tint;"));

  // Eight textures are already too many here, where the samplers start at 1; the OpenGL case above
  // uses nine.
  Write("seven.json",
        Material(1,
                 fmt::format("[{}]",
                             fmt::join(std::vector<std::string>(8, R"({"asset": "tint"})"), ","))));
  Register("seven", {{"material", "seven.json"}});
  EXPECT_EQ(SettleMaterial("seven")->GetState(), State::Failed);
}

TEST_F(MaterialResources, EditsReloadAndBrokenEditsKeepTheLastBuild)
{
  m_library->Watch(m_folder.Path());
  const MaterialResource* const material = SettleMaterial();
  ASSERT_EQ(material->GetState(), State::Ready);
  EXPECT_EQ(FirstProperty(*material->GetData()), 1.0f);

  Write("material.json", Material(0.25f));
  WaitUntil([&] {
    Request();
    Frame();
    // The old build stays in place until the new one replaces it, so the value is what tells them
    // apart. The strengths used in these tests are exact in binary, which makes comparing with ==
    // reliable.
    return material->GetData() && FirstProperty(*material->GetData()) == 0.25f;
  });

  const Support::LogCapture log(Common::Log::LogType::Video);
  Write("material.json", "{ not json");
  WaitUntil([&] {
    Request();
    Frame();
    return material->GetState() == State::Failed;
  });
  // The state reports the failure, but the data is still that of the last edit that could be
  // built.
  EXPECT_EQ(FirstProperty(*material->GetData()), 0.25f);
  // A failed reload is answered, not asked again every frame. A load that was scheduled again
  // before the first result came may still finish.
  const size_t loads = log.Count("CustomAssetLoader thread");
  for (int frame = 0; frame < 50; ++frame)
  {
    Request();
    Frame();
  }
  EXPECT_LE(log.Count("CustomAssetLoader thread"), loads + 1);

  Write("material.json", Material(0.75f));
  WaitUntil([&] {
    Request();
    Frame();
    // State and value are both needed: after the failure the data still holds 0.25, and only a new
    // build brings Ready together with 0.75.
    return material->GetState() == State::Ready && FirstProperty(*material->GetData()) == 0.75f;
  });
}

TEST_F(MaterialResources, EditsSavedByRenamingAFileOverTheOldReload)
{
  m_library->Watch(m_folder.Path());
  const MaterialResource* const material = SettleMaterial();
  ASSERT_EQ(material->GetState(), State::Ready);

  // The new text goes to another name first, so the registered path is never written to; its file
  // is replaced by the rename, and that alone has to cause the reload.
  Write("material.json.new", Material(0.5f));
  ASSERT_TRUE(File::Rename(m_folder.Path("material.json.new"), m_folder.Path("material.json")));
  WaitUntil([&] {
    Request();
    Frame();
    return material->GetData() && FirstProperty(*material->GetData()) == 0.5f;
  });
}

TEST_F(MaterialResources, AFileBelongsToTheAssetThatRegisteredItLast)
{
  // Written before the watch starts: the watcher reports that write some time later, maybe while
  // only "a" has registered the file, and "a" would then rightly reload the edit below.
  Write("shared.json", Material(1.0f));
  m_library->Watch(m_folder.Path());
  Register("a", {{"material", "shared.json"}});
  Register("b", {{"material", "shared.json"}});
  // Both at once: a resource may build from data whose load the cache has not collected yet, and
  // that load's notice then builds "a" again while "b" settles.
  const MaterialResource* a = nullptr;
  const MaterialResource* b = nullptr;
  WaitUntil([&] {
    a = Request("a");
    b = Request("b");
    Frame();
    return a->GetState() == State::Ready && b->GetState() == State::Ready;
  });
  ASSERT_EQ(a->GetState(), State::Ready);
  ASSERT_EQ(b->GetState(), State::Ready);

  Write("shared.json", Material(0.5f));
  WaitUntil([&] {
    // "a" is requested as well, so that it would have the chance to reload if the change were
    // reported to it.
    Request("a");
    Request("b");
    Frame();
    return FirstProperty(*b->GetData()) == 0.5f;
  });
  // The edit went to "b", the last to register the file, so "a" keeps the value it was built with.
  EXPECT_EQ(FirstProperty(*a->GetData()), 1.0f);
}

TEST_F(MaterialResources, AnEvictedTextureComesBack)
{
  const MaterialResource* const material = SettleMaterial();
  ASSERT_EQ(material->GetState(), State::Ready);
  const TextureResource* const tint = Manager().GetTextureFromAsset("tint", m_library);

  const Support::LogCapture log(Common::Log::LogType::Video);
  // With a budget of one byte, whatever is loaded is too much, and the next frame unloads it.
  Manager().GetAssetCache().SetMemoryBudget(1);
  Frame();
  EXPECT_TRUE(log.Contains("Unloading asset: tint"));
  EXPECT_EQ(tint->GetData(), nullptr);
  EXPECT_EQ(tint->GetState(), State::Pending);
  // The material gives no data either while its texture is gone, so nobody can be handed a binding
  // to the old texture.
  EXPECT_EQ(material->GetData(), nullptr);

  // The budget is raised before the material is requested again; otherwise the reloaded texture
  // would be over the limit at once.
  Manager().GetAssetCache().SetMemoryBudget(u64{1} << 30);
  SettleMaterial();
  ASSERT_EQ(material->GetState(), State::Ready);
  ASSERT_NE(tint->GetData(), nullptr);
  // The material must have been built again with the new texture and not have kept the old
  // pointer.
  EXPECT_EQ(material->GetData()->texture_bindings.at(0).texture, tint->GetData()->texture.get());
}

TEST_F(ResourceTest, ThePoolHandsBackATextureOfTheSameConfiguration)
{
  TexturePool& pool = Manager().GetTexturePool();
  const TextureConfig square = {.width = 4, .height = 4};
  std::unique_ptr<AbstractTexture> texture = pool.AllocateTexture(square);
  // Kept only to compare addresses. The pool owns the texture after the release.
  const AbstractTexture* const released = texture.get();
  pool.ReleaseTexture(std::move(texture));

  const size_t created = m_gfx->TexturesCreated();
  // An 8 by 4 request does not match the released 4 by 4 texture, so a new one is made. The 4 by 4
  // request after it takes the released one, and the count stays at one more than before.
  const std::unique_ptr<AbstractTexture> wide = pool.AllocateTexture({.width = 8, .height = 4});
  EXPECT_EQ(m_gfx->TexturesCreated(), created + 1);
  const std::unique_ptr<AbstractTexture> again = pool.AllocateTexture(square);
  EXPECT_EQ(again.get(), released);
  EXPECT_EQ(m_gfx->TexturesCreated(), created + 1);
}
