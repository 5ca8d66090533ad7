// A custom material: the shader asset that it draws with, the values of the shader's properties,
// the textures to bind, optional overrides of the pipeline's states, and a material to apply after
// it.

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <picojson.h>

#include "Common/CommonTypes.h"
#include "VideoCommon/Assets/CustomAsset.h"
#include "VideoCommon/Gfx/RenderState.h"

namespace VideoCommon
{
// A property has no name: its place among the material's properties is its identity. The index of
// the alternative is its type.
struct MaterialProperty
{
  using Value =
      std::variant<s32, std::array<s32, 2>, std::array<s32, 3>, std::array<s32, 4>, float,
                   std::array<float, 2>, std::array<float, 3>, std::array<float, 4>, bool>;

  // Every property takes one slot of the uniform buffer.
  static constexpr u32 GetMemorySize(const MaterialProperty&) { return 16; }
  // Writes the slot at the cursor, its components as 32-bit words and zeros after them, and moves
  // the cursor past it.
  static void WriteToMemory(u8*& cursor, const MaterialProperty& property);
  // The value for a type's lower-cased name; logs the reason and answers false when it does not
  // fit.
  static bool ParseValue(std::string_view asset_id, const picojson::value& json,
                         std::string_view type, MaterialProperty* property);

  Value value = s32{0};
};

struct MaterialTextureEntry
{
  enum class SamplerOrigin : u32
  {
    Asset = 0,
    TextureHash = 1,
  };

  // Never fails: what is missing or unknown takes its default.
  static MaterialTextureEntry FromJson(const picojson::object& json);

  std::string asset;
  // Where the binding takes its sampler from: the texture asset or the game texture of the hash.
  SamplerOrigin sampler_origin = SamplerOrigin::Asset;
  std::string texture_hash;
};

struct MaterialData
{
  // Logs the reason and answers false at the first fault, keeping what it had filled.
  static bool FromJson(std::string_view asset_id, const picojson::object& json, MaterialData* data);

  std::string shader_asset;
  // Empty for none.
  std::string next_material_asset;
  std::vector<MaterialProperty> properties;
  std::optional<u32> cull_mode;
  std::optional<DepthState> depth_state;
  std::optional<BlendingState> blending_state;
  std::vector<MaterialTextureEntry> textures;
};

class MaterialAsset final : public LoadableAsset<MaterialData>
{
public:
  static constexpr AssetKind KIND = AssetKind::Material;
  using LoadableAsset::LoadableAsset;

private:
  CustomAssetLibrary::LoadInfo LoadImpl(const CustomAssetLibrary::AssetID& asset_id) override
  {
    return LoadWith(asset_id, &CustomAssetLibrary::LoadMaterial);
  }
};
}  // namespace VideoCommon
