/*
 * Turns the JSON of a material into MaterialData, and writes single properties out as raw 16-byte
 * blocks. MaterialData::FromJson takes the parts in order, properties, two asset ids, render
 * states and textures, and stops at the first failure. Each property value goes through
 * MaterialProperty::ParseValue, which picks a C++ type by the type name and hands over to the
 * Parse template. Required members fail the parse with a log line, while render states and the
 * members of a texture entry quietly fall back. Data is filled along the way, so after a failure
 * it keeps what was read before.
 */
#include "VideoCommon/Assets/MaterialAsset.h"

#include <cmath>
#include <cstring>

#include "Common/Logging/Log.h"
#include "Common/Math/MathUtil.h"
#include "Common/Text/StringUtil.h"
#include "VideoCommon/Assets/JsonNumbers.h"

namespace VideoCommon
{
namespace
{
// Where a JSON member goes in a packed state word: bit_count bits from first_bit upwards. A field
// at bit 2 with 3 bits takes bits 2 to 4 and holds 0 to 7.
struct Field
{
  const char* key;
  u32 first_bit;
  u32 bit_count;
};

constexpr std::array DEPTH_FIELDS = {
    Field{"test_enable", 0, 1},
    Field{"update_enable", 1, 1},
    Field{"func", 2, 3},
};

// The ranges must not overlap, since each field is written on its own and would overwrite its
// neighbour. They end at bit 20 + 4 - 1 = 23, and bit 2 belongs to no member.
constexpr std::array BLENDING_FIELDS = {
    Field{"blend_enable", 0, 1},      Field{"logic_op_enable", 1, 1},
    Field{"color_update", 3, 1},      Field{"alpha_update", 4, 1},
    Field{"subtract", 5, 1},          Field{"subtract_alpha", 6, 1},
    Field{"use_dual_src", 7, 1},      Field{"dst_factor", 8, 3},
    Field{"src_factor", 11, 3},       Field{"dst_factor_alpha", 14, 3},
    Field{"src_factor_alpha", 17, 3}, Field{"logic_mode", 20, 4},
};

// The low word of a number's integer part, in two's complement, which is all that a field of a
// state word keeps of it; 0 for a member that is missing or not a number. fmod is exact, so this
// holds for numbers of any size.
u32 IntegerPartLowWord(const picojson::object& json, const char* key)
{
  const auto found = json.find(key);
  if (found == json.end() || !found->second.is<double>())
    return 0;
  // For example, -1.5 truncates to -1 and wraps to 0xFFFFFFFF, of which a 3-bit field keeps 7, and
  // 4294967298 leaves 2. The step through s64 matters for negative numbers, as casting a negative
  // double straight to u32 is undefined.
  return u32(s64(std::fmod(std::trunc(found->second.get<double>()), 0x1p32)));
}

// Writes each field of the table, so a member that the JSON omits sets its field to 0. With the
// depth table, a test_enable of 1 and a func of 3 give 1 + (3 << 2) = 13 in bits 0 to 4.
template <typename State, size_t N>
State BuildState(const picojson::object& json, const std::array<Field, N>& fields)
{
  State state;
  for (const Field& field : fields)
    state.SetBitsAt(field.first_bit, field.bit_count, IntegerPartLowWord(json, field.key));
  return state;
}

// T decides what is accepted: a scalar needs a JSON number, a std::array needs a JSON array of
// exactly its length. Integers drop the fraction and saturate, so 3000000000 read as s32 becomes
// 2147483647. The property is assigned only on success.
template <typename T>
bool Parse(std::string_view asset_id, const picojson::value& json, MaterialProperty* property)
{
  T value{};
  if constexpr (std::is_arithmetic_v<T>)
  {
    if (!ReadJsonNumber(json, &value))
    {
      LOG_ERROR(Video,
                "Asset id '{}' material has attribute where a double was expected but not "
                "provided.",
                asset_id);
      return false;
    }
  }
  else
  {
    switch (ReadJsonNumbers(json, &value))
    {
    case ArrayFault::None:
      break;
    case ArrayFault::NotAnArray:
      LOG_ERROR(Video,
                "Asset id '{}' material has attribute where an array was expected but not "
                "provided.",
                asset_id);
      return false;
    case ArrayFault::WrongCount:
      LOG_ERROR(Video,
                "Asset id '{}' material has attribute with incorrect number of elements, "
                "expected {}",
                asset_id, value.size());
      return false;
    case ArrayFault::NotAllNumbers:
      LOG_ERROR(Video,
                "Asset id '{}' material has attribute where all elements are not of type double.",
                asset_id);
      return false;
    }
  }
  // Assigning a T also selects the variant's alternative, from which WriteToMemory later takes the
  // layout.
  property->value = value;
  return true;
}

bool ParseProperties(std::string_view asset_id, const picojson::object& json, MaterialData* data)
{
  // The list is required, but it may be empty.
  const auto found = json.find("properties");
  if (found == json.end())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, '{}' not found", asset_id, "properties");
    return false;
  }
  if (!found->second.is<picojson::array>())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, '{}' is not the right json type", asset_id,
              "properties");
    return false;
  }
  for (const picojson::value& element : found->second.get<picojson::array>())
  {
    if (!element.is<picojson::object>())
    {
      LOG_ERROR(Video, "Asset '{}' failed to parse the json, value is not the right json type",
                asset_id);
      return false;
    }
    const picojson::object& object = element.get<picojson::object>();
    const auto type = object.find("type");
    if (type == object.end())
    {
      LOG_ERROR(Video, "Asset '{}' failed to parse the json, value entry 'type' not found",
                asset_id);
      return false;
    }
    if (!type->second.is<std::string>())
    {
      LOG_ERROR(Video,
                "Asset '{}' failed to parse the json, value entry 'type' is not the right json "
                "type",
                asset_id);
      return false;
    }
    // ParseValue compares type names exactly and in lower case, so "Float4" is accepted only
    // because of this step.
    std::string type_name = type->second.get<std::string>();
    ToLowerInPlace(type_name);

    // An entry without a value is accepted: it keeps the default-constructed property, and its
    // type name is then not checked against the known ones.
    MaterialProperty property;
    if (const auto value = object.find("value");
        value != object.end() &&
        !MaterialProperty::ParseValue(asset_id, value->second, type_name, &property))
    {
      return false;
    }
    data->properties.push_back(property);
  }
  return true;
}

// The member must be present and a string, but its content is not checked. On failure *out is left
// as it was.
bool ReadAssetId(std::string_view asset_id, const picojson::object& json, const char* key,
                 std::string* out)
{
  const auto found = json.find(key);
  if (found == json.end() || !found->second.is<std::string>())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, '{}' not found or wrong type", asset_id,
              key);
    return false;
  }
  *out = found->second.get<std::string>();
  return true;
}

bool ParseTextures(std::string_view asset_id, const picojson::object& json, MaterialData* data)
{
  const auto found = json.find("textures");
  if (found == json.end())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, 'textures' not found", asset_id);
    return false;
  }
  if (!found->second.is<picojson::array>())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, 'textures' is not the right json type",
              asset_id);
    return false;
  }
  const picojson::array& textures = found->second.get<picojson::array>();
  // All elements are checked before the first is appended, so a bad one leaves the textures as
  // they were; properties, in contrast, are appended as they are parsed.
  if (!std::ranges::all_of(textures,
                           [](const auto& e) { return e.template is<picojson::object>(); }))
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, 'textures' must contain objects", asset_id);
    return false;
  }
  for (const picojson::value& texture : textures)
    data->textures.push_back(MaterialTextureEntry::FromJson(texture.get<picojson::object>()));
  return true;
}

// A missing member and one of another type both come back empty and without a log line, so the
// caller cannot tell them apart.
std::string TextOf(const picojson::object& json, const char* key)
{
  const auto found = json.find(key);
  return found != json.end() && found->second.is<std::string>() ? found->second.get<std::string>()
                                                                : std::string();
}
}  // namespace

void MaterialProperty::WriteToMemory(u8*& cursor, const MaterialProperty& property)
{
  // Starting from zeros gives unused components a defined value: a float2 of 1 and 2 is written as
  // 1, 2, 0, 0. All 16 bytes are copied whatever the type, so the cursor needs room for 16 even
  // when the property is a single int.
  std::array<u32, 4> words = {};
  std::visit(
      [&words](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // Bool counts as arithmetic too, so its branch has to come first to be reached. It fills a
        // whole word with 1 or 0.
        if constexpr (std::is_same_v<T, bool>)
          words[0] = value ? 1 : 0;
        else if constexpr (std::is_arithmetic_v<T>)
          std::memcpy(words.data(), &value, sizeof(value));
        else
          std::memcpy(words.data(), value.data(), sizeof(value));
      },
      property.value);
  // Little-endian, as every host of ours is.
  std::memcpy(cursor, words.data(), sizeof(words));
  // The cursor is the caller's own, so successive calls place properties one after another.
  cursor += GetMemorySize(property);
}

// The type name must already be in lower case.
bool MaterialProperty::ParseValue(std::string_view asset_id, const picojson::value& json,
                                  std::string_view type, MaterialProperty* property)
{
  if (type == "int")
    return Parse<s32>(asset_id, json, property);
  if (type == "int2")
    return Parse<std::array<s32, 2>>(asset_id, json, property);
  if (type == "int3")
    return Parse<std::array<s32, 3>>(asset_id, json, property);
  if (type == "int4")
    return Parse<std::array<s32, 4>>(asset_id, json, property);
  if (type == "float")
    return Parse<float>(asset_id, json, property);
  if (type == "float2")
    return Parse<std::array<float, 2>>(asset_id, json, property);
  if (type == "float3")
    return Parse<std::array<float, 3>>(asset_id, json, property);
  if (type == "float4")
    return Parse<std::array<float, 4>>(asset_id, json, property);
  // The JSON type is part of the condition, so a bool written as the number 1 ends in the error
  // below, just like an unknown type name.
  if (type == "bool" && json.is<bool>())
  {
    property->value = json.get<bool>();
    return true;
  }
  LOG_ERROR(Video, "Asset '{}' failed to parse the json, value is not valid for type '{}'",
            asset_id, type);
  return false;
}

// Has no way to fail: a missing or unknown sampler_origin selects Asset. Letter case is ignored
// for the origin only; the asset and the texture hash are kept as written.
MaterialTextureEntry MaterialTextureEntry::FromJson(const picojson::object& json)
{
  std::string origin = TextOf(json, "sampler_origin");
  ToLowerInPlace(origin);
  return {.asset = TextOf(json, "asset"),
          .sampler_origin =
              origin == "texture_hash" ? SamplerOrigin::TextureHash : SamplerOrigin::Asset,
          .texture_hash = TextOf(json, "texture_hash")};
}

bool MaterialData::FromJson(std::string_view asset_id, const picojson::object& json,
                            MaterialData* data)
{
  // Both ids are required, so a material without a next one must still carry that member as a
  // string.
  if (!ParseProperties(asset_id, json, data) ||
      !ReadAssetId(asset_id, json, "shader_asset", &data->shader_asset) ||
      !ReadAssetId(asset_id, json, "next_material_asset", &data->next_material_asset))
  {
    return false;
  }

  // This and the two states below are optional: a member that is missing or of the wrong type is
  // skipped without a log line, and data keeps the value it came with. Saturation turns a
  // cull_mode of -1 into 0, and 2.7 becomes 2.
  if (const auto cull = json.find("cull_mode"); cull != json.end() && cull->second.is<double>())
    data->cull_mode = Common::SaturatingCast<u32>(cull->second.get<double>());
  if (const auto depth = json.find("depth_state");
      depth != json.end() && depth->second.is<picojson::object>())
  {
    data->depth_state = BuildState<DepthState>(depth->second.get<picojson::object>(), DEPTH_FIELDS);
  }
  if (const auto blending = json.find("blending_state");
      blending != json.end() && blending->second.is<picojson::object>())
  {
    data->blending_state =
        BuildState<BlendingState>(blending->second.get<picojson::object>(), BLENDING_FIELDS);
  }
  // The textures are required as well, and as they come last, a failure here leaves all the other
  // parts filled in.
  return ParseTextures(asset_id, json, data);
}
}  // namespace VideoCommon
