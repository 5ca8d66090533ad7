/*
 * Reads a shader's metadata into typed properties and samplers, and writes a property out as
 * members of a uniform block. The table TYPES ties this together: a row's position is both the
 * index of the variant's alternative and what IndexOfType finds for a name. ParseDefault turns
 * that index into a zero value with ZeroOf and visits it, so that the held type picks the parser.
 * The helpers that can fail log the reason themselves, and their callers only pass the false on.
 */
#include "VideoCommon/Assets/ShaderAsset.h"

#include <fmt/format.h>

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "VideoCommon/Assets/JsonNumbers.h"

namespace VideoCommon
{
namespace
{
// One row for each type: its name in the metadata, the shader type that it is declared with and
// its number of components. The rows "float3" and "rgb" are declared alike but remain two types.
struct TypeInfo
{
  std::string_view json_name;
  std::string_view declared_as;
  u32 components;
};

// In the order of the value's alternatives.
constexpr std::array<TypeInfo, std::variant_size_v<ShaderProperty::Value>> TYPES = {{
    {"int", "int", 1},
    {"int2", "int", 2},
    {"int3", "int", 3},
    {"int4", "int", 4},
    {"float", "float", 1},
    {"float2", "float", 2},
    {"float3", "float", 3},
    {"float4", "float", 4},
    {"bool", "bool", 1},
    {"rgb", "float", 3},
    {"rgba", "float", 4},
}};

// Turns a run-time index into an alternative, which the variant takes only as a compile-time
// constant, by trying I = 0, 1, 2 and so on. Construction without arguments value-initializes, so
// index 6 gives three zero floats. An index past the table ends in the int 0.
template <size_t I = 0>
ShaderProperty::Value ZeroOf(size_t index)
{
  if constexpr (I < TYPES.size())
  {
    if (index == I)
      return ShaderProperty::Value(std::in_place_index<I>);
    return ZeroOf<I + 1>(index);
  }
  else
  {
    return s32{0};
  }
}

// An unknown name gives TYPES.size(), as the search then returns the end. The match is exact, so
// the name must already be in lower case.
size_t IndexOfType(std::string_view type)
{
  const auto found = std::ranges::find(TYPES, type, &TypeInfo::json_name);
  return size_t(found - TYPES.begin());
}

template <typename T>
bool ParseArrayDefault(std::string_view asset_id, const picojson::value& json,
                       std::string_view code_name, T* value)
{
  switch (ReadJsonNumbers(json, value))
  {
  case ArrayFault::None:
    return true;
  case ArrayFault::NotAnArray:
    LOG_ERROR(Video,
              "Asset id '{}' shader has attribute '{}' where an array was expected but not "
              "provided.",
              asset_id, code_name);
    return false;
  case ArrayFault::WrongCount:
    LOG_ERROR(Video,
              "Asset id '{}' shader has attribute '{}' with incorrect number of elements, expected "
              "{}",
              asset_id, code_name, value->size());
    return false;
  case ArrayFault::NotAllNumbers:
    LOG_ERROR(Video,
              "Asset id '{}' shader has attribute '{}' where all elements are not of type double.",
              asset_id, code_name);
    return false;
  }
  return false;
}

// A required text member, with the property's two messages.
bool ReadPropertyText(std::string_view asset_id, const picojson::object& json, const char* key,
                      std::string* out)
{
  const auto found = json.find(key);
  if (found == json.end())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, property entry '{}' not found", asset_id,
              key);
    return false;
  }
  if (!found->second.is<std::string>())
  {
    LOG_ERROR(Video,
              "Asset '{}' failed to parse json, property entry '{}' is not the right json type",
              asset_id, key);
    return false;
  }
  *out = found->second.get<std::string>();
  return true;
}

// The result points into json and holds only while that object lives unchanged. Null means that
// the failure is already logged.
const picojson::array* FindArray(std::string_view asset_id, const picojson::object& json,
                                 const char* key)
{
  const auto found = json.find(key);
  if (found == json.end())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, '{}' not found", asset_id, key);
    return nullptr;
  }
  if (!found->second.is<picojson::array>())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, '{}' is not the right json type", asset_id,
              key);
    return nullptr;
  }
  return &found->second.get<picojson::array>();
}

bool ParseShaderProperties(std::string_view asset_id, const picojson::object& json,
                           ShaderData* data)
{
  const picojson::array* properties = FindArray(asset_id, json, "properties");
  if (!properties)
    return false;
  for (const picojson::value& element : *properties)
  {
    if (!element.is<picojson::object>())
    {
      LOG_ERROR(Video, "Asset '{}' failed to parse json, property is not the right json type",
                asset_id);
      return false;
    }
    const picojson::object& object = element.get<picojson::object>();
    ShaderProperty property;
    std::string type;
    if (!ReadPropertyText(asset_id, object, "type", &type))
      return false;
    // The table's names are in lower case, so this lets "Float3" find "float3".
    ToLowerInPlace(type);
    if (!ReadPropertyText(asset_id, object, "description", &property.description) ||
        !ReadPropertyText(asset_id, object, "code_name", &property.code_name))
    {
      return false;
    }

    const auto default_value = object.find("default");
    if (default_value == object.end())
    {
      // The zero is of the property's own type, so the variant's index still tells the type when
      // no default is given.
      property.default_value = ShaderProperty::GetDefaultValue(type);
    }
    else if (!ShaderProperty::ParseDefault(asset_id, default_value->second, type,
                                           property.code_name, &property.default_value))
    {
      return false;
    }
    data->properties.push_back(std::move(property));
  }
  return true;
}

bool ParseShaderSamplers(std::string_view asset_id, const picojson::object& json, ShaderData* data)
{
  const picojson::array* samplers = FindArray(asset_id, json, "samplers");
  if (!samplers)
    return false;
  // Checked for the whole array first, so that the loop can take each object without asking, and
  // no sampler is added when one element is of another type.
  if (!std::ranges::all_of(*samplers,
                           [](const auto& e) { return e.template is<picojson::object>(); }))
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, '{}' must contain objects", asset_id,
              "samplers");
    return false;
  }
  for (const picojson::value& element : *samplers)
  {
    const picojson::object& object = element.get<picojson::object>();
    const auto name = object.find("name");
    if (name == object.end() || !name->second.is<std::string>())
    {
      LOG_ERROR(Video, "Asset '{}' failed to parse sampler json, 'name' not found or wrong type",
                asset_id);
      return false;
    }
    const auto type = object.find("type");
    // The JSON library answers for its numbers as double, so a whole number in the file passes
    // too.
    if (type == object.end() || !type->second.is<double>())
    {
      LOG_ERROR(Video, "Asset '{}' failed to parse sampler json, 'type' not found or wrong type",
                asset_id);
      return false;
    }
    data->samplers.push_back({.type = u8(FromJsonNumber<s64>(type->second.get<double>())),
                              .name = name->second.get<std::string>()});
  }
  return true;
}
}  // namespace

ShaderProperty::Value ShaderProperty::GetDefaultValue(std::string_view type)
{
  return ZeroOf(IndexOfType(type));
}

bool ShaderProperty::ParseDefault(std::string_view asset_id, const picojson::value& json,
                                  std::string_view type, std::string_view code_name, Value* value)
{
  const size_t index = IndexOfType(type);
  // Visited with a zero of the wanted type, which gives T. The parsing goes into held, a copy, and
  // value is assigned only on success, so a failure leaves it as it was.
  const auto parse = [&]<typename T>(T held) {
    bool parsed;
    // Has to come before the arithmetic branch: std::is_arithmetic_v is true for bool too, and a
    // number would be asked for.
    if constexpr (std::is_same_v<T, bool>)
    {
      parsed = json.is<bool>();
      if (parsed)
        held = json.get<bool>();
      else
        LOG_ERROR(Video, "Asset '{}' failed to parse the json, value is not valid for type '{}'",
                  asset_id, type);
    }
    else if constexpr (std::is_arithmetic_v<T>)
    {
      parsed = ReadJsonNumber(json, &held);
      if (!parsed)
      {
        LOG_ERROR(Video,
                  "Asset id '{}' shader has attribute '{}' where a double was expected but not "
                  "provided.",
                  asset_id, code_name);
      }
    }
    else if constexpr (std::is_same_v<T, RGB> || std::is_same_v<T, RGBA>)
    {
      // These two types only set a color apart from a plain array of floats, so the numbers go
      // into the array inside.
      parsed = ParseArrayDefault(asset_id, json, code_name, &held.value);
    }
    else
    {
      parsed = ParseArrayDefault(asset_id, json, code_name, &held);
    }
    if (parsed)
      *value = held;
    return parsed;
  };

  // Has to be asked before the visit, because ZeroOf gives an int for this index and the default
  // would be read as one.
  if (index == TYPES.size())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse the json, value is not valid for type '{}'",
              asset_id, type);
    return false;
  }
  return std::visit(parse, ZeroOf(index));
}

void ShaderProperty::WriteAsShaderCode(std::string& code, const ShaderProperty& property)
{
  const TypeInfo& type = TYPES[property.default_value.index()];
  if (type.components == 1)
    code += fmt::format("{} {};\n", type.declared_as, property.code_name);
  else
    code += fmt::format("{}{} {};\n", type.declared_as, type.components, property.code_name);
  // Fills the slot up to four components, so that the next property starts a slot of its own, in
  // step with the 16 bytes that MaterialProperty counts for each. A float3 named tint gives
  // "float3 tint;" and "float tint_padding_4;", a single int gets paddings 2 to 4, and an int4
  // gets none.
  for (u32 i = type.components + 1; i <= 4; ++i)
    code += fmt::format("{} {}_padding_{};\n", type.declared_as, property.code_name, i);
}

bool ShaderData::FromJson(std::string_view asset_id, const picojson::object& json, ShaderData* data)
{
  // Both arrays must be present, though either may be empty. The samplers are not looked at once
  // the properties have failed.
  return ParseShaderProperties(asset_id, json, data) && ParseShaderSamplers(asset_id, json, data);
}
}  // namespace VideoCommon
