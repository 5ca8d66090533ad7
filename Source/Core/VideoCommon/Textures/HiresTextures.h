// Finds the user's replacement textures for the running game, by the names that dumps give game
// textures, and hands the loading of their files to the custom resource manager. The folders are
// watched, so an edited file reloads; a new file is found at the next scan.

#pragma once

#include <memory>
#include <string>
#include <utility>

class TextureInfo;

namespace VideoCommon
{
class TextureDataResource;
}

class HiresTexture
{
public:
  HiresTexture(bool has_arbitrary_mipmaps, std::string id);

  // The resource that loads the file; its data is null until the load has finished. Only on the
  // thread that processes GPU commands.
  VideoCommon::TextureDataResource* LoadTexture() const;

  bool HasArbitraryMipmaps() const { return m_has_arbitrary_mipmaps; }
  const std::string& GetId() const { return m_id; }

private:
  bool m_has_arbitrary_mipmaps;
  std::string m_id;
};

namespace HiresTextures
{
// Scans the folders again; ids found before stay.
void Update();
void Clear();
void Shutdown();

std::shared_ptr<HiresTexture> Search(const TextureInfo& info);
// The id of the replacement and whether its mipmaps are arbitrary; an empty id for none.
std::pair<std::string, bool> LookUpTextureId(const TextureInfo& info);
}  // namespace HiresTextures
