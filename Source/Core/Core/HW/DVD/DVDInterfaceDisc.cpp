// Putting discs into the drive and taking them out.

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/DVD/DVDThread.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/SystemTimers.h"
#include "Core/IOS/DI/DI.h"
#include "Core/Movie.h"
#include "Core/System.h"
#include "DiscIO/BlobReader.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/Volume.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace DVD
{
namespace
{
constexpr u64 SMALL_DISC_SIZE = 1'459'978'240;
constexpr u64 SINGLE_LAYER_SIZE = 4'699'979'776;
constexpr u64 RECORDABLE_SINGLE_LAYER_SIZE = 4'707'319'808;
constexpr u64 DUAL_LAYER_SIZE = 8'511'160'320;

// An image need not be as long as the disc that it was made from.
u64 FindDiscEndOffset(const DiscIO::Volume& disc)
{
  // Without an accurate size, the highest offset that the disc's own structures refer to serves as
  // a lower bound for it.
  const bool size_is_known = disc.GetDataSizeType() == DiscIO::DataSizeType::ACCURATE;
  const u64 size = size_is_known ? disc.GetDataSize() : DiscIO::GetHighestReferencedOffset(disc);
  const bool is_small_kind =
      disc.GetVolumeType() == DiscIO::VolumeType::GameCubeDisc || disc.IsDatelDisc();

  // The recordable size is a limit for the image, not an end for the disc. An image of
  // 4,707,319,808 bytes counts as single-layer and ends at 4,699,979,776.
  u64 end = size <= RECORDABLE_SINGLE_LAYER_SIZE ? SINGLE_LAYER_SIZE : DUAL_LAYER_SIZE;
  // A GameCube or Datel image may be shorter than the small disc, others must match its size
  // exactly. At 1,000,000,000 bytes, a GameCube image ends at 1,459,978,240 and a Wii image at
  // 4,699,979,776.
  if ((size_is_known && size == SMALL_DISC_SIZE) || (is_small_kind && size <= SMALL_DISC_SIZE))
    end = SMALL_DISC_SIZE;

  if (!size_is_known)
    LOG_WARNING(DVD, "Unknown disc size, guessing {0} bytes", end);
  return end;
}

void WarnOfLargeBlocks(const DiscIO::BlobReader& image)
{
  constexpr u64 LARGEST_GOOD_BLOCK = 0x20'0000;
  constexpr u32 ONE_MINUTE = 60'000;
  if (image.HasFastRandomAccessInBlock() || image.GetBlockSize() <= LARGEST_GOOD_BLOCK)
    return;

  OSD::AddMessage("You are running a disc image with a very large block size.", ONE_MINUTE);
  OSD::AddMessage("This will likely lead to performance problems.", ONE_MINUTE);
  OSD::AddMessage("You can use Corvane's convert feature to reduce the block size.", ONE_MINUTE);
}
}  // namespace

void DVDInterface::RegisterDiscEvents()
{
  auto& timing = m_system.GetCoreTiming();
  m_auto_change_event = timing.RegisterEvent("AutoChangeDisc", [](Core::System& system, u64, s64) {
    system.GetDVDInterface().AutoChangeDisc(Core::CPUThreadGuard(system));
  });
  m_eject_event = timing.RegisterEvent("EjectDisc", [](Core::System& system, u64, s64) {
    system.GetDVDInterface().SetDisc(nullptr);
  });
  m_insert_event = timing.RegisterEvent("InsertDisc", [](Core::System& system, u64, s64) {
    system.GetDVDInterface().InsertPendingDisc();
  });
}

bool DVDInterface::IsDiscInside() const
{
  return m_system.GetDVDThread().IsDiscPresent();
}

void DVDInterface::SetDisc(std::unique_ptr<DiscIO::Volume> disc,
                           std::optional<std::vector<std::string>> auto_disc_change_paths)
{
  const bool has_disc = disc != nullptr;
  if (has_disc)
  {
    // Has to happen while the volume is still ours, since ReplaceDisc takes it over below.
    m_disc_end_offset = FindDiscEndOffset(*disc);
    WarnOfLargeBlocks(disc->GetBlobReader());
  }

  // Without a new list, the old one and the place in it stay.
  if (auto_disc_change_paths)
  {
    // With one entry the index would stay at (0 + 1) % 1 = 0, and the disc would be swapped for
    // itself. An empty list is fine and turns automatic changes off.
    ASSERT_MSG(DIO, auto_disc_change_paths->size() != 1,
               "Cannot automatically change between one disc");
    m_auto_disc_change_paths = *std::move(auto_disc_change_paths);
    m_auto_disc_change_index = 0;
  }

  // Compared before ReplaceDisc, after which both sides would agree and the flag would not be set.
  if (IsDiscInside() != has_disc)
    ExpansionInterface::g_rtc_flags |= ExpansionInterface::RTC_FLAG_DISC_CHANGED;
  m_system.GetDVDThread().ReplaceDisc(std::move(disc));

  // True when the cover contradicts the drive's contents, such as an open cover with a disc now
  // inside. Replacing one disc directly by another leaves the cover closed and raises no
  // interrupt.
  if (m_cover.IsOpen() == has_disc)
  {
    m_cover.SetOpen(!has_disc);
    RaiseInterrupt(DIInterruptKind::Cover);
  }
  ResetDriveState(false);
}

// The disc is still inside when this returns. It leaves when the event runs SetDisc with no disc.
void DVDInterface::EjectDisc(const Core::CPUThreadGuard&, EjectCause cause)
{
  m_system.GetCoreTiming().ScheduleEvent(0, m_eject_event);
  if (cause == EjectCause::User)
    ExpansionInterface::g_rtc_flags |= ExpansionInterface::RTC_FLAG_EJECT_BUTTON;
}

void DVDInterface::SwapDisc(const Core::CPUThreadGuard& guard, const std::string& path)
{
  // A path that is not empty marks a pending insertion. InsertPendingDisc empties it again.
  if (!m_disc_path_to_insert.empty())
  {
    ALERT_WARNING("A disc is already about to be inserted.");
    return;
  }

  EjectDisc(guard, EjectCause::User);
  m_disc_path_to_insert = path;
  // The drive stays empty for one emulated second, which gives the guest time to notice the open
  // cover.
  m_system.GetCoreTiming().ScheduleEvent(m_system.GetSystemTimers().GetTicksPerSecond(),
                                         m_insert_event);
  m_system.GetMovie().RecordDiscChange(path);

  // A disc from outside the list means that the player has taken over.
  const auto entry = std::ranges::find(m_auto_disc_change_paths, path);
  // For a disc from the list, the index moves to it, so that the next automatic change goes on
  // from there.
  if (entry == m_auto_disc_change_paths.end())
    m_auto_disc_change_paths.clear();
  else
    m_auto_disc_change_index = size_t(entry - m_auto_disc_change_paths.begin());
}

void DVDInterface::InsertPendingDisc()
{
  // The path is cleared before the file is opened, so a disc that can't be found does not block
  // later swaps. The drive then stays empty.
  if (auto disc = DiscIO::CreateDisc(std::exchange(m_disc_path_to_insert, {})))
    SetDisc(std::move(disc));
  else
    ALERT_WARNING("The disc that was about to be inserted couldn't be found.");
}

bool DVDInterface::AutoChangeDisc(const Core::CPUThreadGuard& guard)
{
  if (m_auto_disc_change_paths.empty())
    return false;
  // Wraps from the last disc to the first: with two discs, index 1 leads to (1 + 1) % 2 = 0.
  m_auto_disc_change_index = (m_auto_disc_change_index + 1) % m_auto_disc_change_paths.size();
  SwapDisc(guard, m_auto_disc_change_paths[m_auto_disc_change_index]);
  return true;
}

bool DVDInterface::UpdateRunningGameMetadata(std::optional<u64> title_id)
{
  return m_system.GetDVDThread().UpdateRunningGameMetadata(
      IOS::HLE::DIDevice::GetOpenPartition(m_system), title_id);
}
}  // namespace DVD
