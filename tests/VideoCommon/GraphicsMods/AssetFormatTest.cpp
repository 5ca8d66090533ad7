/*
 * Feeds json and binary data to the texture, mesh, material and shader readers and compares the
 * parsed values, the error texts and the bytes or code written from them. Bad json comes in tables
 * that pair a text with the one error it must log, which OnlyError collects by running the reader
 * under a log capture. MeshChunk and Append build a mesh file in the order in which the reader
 * takes it, so a change of format has to be made on both sides. Material and Declaration wrap a
 * fragment in the members the readers insist on.
 */
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <picojson.h>

#include "Support/LogCapture.h"
#include "VideoCommon/Assets/MaterialAsset.h"
#include "VideoCommon/Assets/MeshAsset.h"
#include "VideoCommon/Assets/ShaderAsset.h"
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
  // Valid json that is no object becomes an empty object without a failure, so every test text
  // should have braces around it.
  return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object{};
}

// The one error that reading logged, or "" when it logged none.
template <typename Read>
std::string OnlyError(const Read& read)
{
  // The capture has to exist before the reader runs, or its messages would be missed.
  const Support::LogCapture log(Common::Log::LogType::Video);
  read();
  const std::vector<std::string> texts = log.Texts();
  // A second message fails the test even if the first is the expected one, since only the first is
  // returned.
  EXPECT_LE(texts.size(), 1u);
  return texts.empty() ? "" : texts[0];
}

template <typename T>
void Append(std::vector<u8>& bytes, const T& value)
{
  // Copies the value as it lies in memory, so T must be trivially copyable. On a little-endian
  // host a u32 of 3 adds the bytes 3, 0, 0, 0.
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
  // The count of indices comes before the indices themselves, which take two bytes each.
  Append(bytes, u32{3});
  for (const u16 index : {u16(0), u16(1), u16(2)})
    Append(bytes, index);
  // Zeroed first, so that all its bytes are known before they are copied into the file.
  PortableVertexDeclaration declaration = {};
  declaration.stride = int(stride);
  Append(bytes, declaration);
  // These two words come back as primitive_word and component_word.
  Append(bytes, u32{5});
  Append(bytes, u32{6});
  // Six floats for the two bounds and sixteen for the matrix, numbered straight through: the last
  // bound is 5, and matrix element i is 6 + i, so element 15 is 21.
  for (int i = 0; i < 6 + 16; ++i)
    Append(bytes, float(i));
  // The name has its length in front, in eight bytes, and no terminator. An empty name is
  // therefore just eight zero bytes.
  Append(bytes, u64{name.size()});
  bytes.insert(bytes.end(), name.begin(), name.end());
  return bytes;
}
}  // namespace

TEST(TextureMetadata, TypesAndSamplers)
{
  TextureData data;
  // The type is matched in any case. With neither wrap_mode nor filter_mode the sampler is the
  // linear, clamping one.
  ASSERT_TRUE(TextureData::FromJson("t", Parse(R"({"type": "TEXTURE2D"})"), &data));
  EXPECT_EQ(data.type, TextureDataType::Texture2D);
  EXPECT_EQ(data.sampler, RenderState::GetLinearSamplerState());
  EXPECT_EQ(data.sampler.WrapU(), WrapMode::Clamp);

  // The same record is read into again, so these values have to replace those of the first read.
  // The wrap words are matched in any case too.
  ASSERT_TRUE(TextureData::FromJson(
      "t", Parse(R"({"type": "texture2d", "wrap_mode": {"u": "Repeat", "v": "MIRROR"},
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
  // The json asks for repeat in both directions, yet the sampler stays as it was constructed.
  EXPECT_EQ(cube.sampler, SamplerState{});
  TextureData array;
  // Given another type first, so the check below shows that the reader wrote it.
  array.type = TextureDataType::Texture2D;
  ASSERT_TRUE(TextureData::FromJson("t", Parse(R"({"type": "texture2DArray"})"), &array));
  EXPECT_EQ(array.type, TextureDataType::Texture2DArray);
}

TEST(TextureMetadata, BadMetadataIsRefused)
{
  // Each text is refused with a single message. A missing part of wrap_mode or filter_mode is
  // reported like a wrong one, as an invalid value, and an unknown type is named in lower case:
  // "Texture3D" appears as "texture3d".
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
    // Made anew for each row, so nothing from an earlier text can help or spoil the next.
    TextureData data;
    EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(TextureData::FromJson("t", Parse(json), &data)); }),
              error)
        << json;
  }
}

TEST(MeshFile, ChunksAreReadWithinTheFile)
{
  std::vector<u8> file;
  // The file opens with the number of chunks in eight bytes; the chunks follow with nothing
  // between them.
  Append(file, u64{2});
  // The chunks differ in size, 12 * 3 = 36 vertex bytes against 8 * 1 = 8, and the second has no
  // name. It is found only if the first was read to its exact end.
  const std::vector<u8> first = MeshChunk(12, 3, "body"), second = MeshChunk(8, 1, "");
  file.insert(file.end(), first.begin(), first.end());
  file.insert(file.end(), second.begin(), second.end());

  MeshData mesh;
  ASSERT_TRUE(MeshData::FromBinary(file, &mesh));
  ASSERT_EQ(mesh.mesh_chunks.size(), 2u);
  const MeshDataChunk& chunk = mesh.mesh_chunks[0];
  // The first word of a chunk, written as the stride, lands in second_vertex_word, and the count
  // that follows it in first_vertex_word. Their product is the number of vertex bytes, 36.
  EXPECT_EQ(chunk.second_vertex_word, 12u);
  EXPECT_EQ(chunk.first_vertex_word, 3u);
  EXPECT_EQ(chunk.vertex_data.size(), 36u);
  EXPECT_EQ(chunk.vertex_data[35], 35);
  EXPECT_THAT(chunk.indices, ElementsAre(0, 1, 2));
  EXPECT_EQ(chunk.num_indices, 3u);
  EXPECT_EQ(chunk.vertex_declaration.stride, 12);
  EXPECT_EQ(chunk.primitive_word, 5u);
  EXPECT_EQ(chunk.component_word, 6u);
  // The second bound is floats 3 to 5 of the run written by MeshChunk, so its last element is 5.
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
  // Turns the chunk count into the largest u64 while the file holds two chunks. The reader has to
  // refuse it and leave the list empty.
  std::memset(huge.data(), 0xFF, 8);
  MeshData empty;
  EXPECT_FALSE(MeshData::FromBinary(huge, &empty));
  EXPECT_TRUE(empty.mesh_chunks.empty());
  std::vector<u8> large_words = file;
  // Bytes 8 to 15 are the first chunk's stride and count, which both become 0xFFFFFFFF. Multiplied
  // in 32 bits they would wrap round to 1 and pass for a single vertex byte, so the size has to be
  // worked out in a wider type.
  std::memset(large_words.data() + 8, 0xFF, 8);
  EXPECT_FALSE(MeshData::FromBinary(large_words, &empty));

  std::vector<u8> none;
  // A count of zero with nothing after it is a whole file: a mesh may have no chunks.
  Append(none, u64{0});
  EXPECT_TRUE(MeshData::FromBinary(none, &empty));
  EXPECT_TRUE(empty.mesh_chunks.empty());
}

TEST(MeshMetadata, MaterialsMapToAssets)
{
  MeshData mesh;
  // The mapping may be left out, which gives an empty map and no error.
  EXPECT_TRUE(MeshData::FromJson("m", Parse("{}"), &mesh));
  EXPECT_TRUE(mesh.mesh_material_to_material_asset_id.empty());
  EXPECT_TRUE(
      MeshData::FromJson("m", Parse(R"({"material_mapping": {"a": "x", "b": "y"}})"), &mesh));
  EXPECT_THAT(mesh.mesh_material_to_material_asset_id, ElementsAre(Pair("a", "x"), Pair("b", "y")));

  EXPECT_EQ(OnlyError([&] {
              EXPECT_FALSE(MeshData::FromJson("m", Parse(R"({"material_mapping": []})"), &mesh));
            }),
            "Asset 'm' failed to parse json, expected 'material_mapping' to be of type object");
  // A picojson object is a std::map, so its members come in key order: "a" is stored, "b" stops
  // the read and "c" is never reached. What was stored stays in the record, so a caller has to go
  // by the result and not by the contents.
  MeshData partial;
  EXPECT_EQ(OnlyError([&] {
              EXPECT_FALSE(MeshData::FromJson(
                  "m", Parse(R"({"material_mapping": {"a": "x", "b": 2, "c": "z"}})"), &partial));
            }),
            "Asset 'm' failed to parse json, material name 'b' linked to a non-string value");
  EXPECT_THAT(partial.mesh_material_to_material_asset_id, ElementsAre(Pair("a", "x")));
}

namespace
{
// A whole material around the given members.
std::string Material(std::string_view members)
{
  // Doubled braces are how fmt writes a single one. The comma is added only together with members,
  // since json allows none before the closing brace.
  return fmt::format(R"({{"shader_asset": "s", "next_material_asset": "", "textures": [],
                          "properties": [] {}}})",
                     members.empty() ? "" : fmt::format(", {}", members));
}
}  // namespace

TEST(MaterialFile, PropertiesAndOverrides)
{
  MaterialData data;
  ASSERT_TRUE(MaterialData::FromJson("m", Parse(R"({
      "shader_asset": "shader", "next_material_asset": "next",
      "properties": [{"type": "FLOAT", "value": 2.75}, {"type": "int", "value": -2.9},
                     {"type": "float3"}, {"type": "rgb"}, {"type": "bool", "value": true},
                     {"type": "int4", "value": [1, 2, 3, 4]}],
      "cull_mode": 2.7, "depth_state": {"test_enable": 1, "func": 9},
      "blending_state": {"blend_enable": true, "color_update": 1, "src_factor": 5, "logic_mode": 31},
      "textures": [{"asset": "tex", "sampler_origin": "TEXTURE_HASH"},
                   {"texture_hash": "tex1_8x8_0123456789abcdef_5", "sampler_origin": 3}]})"),
                                     &data));
  EXPECT_EQ(data.shader_asset, "shader");
  EXPECT_EQ(data.next_material_asset, "next");
  ASSERT_EQ(data.properties.size(), 6u);
  EXPECT_EQ(data.properties[0].value, MaterialProperty::Value(2.75f));
  // Fractions are cut off towards zero, so -2.9 gives -2 and not -3.
  EXPECT_EQ(data.properties[1].value, MaterialProperty::Value(s32{-2}));
  // Without a value a property is the int 0, whatever its type says.
  EXPECT_EQ(data.properties[2].value, MaterialProperty::Value(s32{0}));
  EXPECT_EQ(data.properties[3].value, MaterialProperty::Value(s32{0}));
  EXPECT_EQ(data.properties[4].value, MaterialProperty::Value(true));
  // Checks only which alternative the int4 was stored as, not its four numbers.
  EXPECT_EQ(data.properties[5].value.index(), 3u);
  // The same cut applies here: 2.7 gives 2.
  EXPECT_EQ(data.cull_mode, 2u);
  ASSERT_TRUE(data.depth_state && data.blending_state);
  // test_enable is bit 0, and func is three bits wide from bit 2, so of 9, binary 1001, only the
  // low 1 is kept.
  EXPECT_EQ(data.depth_state->hex, 1u | 1u << 2);
  // blend_enable is given as true and not as a number, so it sets no bit. color_update lands at
  // bit 3 and src_factor at bit 11, while logic_mode has four bits from bit 20, which turn 31 into
  // 15.
  EXPECT_EQ(data.blending_state->hex, 1u << 3 | 5u << 11 | 15u << 20);
  ASSERT_EQ(data.textures.size(), 2u);
  EXPECT_EQ(data.textures[0].asset, "tex");
  EXPECT_EQ(data.textures[0].sampler_origin, MaterialTextureEntry::SamplerOrigin::TextureHash);
  EXPECT_EQ(data.textures[0].texture_hash, "");
  // An origin that is not a string is no error; the entry falls back to Asset.
  EXPECT_EQ(data.textures[1].sampler_origin, MaterialTextureEntry::SamplerOrigin::Asset);
  EXPECT_EQ(data.textures[1].texture_hash, "tex1_8x8_0123456789abcdef_5");

  MaterialData plain;
  ASSERT_TRUE(MaterialData::FromJson("m", Parse(Material(R"("cull_mode": "none")")), &plain));
  // A cull mode given as a word counts as not given, so the optional stays empty, as do the two
  // states that are missing.
  EXPECT_FALSE(plain.cull_mode || plain.depth_state || plain.blending_state);

  // A field keeps the low bits of the whole integer part, however large the number: 10^20 is a
  // multiple of 8.
  MaterialData huge;
  ASSERT_TRUE(MaterialData::FromJson(
      "m", Parse(Material(R"("depth_state": {"update_enable": -1, "func": 1e20})")), &huge));
  ASSERT_TRUE(huge.depth_state);
  // All bits of -1 are set and update_enable keeps one of them, at bit 1. The func field comes out
  // as 0.
  EXPECT_EQ(huge.depth_state->hex, 1u << 1);
}

TEST(MaterialFile, PropertiesWriteOneSlotEach)
{
  const MaterialProperty properties[] = {{s32{7}}, {std::array{0.5f, 1.0f}}, {true}};
  std::array<u8, 48> memory;
  // Filled with a value other than zero, so padding that WriteToMemory failed to clear would show
  // up in the words below.
  memory.fill(0xEE);
  u8* cursor = memory.data();
  for (const MaterialProperty& property : properties)
  {
    EXPECT_EQ(MaterialProperty::GetMemorySize(property), 16u);
    // Moves the cursor on by one slot of 16 bytes, so after three properties it has to stand at
    // the end of the 48.
    MaterialProperty::WriteToMemory(cursor, property);
  }
  EXPECT_EQ(cursor, memory.data() + memory.size());
  std::array<u32, 12> words;
  std::memcpy(words.data(), memory.data(), sizeof(words));
  // Each slot is four words: the int and three zeros, two floats and two zeros, then the bool
  // widened to a whole word of 1 and three zeros.
  EXPECT_THAT(words, ElementsAre(7, 0, 0, 0, std::bit_cast<u32>(0.5f), std::bit_cast<u32>(1.0f), 0,
                                 0, 1, 0, 0, 0));
}

TEST(MaterialFile, BadMaterialsAreRefused)
{
  // The reader checks properties first, then shader_asset, next_material_asset and textures, and
  // stops at the first problem. Later rows therefore carry all that is checked before their own
  // fault, while early ones may leave the rest out. Values are not converted: the string "1" is no
  // number and the number 1 is no bool. In the last row the empty object passes as a texture, and
  // only the 1 after it is refused.
  const std::pair<std::string, const char*> cases[] = {
      {R"({"shader_asset": "s", "next_material_asset": "", "textures": []})",
       "Asset 'm' failed to parse json, 'properties' not found"},
      {R"({"properties": {}})",
       "Asset 'm' failed to parse json, 'properties' is not the right json type"},
      {R"({"properties": [1]})",
       "Asset 'm' failed to parse the json, value is not the right json type"},
      {R"({"properties": [{"value": 1}]})",
       "Asset 'm' failed to parse the json, value entry 'type' not found"},
      {R"({"properties": [{"type": 1}]})",
       "Asset 'm' failed to parse the json, value entry 'type' is not the right json type"},
      {R"({"properties": [{"type": "int", "value": "1"}]})",
       "Asset id 'm' material has attribute where a double was expected but not provided."},
      {R"({"properties": [{"type": "float2", "value": 1}]})",
       "Asset id 'm' material has attribute where an array was expected but not provided."},
      {R"({"properties": [{"type": "float2", "value": [1, 2, 3]}]})",
       "Asset id 'm' material has attribute with incorrect number of elements, expected 2"},
      {R"({"properties": [{"type": "int2", "value": [1, "2"]}]})",
       "Asset id 'm' material has attribute where all elements are not of type double."},
      {R"({"properties": [{"type": "bool", "value": 1}]})",
       "Asset 'm' failed to parse the json, value is not valid for type 'bool'"},
      {R"({"properties": [{"type": "RGB", "value": 1}]})",
       "Asset 'm' failed to parse the json, value is not valid for type 'rgb'"},
      {R"({"properties": [], "next_material_asset": ""})",
       "Asset 'm' failed to parse json, 'shader_asset' not found or wrong type"},
      {R"({"properties": [], "shader_asset": "s"})",
       "Asset 'm' failed to parse json, 'next_material_asset' not found or wrong type"},
      {R"({"properties": [], "shader_asset": "s", "next_material_asset": ""})",
       "Asset 'm' failed to parse json, 'textures' not found"},
      {R"({"properties": [], "shader_asset": "s", "next_material_asset": "", "textures": {}})",
       "Asset 'm' failed to parse json, 'textures' is not the right json type"},
      {R"({"properties": [], "shader_asset": "s", "next_material_asset": "", "textures": [{}, 1]})",
       "Asset 'm' failed to parse json, 'textures' must contain objects"},
  };
  for (const auto& [json, error] : cases)
  {
    MaterialData data;
    EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(MaterialData::FromJson("m", Parse(json), &data)); }),
              error)
        << json;
  }
}

namespace
{
// Reads a shader with the single property p and returns the code that declares it, or "refused"
// when the reader turns it down. With no default_value the member is left out altogether, which
// the reader treats differently from a bad default.
std::string Declaration(std::string_view type, std::string_view default_value = "")
{
  ShaderData data;
  const std::string json = fmt::format(
      R"({{"samplers": [], "properties": [{{"type": "{}", "description": "", "code_name": "p"{}}}]}})",
      type, default_value.empty() ? "" : fmt::format(R"(, "default": {})", default_value));
  if (!ShaderData::FromJson("s", Parse(json), &data) || data.properties.size() != 1)
    return "refused";
  std::string code;
  ShaderProperty::WriteAsShaderCode(code, data.properties[0]);
  return code;
}
}  // namespace

TEST(ShaderMetadata, PropertiesAndSamplers)
{
  ShaderData data;
  ASSERT_TRUE(ShaderData::FromJson("s", Parse(R"({
      "properties": [{"type": "RGBA", "description": "tint", "code_name": "tint",
                      "default": [1, 0.5, 0, 1]},
                     {"type": "int2", "description": "", "code_name": "offset", "default": [3, -4.5]},
                     {"type": "vec3", "description": "", "code_name": "v"}],
      "samplers": [{"name": "noise", "type": 258}, {"name": "base", "type": 1}]})"),
                                   &data));
  ASSERT_EQ(data.properties.size(), 3u);
  // RGBA is a type of its own, so a plain array of the same four floats would be another
  // alternative and not compare equal.
  EXPECT_EQ(data.properties[0].default_value,
            ShaderProperty::Value(ShaderProperty::RGBA{{1, 0.5f, 0, 1}}));
  EXPECT_EQ(data.properties[0].description, "tint");
  // The -4.5 is cut towards zero, as in materials.
  EXPECT_EQ(data.properties[1].default_value, ShaderProperty::Value(std::array<s32, 2>{3, -4}));
  // A type that is none, without a default, is the int 0.
  EXPECT_EQ(data.properties[2].default_value, ShaderProperty::Value(s32{0}));
  ASSERT_EQ(data.samplers.size(), 2u);
  // Only the low eight bits of the number are kept: 258 is 256 + 2, which leaves 2.
  EXPECT_EQ(data.samplers[0].type, 2);
  EXPECT_EQ(data.samplers[0].name, "noise");
  EXPECT_EQ(ShaderProperty::GetDefaultValue("rgb").index(), 9u);
  EXPECT_EQ(ShaderProperty::GetDefaultValue("bool"), ShaderProperty::Value(false));

  // Every property fills a slot of four components. The padding takes the property's base type and
  // is numbered by the component it stands for: a lone float is the first, so 2, 3 and 4 follow.
  EXPECT_EQ(Declaration("float"),
            "float p;\nfloat p_padding_2;\nfloat p_padding_3;\nfloat p_padding_4;\n");
  // Three components are in use, so only the fourth is padded; the rgba below fills its slot and
  // needs no padding.
  EXPECT_EQ(Declaration("rgb"), "float3 p;\nfloat p_padding_4;\n");
  EXPECT_EQ(Declaration("rgba", "[1, 0.5, 0, 1]"), "float4 p;\n");
  EXPECT_EQ(Declaration("int2"), "int2 p;\nint p_padding_3;\nint p_padding_4;\n");
  EXPECT_EQ(Declaration("bool", "false"),
            "bool p;\nbool p_padding_2;\nbool p_padding_3;\nbool p_padding_4;\n");
  // The unknown type is accepted here because no default comes with it. It is then declared as the
  // int it was stored as.
  EXPECT_EQ(Declaration("vec3"), "int p;\nint p_padding_2;\nint p_padding_3;\nint p_padding_4;\n");
}

TEST(ShaderMetadata, BadMetadataIsRefused)
{
  // The first faulty member decides the message. A sampler's type has to be a number, so
  // "texture2d" is refused. Defaults are not converted either: "1" is no int and 0 is no bool. The
  // last row is the counterpart of the vec3 accepted above: once a default is given, an unknown
  // type is an error, and its name is reported in lower case.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"samplers": []})", "Asset 's' failed to parse json, 'properties' not found"},
      {R"({"properties": {}, "samplers": []})",
       "Asset 's' failed to parse json, 'properties' is not the right json type"},
      {R"({"properties": []})", "Asset 's' failed to parse json, 'samplers' not found"},
      {R"({"properties": [], "samplers": 1})",
       "Asset 's' failed to parse json, 'samplers' is not the right json type"},
      {R"({"properties": [], "samplers": [{"name": "a", "type": 1}, 2]})",
       "Asset 's' failed to parse json, 'samplers' must contain objects"},
      {R"({"properties": [], "samplers": [{"type": 1}]})",
       "Asset 's' failed to parse sampler json, 'name' not found or wrong type"},
      {R"({"properties": [], "samplers": [{"name": "a", "type": "texture2d"}]})",
       "Asset 's' failed to parse sampler json, 'type' not found or wrong type"},
      {R"({"properties": [3], "samplers": []})",
       "Asset 's' failed to parse json, property is not the right json type"},
      {R"({"properties": [{"description": "", "code_name": "p"}], "samplers": []})",
       "Asset 's' failed to parse json, property entry 'type' not found"},
      {R"({"properties": [{"type": 1, "description": "", "code_name": "p"}], "samplers": []})",
       "Asset 's' failed to parse json, property entry 'type' is not the right json type"},
      {R"({"properties": [{"type": "int", "code_name": "p"}], "samplers": []})",
       "Asset 's' failed to parse json, property entry 'description' not found"},
      {R"({"properties": [{"type": "int", "description": "", "code_name": 1}], "samplers": []})",
       "Asset 's' failed to parse json, property entry 'code_name' is not the right json type"},
      {R"({"properties": [{"type": "int", "description": "", "code_name": "p", "default": "1"}],
           "samplers": []})",
       "Asset id 's' shader has attribute 'p' where a double was expected but not provided."},
      {R"({"properties": [{"type": "rgb", "description": "", "code_name": "p", "default": 1}],
           "samplers": []})",
       "Asset id 's' shader has attribute 'p' where an array was expected but not provided."},
      {R"({"properties": [{"type": "float3", "description": "", "code_name": "p",
                           "default": [1, 2]}], "samplers": []})",
       "Asset id 's' shader has attribute 'p' with incorrect number of elements, expected 3"},
      {R"({"properties": [{"type": "int2", "description": "", "code_name": "p",
                           "default": [1, null]}], "samplers": []})",
       "Asset id 's' shader has attribute 'p' where all elements are not of type double."},
      {R"({"properties": [{"type": "bool", "description": "", "code_name": "p", "default": 0}],
           "samplers": []})",
       "Asset 's' failed to parse the json, value is not valid for type 'bool'"},
      {R"({"properties": [{"type": "Vec3", "description": "", "code_name": "p", "default": 0}],
           "samplers": []})",
       "Asset 's' failed to parse the json, value is not valid for type 'vec3'"},
  };
  for (const auto& [json, error] : cases)
  {
    ShaderData data;
    EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(ShaderData::FromJson("s", Parse(json), &data)); }),
              error)
        << json;
  }
}
