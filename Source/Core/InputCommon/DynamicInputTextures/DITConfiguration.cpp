/*
 * Reads a JSON description into a list of output textures and paints them on request. The
 * constructor checks the root and the version, then ProcessSpecificationV1 fills the list. For
 * each texture, GenerateTextures starts from a copy of the base image, looks up each control's
 * binding in the ini document and lets PaintKey place the matching host picture. Results go into
 * the caller's map, where a later texture with the same folder and name replaces an earlier one.
 */
#include "InputCommon/DynamicInputTextures/DITConfiguration.h"

#include <cstdlib>

#include <picojson.h>

#include "Common/IniDocument.h"
#include "Common/JsonUtil.h"
#include "Common/Logging/Log.h"
#include "InputCommon/DynamicInputTextures/DITImage.h"
#include "InputCommon/DynamicInputTextures/DITSpecification.h"

namespace InputCommon::DynamicInputTextures
{
namespace
{
// A host picture is scaled to its rectangle, so a rectangle larger than the base image is refused
// before a picture of its size is made. One that reaches outside the image is not copied.
bool FitsInto(const DITRect& rect, const DITImage& image)
{
  return rect.Width() <= image.width && rect.Height() <= image.height;
}

// Copies of the picture into each of the key's rectangles. Answers false when the picture could
// not be read.
bool PaintKey(const DITOutputTexture& texture, const std::string& picture_path,
              const std::vector<DITRect>& rects, DITImage& out)
{
  const std::optional<DITImage> picture = ReadImageFile(picture_path);
  if (!picture)
  {
    LOG_ERROR(Video, "Failed to load image '{}' needed for dynamic input texture generation",
              picture_path);
    return false;
  }
  for (const DITRect& rect : rects)
  {
    if (!FitsInto(rect, out))
      continue;
    // Narrowing loses nothing here, since FitsInto has bounded both by the image's 32-bit sizes.
    const u32 width = u32(rect.Width()), height = u32(rect.Height());
    // A picture of the right size is used unscaled. Otherwise it is either centred on transparent
    // pixels or stretched to fill the rectangle.
    const DITImage scaled = picture->width == width && picture->height == height ? *picture
                            : texture.preserve_aspect_ratio
                                ? ScaleImageFit(*picture, width, height, 0)
                                : ScaleImage(*picture, width, height);
    CopyImageRect(scaled, out, {0, 0, s32(scaled.width), s32(scaled.height)}, rect);
  }
  return true;
}
}  // namespace

u64 DITRect::Width() const
{
  // Widened before subtracting, as the span of two 32-bit offsets can exceed 32 bits. The order of
  // the edges does not matter: 10 and 4 are 6 apart either way.
  return u64(std::abs(s64{right} - left));
}

u64 DITRect::Height() const
{
  return u64(std::abs(s64{bottom} - top));
}

DITConfiguration::DITConfiguration(const std::string& path)
{
  picojson::value root;
  std::string error;
  if (!ReadJsonFile(path, &root, &error))
  {
    LOG_ERROR(Video, "Failed to load dynamic input json file '{}' due to parse error: {}", path,
              error);
    return;
  }
  if (!root.is<picojson::object>())
  {
    LOG_ERROR(Video,
              "Failed to load dynamic input json file '{}' because its root is not an object",
              path);
    return;
  }
  // The separator stays, so image names can simply be appended: "packs/a/pad.json" gives
  // "packs/a/". Without one the base is empty and names are relative to the working directory.
  const size_t slash = path.find_last_of("/:");
  m_base_path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

  const picojson::object& object = root.get<picojson::object>();
  // A file with no version, or one that is not a number, is read as version 1.
  if (const auto version = object.find("specification");
      version != object.end() && version->second.is<double>())
  {
    const double number = version->second.get<double>();
    // Checked before the cast, because converting a double outside the range of u8 is undefined.
    if (number < 0 || number > 255)
    {
      LOG_ERROR(Video,
                "Failed to load dynamic input json file '{}', specification '{}' is not within "
                "bounds",
                path, number);
      return;
    }
    if (const u8 specification = u8(number); specification != 1)
    {
      LOG_ERROR(Video, "Failed to load dynamic input json file '{}', specification '{}' is invalid",
                path, specification);
      return;
    }
  }
  ProcessSpecificationV1(object, m_base_path, path, m_textures);
}

void DITConfiguration::GenerateTextures(const IniDocument& document,
                                        const std::vector<std::string>& controllers,
                                        GeneratedTextures& textures) const
{
  for (const DITOutputTexture& texture : m_textures)
  {
    const std::optional<DITImage> base = ReadImageFile(m_base_path + texture.image);
    if (!base)
    {
      LOG_ERROR(Video, "Failed to load image '{}' needed for dynamic input texture generation",
                texture.image);
      continue;
    }
    DITImage out = *base;
    bool changed = false;

    // The controllers paint on the same copy in the given order, so where rectangles overlap the
    // later one shows.
    for (const std::string& controller : controllers)
    {
      const IniDocument::Section* section = document.GetSection(controller);
      if (!section)
        continue;
      const auto emulated = texture.emulated_controls.find(controller);
      if (emulated == texture.emulated_controls.end())
        continue;
      std::string device;
      section->Get("Device", &device);
      // The fallback is for the device as a whole. A device that has its own entry but lacks one
      // binding does not look in the shared entry for it.
      auto host = texture.host_controls.find(device);
      if (host == texture.host_controls.end())
        host = texture.host_controls.find("");

      for (const auto& [key, rects] : emulated->second)
      {
        std::string binding;
        section->Get(key, &binding);
        if (host == texture.host_controls.end() || !host->second.contains(binding))
        {
          // Without a picture the base pixels stay, but the texture still counts as changed. It is
          // then written again and replaces a file painted for an earlier binding.
          changed = true;
          continue;
        }
        if (PaintKey(texture, m_base_path + host->second.at(binding), rects, out))
          changed = true;
      }
    }
    // A texture that no listed controller concerns, or whose pictures all failed to load, is left
    // out of the map.
    if (changed)
      textures[texture.generated_folder_name][texture.output_name] = std::move(out);
  }
}
}  // namespace InputCommon::DynamicInputTextures
