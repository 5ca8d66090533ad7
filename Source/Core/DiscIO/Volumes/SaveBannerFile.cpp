/*
 * Picks the file that holds a title's banner on construction, and decodes its picture to 32-bit
 * pixels on each call of GetBanner.
 */
#include "DiscIO/Volumes/SaveBannerFile.h"

#include "Common/IOFile.h"
#include "Common/Image.h"
#include "Common/NandPaths.h"

namespace DiscIO
{
namespace
{
constexpr s64 HEADER_SIZE = 160;
constexpr u32 WIDTH = 192;
constexpr u32 HEIGHT = 64;

std::string BannerPath(u64 title_id, NandRoot root)
{
  return NandTitleDataPath(title_id, root) + "/banner.bin";
}
}  // namespace

SaveBannerFile::SaveBannerFile(u64 title_id) : m_path(BannerPath(title_id, NandRoot::Configured))
{
  // This second path is not tested; if it is absent too, GetBanner fails to open it and returns
  // nothing.
  if (!File::IOFile(m_path, "rb"))
    m_path = BannerPath(title_id, NandRoot::Banners);
}

std::vector<u32> SaveBannerFile::GetBanner(u32* width, u32* height) const
{
  *width = *height = 0;
  File::IOFile file(m_path, "rb");
  std::vector<u16> tiles(WIDTH * HEIGHT);
  // 192 * 64 pixels of two bytes make 24576 bytes, which must follow the 160-byte header.
  if (!file || !file.Seek(HEADER_SIZE) || !file.ReadArray(tiles.data(), tiles.size()))
    return {};

  std::vector<u32> pixels(tiles.size());
  DecodeRGB5A3Image(pixels.data(), tiles.data(), WIDTH, HEIGHT);
  *width = WIDTH;
  *height = HEIGHT;
  return pixels;
}
}  // namespace DiscIO
