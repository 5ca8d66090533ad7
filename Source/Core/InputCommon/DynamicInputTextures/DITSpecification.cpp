/*
 * Checks a parsed description and turns it into output textures. ProcessSpecificationV1 reads the
 * settings shared by the file, then builds each texture in a local object, lets the two control
 * readers fill its maps and appends it only once everything has passed. Each reader logs its own
 * fault and answers false, which ends the whole run, so textures after a faulty one are not read.
 */
#include "InputCommon/DynamicInputTextures/DITSpecification.h"

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "Core/Config/ConfigManager.h"

namespace InputCommon::DynamicInputTextures
{
namespace
{
// A pack's names become paths below the user's texture folder: none may leave it.
bool StaysInside(std::string_view name)
{
  // Rooted names and names with a colon, such as a drive prefix, are refused outright.
  if (name.starts_with('/') || name.starts_with('\\') || name.contains(':'))
    return false;
  std::string forward(name);
  // With one kind of separator left, "a\..\b" splits into the same parts as "a/../b".
  ReplaceBackslashesInPlace(forward);
  for (const std::string& part : SplitString(forward, '/'))
  {
    // Only a whole part counts, so "a..b" passes, while "a/../b" is refused even though it would
    // end up inside.
    if (part == "..")
      return false;
  }
  return true;
}

// An offset that does not fit a signed 32-bit number is not an offset.
std::optional<s32> ReadOffset(const picojson::value& value)
{
  if (!value.is<double>())
    return std::nullopt;
  const double number = value.get<double>();
  // The cast drops the fraction, so the open bounds lie one beyond the 32-bit limits:
  // -2147483648.5 still becomes -2147483648. Written as a negation, the test also refuses a value
  // that is not a number.
  if (!(number > -2147483649.0 && number < 2147483648.0))
    return std::nullopt;
  return s32(number);
}

// Regions read before a fault stay in the vector. That does no harm, because the caller then
// discards the texture they belong to.
bool ReadRegions(const std::string& path, const std::string& controller, const std::string& key,
                 const picojson::value& value, std::vector<DITRect>& regions)
{
  if (!value.is<picojson::array>())
  {
    LOG_ERROR(Video,
              "Failed to load dynamic input json file '{}' because emulated controller '{}' key "
              "'{}' has incorrect value type.  Expected array ",
              path, controller, key);
    return false;
  }
  for (const picojson::value& region : value.get<picojson::array>())
  {
    if (!region.is<picojson::array>())
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}' because emulated controller '{}' key "
                "'{}' has a region with the incorrect type.  Expected array ",
                path, controller, key);
      return false;
    }
    const picojson::array& offsets = region.get<picojson::array>();
    if (offsets.size() != 4)
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}' because emulated controller '{}' key "
                "'{}' has a region that does not have 4 offsets (left, top, right, bottom).",
                path, controller, key);
      return false;
    }
    // Filled completely before a region is added, so a bad offset never leaves a partial
    // rectangle.
    std::array<s32, 4> numbers;
    for (size_t i = 0; i < numbers.size(); ++i)
    {
      const std::optional<s32> offset = ReadOffset(offsets[i]);
      if (!offset)
      {
        LOG_ERROR(Video,
                  "Failed to load dynamic input json file '{}' because emulated controller '{}' "
                  "key '{}' has a region that has the incorrect offset type.",
                  path, controller, key);
        return false;
      }
      numbers[i] = *offset;
    }
    // The order is that of DITRect's fields: [8, 0, 40, 16] is 32 wide and 16 high.
    regions.push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
  }
  return true;
}

bool ReadEmulatedControls(const std::string& path, const picojson::object& controls,
                          DITOutputTexture& texture)
{
  for (const auto& [controller, keys] : controls)
  {
    if (!keys.is<picojson::object>())
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}' because 'emulated_controls' map key "
                "'{}' is incorrect type.  Expected map  ",
                path, controller);
      return false;
    }
    for (const auto& [key, regions] : keys.get<picojson::object>())
    {
      // The lookup creates the entry, so a key with an empty array is still stored, and
      // GenerateTextures goes through it like the others.
      if (!ReadRegions(path, controller, key, regions, texture.emulated_controls[controller][key]))
        return false;
    }
  }
  return true;
}

bool ReadHostControls(const std::string& path, const picojson::object& host,
                      DITOutputTexture& texture)
{
  // The caller passes an empty object when neither the texture nor the file gives host controls,
  // so this covers both a missing field and an empty one.
  if (host.empty())
  {
    LOG_ERROR(Video,
              "Failed to load dynamic input json file '{}' because field 'host_controls' is "
              "missing ",
              path);
    return false;
  }
  // A device whose map is empty gets no entry, as entries arise with their first binding.
  // GenerateTextures then treats it like a device that is not listed.
  for (const auto& [device, bindings] : host)
  {
    if (!bindings.is<picojson::object>())
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}' because 'host_controls' map key '{}' "
                "is incorrect type ",
                path, device);
      return false;
    }
    // Values that are not text take the text of their JSON form.
    for (const auto& [expression, picture] : bindings.get<picojson::object>())
      texture.host_controls[device][expression] = picture.to_str();
  }
  return true;
}

// Null for a missing key and for a value of another type alike, so callers need one test. The
// pointer leads into the object and is valid only while that lives unchanged.
template <typename T>
const T* Find(const picojson::object& object, const char* key)
{
  const auto found = object.find(key);
  return found != object.end() && found->second.is<T>() ? &found->second.get<T>() : nullptr;
}
}  // namespace

bool ProcessSpecificationV1(const picojson::object& root, const std::string& base_path,
                            const std::string& path, std::vector<DITOutputTexture>& textures)
{
  const picojson::object* outputs = Find<picojson::object>(root, "output_textures");
  if (!outputs)
  {
    LOG_ERROR(Video,
              "Failed to load dynamic input json file '{}' because 'output_textures' is missing or "
              "was not of type object",
              path);
    return false;
  }

  const bool* preserve = Find<bool>(root, "preserve_aspect_ratio");
  const std::string* folder_name = Find<std::string>(root, "generated_folder_name");
  // Without a name of its own the folder is derived from the running game: an ID of "ABC" gives
  // "ABC_Generated".
  const std::string folder =
      folder_name ? *folder_name
                  : fmt::format("{}_Generated", ConfigManager::GetInstance().GetGameID());
  if (!StaysInside(folder))
  {
    LOG_ERROR(Video,
              "Failed to load dynamic input json file '{}' because 'generated_folder_name' '{}' "
              "leads outside the texture folder",
              path, folder);
    return false;
  }
  // Stands in for absent objects. It is static so that pointers and references to it stay valid
  // throughout.
  static const picojson::object NO_CONTROLS;
  const picojson::object* defaults = Find<picojson::object>(root, "default_host_controls");

  // The object is a sorted map, so textures are handled in order of name, not of appearance in the
  // file. That order decides which ones precede a fault and are kept.
  for (const auto& [name, entry] : *outputs)
  {
    // An entry that is not an object is treated as an empty one, and so fails the test for
    // required fields below.
    const picojson::object* object =
        entry.is<picojson::object>() ? &entry.get<picojson::object>() : &NO_CONTROLS;
    const std::string* image = Find<std::string>(*object, "image");
    const picojson::object* emulated = Find<picojson::object>(*object, "emulated_controls");
    if (!image || !emulated)
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}' because required fields 'image', or "
                "'emulated_controls' are either missing or the incorrect type",
                path);
      return false;
    }
    if (!StaysInside(name))
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}' because the output name '{}' leads "
                "outside the texture folder",
                path, name);
      return false;
    }

    DITOutputTexture texture = {.image = *image,
                                .output_name = name,
                                .generated_folder_name = folder,
                                .preserve_aspect_ratio = preserve ? *preserve : true};
    // Only existence is checked here. The image is decoded at each generation, where a failure
    // skips just that texture.
    if (!File::Exists(base_path + *image))
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}' because the image '{}' could not be "
                "loaded",
                path, base_path + *image);
      return false;
    }

    const picojson::object* own_host = Find<picojson::object>(*object, "host_controls");
    // The texture's own map replaces the defaults entirely; the two are not merged. An empty map
    // of its own therefore hides the defaults and is refused by ReadHostControls.
    const picojson::object& host = own_host ? *own_host : defaults ? *defaults : NO_CONTROLS;
    if (!ReadEmulatedControls(path, *emulated, texture) || !ReadHostControls(path, host, texture))
      return false;
    textures.push_back(std::move(texture));
  }
  return true;
}
}  // namespace InputCommon::DynamicInputTextures
