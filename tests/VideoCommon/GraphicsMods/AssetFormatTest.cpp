#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <picojson.h>

#include "Support/LogCapture.h"
#include "VideoCommon/Assets/MeshAsset.h"
#include "VideoCommon/Assets/TextureAsset.h"

using namespace VideoCommon;
using testing::ElementsAre;
using testing::Pair;

namespace
{
picojson::object Parse(std::string_view text)
{
  picojson::value value;
  EXPECT_EQ(picojson::parse(value, std::string(text)), "") << text;
  return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object{};
}

// The one error that reading logged, or "" when it logged none.
template <typename Read>
std::string OnlyError(const Read& read)
{
  const Support::LogCapture log(Common::Log::LogType::Video);
  read();
  const std::vector<std::string> texts = log.Texts();
  EXPECT_LE(texts.size(), 1u);
  return texts.empty() ? "" : texts[0];
}

template <typename T>
void Append(std::vector<u8>& bytes, const T& value)
{
  const auto* begin = reinterpret_cast<const u8*>(&value);
  bytes.insert(bytes.end(), begin, begin + sizeof(value));
}

// One chunk of a mesh file: `vertices` bytes, a few indices and a name.
std::vector<u8> MeshChunk(u32 stride, u32 count, std::string_view name)
{
  std::vector<u8> bytes;
  Append(bytes, stride);
  Append(bytes, count);
  for (u32 i = 0; i < stride * count; ++i)
    bytes.push_back(u8(i));
  Append(bytes, u32{3});
  for (const u16 index : {u16(0), u16(1), u16(2)})
    Append(bytes, index);
  PortableVertexDeclaration declaration = {};
  declaration.stride = int(stride);
  Append(bytes, declaration);
  Append(bytes, u32{5});
  Append(bytes, u32{6});
  for (int i = 0; i < 6 + 16; ++i)
    Append(bytes, float(i));
  Append(bytes, u64{name.size()});
  bytes.insert(bytes.end(), name.begin(), name.end());
  return bytes;
}
}  // namespace

TEST(TextureMetadata, TypesAndSamplers)
{
  TextureData data;
  ASSERT_TRUE(TextureData::FromJson("t", Parse(R"({"type": "TEXTURE2D"})"), &data));
  EXPECT_EQ(data.type, TextureDataType::Texture2D);
  EXPECT_EQ(data.sampler, RenderState::GetLinearSamplerState());
  EXPECT_EQ(data.sampler.WrapU(), WrapMode::Clamp);

  ASSERT_TRUE(TextureData::FromJson(
      "t",
      Parse(R"({"type": "texture2d", "wrap_mode": {"u": "Repeat", "v": "MIRROR"},
                "filter_mode": {"min": "near", "mag": "linear", "mipmap": "near"}})"),
      &data));
  EXPECT_EQ(data.sampler.WrapU(), WrapMode::Repeat);
  EXPECT_EQ(data.sampler.WrapV(), WrapMode::Mirror);
  EXPECT_FALSE(data.sampler.MinLinear());
  EXPECT_TRUE(data.sampler.MagLinear());
  EXPECT_FALSE(data.sampler.MipmapLinear());
  EXPECT_EQ(data.sampler.MaxLod(), 0xFFu);

  // Only 2D textures read a sampler.
  TextureData cube;
  ASSERT_TRUE(TextureData::FromJson(
      "t", Parse(R"({"type": "texturecube", "wrap_mode": {"u": "repeat", "v": "repeat"}})"),
      &cube));
  EXPECT_EQ(cube.type, TextureDataType::TextureCube);
  EXPECT_EQ(cube.sampler, SamplerState{});
  TextureData array;
  array.type = TextureDataType::Texture2D;
  ASSERT_TRUE(TextureData::FromJson("t", Parse(R"({"type": "texture2DArray"})"), &array));
  EXPECT_EQ(array.type, TextureDataType::Texture2DArray);
}

TEST(TextureMetadata, BadMetadataIsRefused)
{
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "Asset 't' failed to parse json, property entry 'type' not found"},
      {R"({"type": 2})", "Asset 't' failed to parse json, property entry 'type' is not the right "
                         "json type"},
      {R"({"type": "Texture3D"})",
       "Asset 't' failed to parse json, texture type 'texture3d' an invalid option"},
      {R"({"type": "texture2d", "wrap_mode": "repeat"})",
       "Asset 't' failed to parse json, 'wrap_mode' is not the right type"},
      {R"({"type": "texture2d", "wrap_mode": {"u": "repeat"}})",
       "Asset 't' failed to parse json, 'wrap_mode[v]' has an invalid value"},
      {R"({"type": "texture2d", "wrap_mode": {"u": 1, "v": "clamp"}})",
       "Asset 't' failed to parse json, 'wrap_mode[u]' has an invalid value"},
      {R"({"type": "texture2d", "filter_mode": []})",
       "Asset 't' failed to parse json, 'filter_mode' is not the right type"},
      {R"({"type": "texture2d", "filter_mode": {"min": "linear", "mag": "linear"}})",
       "Asset 't' failed to parse json, 'filter_mode[mipmap]' has an invalid value"},
      {R"({"type": "texture2d", "filter_mode": {"min": "point", "mag": "linear", "mipmap": "near"}})",
       "Asset 't' failed to parse json, 'filter_mode[min]' has an invalid value"},
      {R"({"type": "texture2d", "filter_mode": {"min": "near", "mag": null, "mipmap": "near"}})",
       "Asset 't' failed to parse json, 'filter_mode[mag]' has an invalid value"},
  };
  for (const auto& [json, error] : cases)
  {
    TextureData data;
    EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(TextureData::FromJson("t", Parse(json), &data)); }),
              error)
        << json;
  }
}

TEST(MeshFile, ChunksAreReadWithinTheFile)
{
  std::vector<u8> file;
  Append(file, u64{2});
  const std::vector<u8> first = MeshChunk(12, 3, "body"), second = MeshChunk(8, 1, "");
  file.insert(file.end(), first.begin(), first.end());
  file.insert(file.end(), second.begin(), second.end());

  MeshData mesh;
  ASSERT_TRUE(MeshData::FromBinary(file, &mesh));
  ASSERT_EQ(mesh.mesh_chunks.size(), 2u);
  const MeshDataChunk& chunk = mesh.mesh_chunks[0];
  EXPECT_EQ(chunk.second_vertex_word, 12u);
  EXPECT_EQ(chunk.first_vertex_word, 3u);
  EXPECT_EQ(chunk.vertex_data.size(), 36u);
  EXPECT_EQ(chunk.vertex_data[35], 35);
  EXPECT_THAT(chunk.indices, ElementsAre(0, 1, 2));
  EXPECT_EQ(chunk.num_indices, 3u);
  EXPECT_EQ(chunk.vertex_declaration.stride, 12);
  EXPECT_EQ(chunk.primitive_word, 5u);
  EXPECT_EQ(chunk.component_word, 6u);
  EXPECT_EQ(chunk.second_bounds[2], 5.0f);
  EXPECT_EQ(chunk.transform[15], 21.0f);
  EXPECT_EQ(chunk.material_name, "body");
  EXPECT_EQ(mesh.mesh_chunks[1].vertex_data.size(), 8u);

  // Each read is checked: a file cut anywhere inside a chunk, or a count beyond what is there.
  for (size_t cut : {size_t(9), size_t(8 + 8 + 36 + 2), file.size() - 1})
  {
    MeshData cut_mesh;
    EXPECT_FALSE(MeshData::FromBinary(std::span(file).first(cut), &cut_mesh)) << cut;
  }
  std::vector<u8> huge(file);
  std::memset(huge.data(), 0xFF, 8);
  MeshData empty;
  EXPECT_FALSE(MeshData::FromBinary(huge, &empty));
  EXPECT_TRUE(empty.mesh_chunks.empty());
  std::vector<u8> large_words = file;
  std::memset(large_words.data() + 8, 0xFF, 8);
  EXPECT_FALSE(MeshData::FromBinary(large_words, &empty));

  std::vector<u8> none;
  Append(none, u64{0});
  EXPECT_TRUE(MeshData::FromBinary(none, &empty));
  EXPECT_TRUE(empty.mesh_chunks.empty());
}

TEST(MeshMetadata, MaterialsMapToAssets)
{
  MeshData mesh;
  EXPECT_TRUE(MeshData::FromJson("m", Parse("{}"), &mesh));
  EXPECT_TRUE(mesh.mesh_material_to_material_asset_id.empty());
  EXPECT_TRUE(MeshData::FromJson("m", Parse(R"({"material_mapping": {"a": "x", "b": "y"}})"),
                                 &mesh));
  EXPECT_THAT(mesh.mesh_material_to_material_asset_id, ElementsAre(Pair("a", "x"), Pair("b", "y")));

  EXPECT_EQ(OnlyError([&] {
              EXPECT_FALSE(MeshData::FromJson("m", Parse(R"({"material_mapping": []})"), &mesh));
            }),
            "Asset 'm' failed to parse json, expected 'material_mapping' to be of type object");
  MeshData partial;
  EXPECT_EQ(OnlyError([&] {
              EXPECT_FALSE(MeshData::FromJson(
                  "m", Parse(R"({"material_mapping": {"a": "x", "b": 2, "c": "z"}})"), &partial));
            }),
            "Asset 'm' failed to parse json, material name 'b' linked to a non-string value");
  EXPECT_THAT(partial.mesh_material_to_material_asset_id, ElementsAre(Pair("a", "x")));
}
