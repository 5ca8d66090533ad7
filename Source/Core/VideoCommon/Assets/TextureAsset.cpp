/*
 * Reads a texture's type from JSON metadata and, for a 2D texture, how it is sampled. FromJson
 * settles the type and hands the same object to ParseSampler, which starts from the linear sampler
 * and changes what the two optional groups name. The word readers answer with an empty optional
 * for a word they do not know, and ParseSampler logs it. Words are lowered before they are
 * compared, so their case does not matter.
 */
#include "VideoCommon/Assets/TextureAsset.h"

#include <optional>

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace VideoCommon
{
namespace
{
// A member that is missing or not text counts as empty text.
std::string LoweredText(const picojson::object& json, const char* key)
{
  const auto found = json.find(key);
  if (found == json.end() || !found->second.is<std::string>())
    return {};
  std::string text = found->second.get<std::string>();
  ToLowerInPlace(text);
  return text;
}

// Empty text matches nothing, so a missing axis is refused just as an unknown word is.
std::optional<WrapMode> ReadWrapMode(const std::string& text)
{
  if (text == "clamp")
    return WrapMode::Clamp;
  if (text == "repeat")
    return WrapMode::Repeat;
  if (text == "mirror")
    return WrapMode::Mirror;
  return std::nullopt;
}

// Only these whole words count: "nearest" gives no value.
std::optional<bool> ReadFilterIsLinear(const std::string& text)
{
  if (text == "linear")
    return true;
  if (text == "near")
    return false;
  return std::nullopt;
}

// The object under the key; null when it is missing, and a logged failure when it is not an object.
std::optional<const picojson::object*> FindObject(std::string_view asset_id,
                                                  const picojson::object& json, const char* key)
{
  const auto found = json.find(key);
  if (found == json.end())
    return nullptr;
  if (!found->second.is<picojson::object>())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, '{}' is not the right type", asset_id, key);
    return std::nullopt;
  }
  // Points into json, which has to outlive the use of it.
  return &found->second.get<picojson::object>();
}
}  // namespace

bool TextureData::FromJson(std::string_view asset_id, const picojson::object& json,
                           TextureData* data)
{
  const auto type = json.find("type");
  if (type == json.end())
  {
    LOG_ERROR(Video, "Asset '{}' failed to parse json, property entry 'type' not found", asset_id);
    return false;
  }
  if (!type->second.is<std::string>())
  {
    LOG_ERROR(Video,
              "Asset '{}' failed to parse json, property entry 'type' is not the right json type",
              asset_id);
    return false;
  }

  std::string name = type->second.get<std::string>();
  ToLowerInPlace(name);
  if (name == "texture2d")
  {
    data->type = TextureDataType::Texture2D;
    return ParseSampler(asset_id, json, &data->sampler);
  }
  if (name == "texturecube")
  {
    // For this type and the array below, the sampler is left as it was, and the wrap and filter
    // groups are not even checked.
    data->type = TextureDataType::TextureCube;
    return true;
  }
  if (name == "texture2darray")
  {
    data->type = TextureDataType::Texture2DArray;
    return true;
  }
  LOG_ERROR(Video, "Asset '{}' failed to parse json, texture type '{}' an invalid option", asset_id,
            name);
  return false;
}

bool TextureData::ParseSampler(std::string_view asset_id, const picojson::object& json,
                               SamplerState* sampler)
{
  *sampler = RenderState::GetLinearSamplerState();

  const std::optional<const picojson::object*> wrap = FindObject(asset_id, json, "wrap_mode");
  // Two levels of emptiness: no optional is a failure that is already logged, while a null pointer
  // inside it means that the group is absent and the linear sampler's wrapping stays.
  if (!wrap)
    return false;
  if (*wrap)
  {
    // Once the group is there, both axes are required. With only "u" given as "Repeat", u is set
    // and the reading then fails at v.
    for (const char* axis : {"u", "v"})
    {
      const std::optional<WrapMode> mode = ReadWrapMode(LoweredText(**wrap, axis));
      if (!mode)
      {
        LOG_ERROR(Video, "Asset '{}' failed to parse json, 'wrap_mode[{}]' has an invalid value",
                  asset_id, axis);
        return false;
      }
      if (*axis == 'u')
        sampler->SetWrapU(*mode);
      else
        sampler->SetWrapV(*mode);
    }
  }

  const std::optional<const picojson::object*> filter = FindObject(asset_id, json, "filter_mode");
  if (!filter)
    return false;
  if (!*filter)
    return true;
  constexpr std::array<const char*, 3> FILTERS = {"min", "mag", "mipmap"};
  // As with the axes, a group that is present must name all three filters.
  for (const char* filter_name : FILTERS)
  {
    const std::optional<bool> linear = ReadFilterIsLinear(LoweredText(**filter, filter_name));
    if (!linear)
    {
      LOG_ERROR(Video, "Asset '{}' failed to parse json, 'filter_mode[{}]' has an invalid value",
                asset_id, filter_name);
      return false;
    }
    // Compares the pointers and not the text, which works because filter_name is copied out of
    // FILTERS itself.
    if (filter_name == FILTERS[0])
      sampler->SetMinLinear(*linear);
    else if (filter_name == FILTERS[1])
      sampler->SetMagLinear(*linear);
    else
      sampler->SetMipmapLinear(*linear);
  }
  return true;
}
}  // namespace VideoCommon
