#include "Core/IOS/SDCardFolder.h"

#include <utility>

#include "Common/FatFsUtil.h"
#include "Common/Logging/Log.h"
#include "Core/Config/WiiSettings.h"
#include "Core/Core.h"

namespace IOS::HLE
{
namespace
{
// A pack that failed leaves an image older than the folder, which must not be unpacked over it.
bool s_unpack_at_end = false;
}  // namespace

void PrepareSDCard()
{
  s_unpack_at_end = false;
  if (!Config::Core::WiiSDCard.Get() || !Config::Core::WiiSDCardEnableFolderSync.Get())
    return;
  s_unpack_at_end = Common::SyncSDFolderToImage({}, Core::WantsDeterminism(),
                                                Config::Core::WiiSDCardFilesize.Get());
  if (!s_unpack_at_end)
    LOG_ERROR(IOS, "The SD folder could not be packed; it will not be replaced after this run");
}

void PutAwaySDCard()
{
  if (std::exchange(s_unpack_at_end, false))
    Common::SyncSDImageToFolder({});
}
}  // namespace IOS::HLE
