// A custom shader: its vertex and pixel sources, and from its metadata the properties that
// materials give values to through a uniform block, and the samplers that it reads.

#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <picojson.h>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/CustomAsset.h"

namespace VideoCommon
{
class ShaderIncluder;

struct ShaderProperty
{
  struct RGB
  {
    std::array<float, 3> value = {};
    bool operator==(const RGB&) const = default;
  };
  struct RGBA
  {
    std::array<float, 4> value = {};
    bool operator==(const RGBA&) const = default;
  };
  // The index of the alternative is the property's type.
  using Value = std::variant<s32, std::array<s32, 2>, std::array<s32, 3>, std::array<s32, 4>, float,
                             std::array<float, 2>, std::array<float, 3>, std::array<float, 4>, bool,
                             RGB, RGBA>;

  // The zero of a type's lower-cased name; the int 0 for a name that is no type.
  static Value GetDefaultValue(std::string_view type);
  // Logs the reason and answers false when the value does not fit the type.
  static bool ParseDefault(std::string_view asset_id, const picojson::value& json,
                           std::string_view type, std::string_view code_name, Value* value);
  // The property's members of a uniform block: one slot of four components, padded.
  static void WriteAsShaderCode(std::string& code, const ShaderProperty& property);

  Value default_value = s32{0};
  std::string code_name;
  std::string description;
};

struct ShaderSampler
{
  // Numbered as texture types are: 2D array, 2D, cube map.
  u8 type = 0;
  std::string name;
};

struct ShaderData
{
  // "properties", then "samplers". Logs the reason and answers false at the first fault, keeping
  // what it had filled.
  static bool FromJson(std::string_view asset_id, const picojson::object& json, ShaderData* data);

  std::vector<ShaderProperty> properties;
  std::string vertex_source;
  std::string pixel_source;
  std::vector<ShaderSampler> samplers;
  // Resolves the pixel source's includes from its own folder and the built-in shaders.
  std::shared_ptr<ShaderIncluder> shader_includer;
};

class ShaderAsset final : public LoadableAsset<ShaderData>
{
public:
  static constexpr AssetKind KIND = AssetKind::Shader;
  using LoadableAsset::LoadableAsset;

private:
  CustomAssetLibrary::LoadInfo LoadImpl(const CustomAssetLibrary::AssetID& asset_id) override
  {
    return LoadWith(asset_id, &CustomAssetLibrary::LoadShader);
  }
};
}  // namespace VideoCommon
