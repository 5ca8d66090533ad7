// The picture that a Wii title keeps with its save data, which serves as its volume's banner.

#pragma once

#include <string>
#include <vector>

#include "Common/CommonTypes.h"

namespace DiscIO
{
class SaveBannerFile
{
public:
  // Looks in the emulated NAND, and then among the banners that the user has supplied.
  explicit SaveBannerFile(u64 title_id);

  // Pixels of the form 0xAARRGGBB; none, with a size of 0 by 0, after any failure.
  std::vector<u32> GetBanner(u32* width, u32* height) const;

private:
  std::string m_path;
};
}  // namespace DiscIO
