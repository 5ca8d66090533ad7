// One description file of a dynamic input texture pack: the textures it makes, the base image of
// each, the rectangles in it that stand for emulated controls, and which picture of a host button
// to paint there for which binding.

#pragma once

#include <map>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

class IniDocument;

namespace InputCommon::DynamicInputTextures
{
struct DITImage;

struct DITRect
{
  s32 left = 0;
  s32 top = 0;
  s32 right = 0;
  s32 bottom = 0;

  u64 Width() const;
  u64 Height() const;
};

struct DITOutputTexture
{
  std::string image;
  std::string output_name;
  std::string generated_folder_name;
  // Emulated controller name, then control key.
  std::map<std::string, std::map<std::string, std::vector<DITRect>>> emulated_controls;
  // Device, then binding expression, to a host picture. An empty device serves those without one.
  std::map<std::string, std::map<std::string, std::string>> host_controls;
  bool preserve_aspect_ratio = true;
};

// Generated folder name, then output name.
using GeneratedTextures = std::map<std::string, std::map<std::string, DITImage>>;

class DITConfiguration
{
public:
  // A file that fails keeps the textures read before the fault, which is logged.
  explicit DITConfiguration(const std::string& path);

  // Paints each texture for the bindings of the named controllers in the document.
  void GenerateTextures(const IniDocument& document, const std::vector<std::string>& controllers,
                        GeneratedTextures& textures) const;

  const std::vector<DITOutputTexture>& GetTextures() const { return m_textures; }
  const std::string& GetBasePath() const { return m_base_path; }

private:
  std::vector<DITOutputTexture> m_textures;
  std::string m_base_path;
};
}  // namespace InputCommon::DynamicInputTextures
