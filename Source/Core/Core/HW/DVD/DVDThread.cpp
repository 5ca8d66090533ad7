/*
 * Reads the disc on a worker thread and hands over each result at a fixed emulated time.
 * StartReadInternal gives a request an ID, pushes it to the worker and schedules an event with
 * that ID. ServeRequest puts the data into the result queue, and the event's CompleteRead collects
 * it there, blocking if the host is behind. Results whose events are still to come wait in
 * m_results. The worker shares m_disc, so replacing it first waits for the worker to be idle.
 * Start has to register the event before anything is queued.
 */
#include "Core/HW/DVD/DVDThread.h"

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/PointerWrap.h"
#include "Common/Timer.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "DiscIO/Volume.h"

namespace DVD
{
DVDThread::DVDThread(Core::System& system) : m_system(system) {}

DVDThread::~DVDThread() = default;

void DVDThread::Start()
{
  m_finish_event = m_system.GetCoreTiming().RegisterEvent(
      "FinishReadDVDThread", [](Core::System& system, u64 id, s64 cycles_late) {
        system.GetDVDThread().CompleteRead(id, cycles_late);
      });
  m_next_id = m_first_uncollected_id = 0;
  m_logger = {};
  m_worker.Start("DVD thread", [this](ReadRequest request) { ServeRequest(request); });
}

void DVDThread::Stop()
{
  // The worker goes first, since ServeRequest uses both the result queue and the disc that are
  // cleared below.
  m_worker.Cancel();
  m_worker.Shutdown();
  m_result_queue.Clear();
  m_results.clear();
  m_disc.reset();
}

void DVDThread::WaitUntilIdle()
{
  ASSERT(Core::IsCPUThread());
  m_worker.WaitForCompletion();
}

void DVDThread::ReadResult::DoState(PointerWrap& p)
{
  p.Do(request, data);
}

void DVDThread::DoState(PointerWrap& p)
{
  // Once the worker is idle and its results are collected, m_results holds the data of each read
  // that still waits for its event. No half-finished read has to be saved.
  WaitUntilIdle();
  CollectResults();

  m_state_has_disc = IsDiscPresent();
  p.Do(m_results, m_next_id, m_state_has_disc);
  // After a load, the results of the state's reads are in m_results and not in the queue. With a
  // loaded next ID of 40, TakeResult(39) must look in the map and not wait for the worker.
  m_first_uncollected_id = m_next_id;
}

void DVDThread::OnStateLoaded()
{
  // A missing disc can't be conjured up from the state, so that case gets a warning.
  if (!m_state_has_disc)
    ReplaceDisc(nullptr);
  else if (!IsDiscPresent())
    ALERT_WARNING("An inserted disc was expected but not found.");
}

void DVDThread::ReplaceDisc(std::unique_ptr<DiscIO::Volume> disc)
{
  WaitUntilIdle();
  // Results that were read from the old disc are kept, and their events can still deliver them.
  m_disc = std::move(disc);
  if (!m_disc)
    return;

  // A volume reads these from the disc when first asked, which must not be while the worker reads.
  for (const DiscIO::Partition& partition : m_disc->GetPartitions())
    ToRawOffset(0, partition);
}

bool DVDThread::DiscHasWiiHashes() const
{
  return m_disc->HasWiiHashes();
}

u64 DVDThread::ToRawOffset(u64 offset, const DiscIO::Partition& partition) const
{
  return m_disc->PartitionOffsetToRawOffset(offset, partition);
}

DiscIO::VolumeType DVDThread::GetDiscPlatform() const
{
  return m_disc->GetVolumeType();
}

std::vector<u8> DVDThread::GetTMDBytes(const DiscIO::Partition& partition)
{
  WaitUntilIdle();
  return m_disc->GetTMD(partition).GetBytes();
}

std::vector<u8> DVDThread::GetTicketBytes(const DiscIO::Partition& partition)
{
  WaitUntilIdle();
  return m_disc->GetTicket(partition).GetBytes();
}

bool DVDThread::IsRunningGameDisc()
{
  WaitUntilIdle();
  return m_disc && m_disc->GetGameID() == ConfigManager::GetInstance().GetGameID();
}

bool DVDThread::UpdateRunningGameMetadata(const DiscIO::Partition& partition,
                                          std::optional<u64> title_id)
{
  WaitUntilIdle();
  if (!m_disc || (title_id && m_disc->GetTitleID(partition) != title_id))
    return false;
  ConfigManager::GetInstance().SetRunningGameFromVolume(*m_disc, partition);
  return true;
}

void DVDThread::QueueRead(u64 offset, u32 length, const DiscIO::Partition& partition,
                          DIReplyKind reply, s64 ticks_until_completion)
{
  StartReadInternal(
      {.offset = offset, .length = length, .partition_offset = partition.offset, .reply = reply},
      ticks_until_completion);
}

void DVDThread::QueueReadToGuest(u32 address, u64 offset, u32 length,
                                 const DiscIO::Partition& partition, DIReplyKind reply,
                                 s64 ticks_until_completion)
{
  StartReadInternal({.copy_to_guest = true,
                     .address = address,
                     .offset = offset,
                     .length = length,
                     .partition_offset = partition.offset,
                     .reply = reply},
                    ticks_until_completion);
}

void DVDThread::StartReadInternal(ReadRequest request, s64 ticks_until_completion)
{
  ASSERT(Core::IsCPUThread());
  auto& timing = m_system.GetCoreTiming();
  // IDs rise by one in the order of the queue. CollectResults relies on this when it treats each
  // ID below the latest as collected.
  request.id = m_next_id++;
  request.queued_ticks = timing.GetTicks();
  request.queued_host_us = Common::Timer::NowUs();

  m_worker.Push(request);
  timing.ScheduleEvent(ticks_until_completion, m_finish_event, request.id);
}

// A state with a playing stream can be loaded into a drive without a disc.
void DVDThread::ServeRequest(ReadRequest request)
{
  const DiscIO::Partition partition{request.partition_offset};
  std::vector<u8> data(request.length);
  if (m_disc)
    m_logger.Log(*m_disc, partition, request.offset);
  // Empty data stands for failure, whether the disc is missing or the read went wrong.
  if (!m_disc || !m_disc->Read(request.offset, data.size(), data.data(), partition))
    data.clear();

  request.finished_host_us = Common::Timer::NowUs();
  m_result_queue.Push({request, std::move(data)});
}

void DVDThread::CollectResults()
{
  for (ReadResult result; m_result_queue.Pop(result);)
  {
    m_first_uncollected_id = result.request.id + 1;
    m_results.insert_or_assign(result.request.id, std::move(result));
  }
}

// Empty for an ID that nobody has queued, which only a forged state can ask for.
std::optional<DVDThread::ReadResult> DVDThread::TakeResult(u64 id)
{
  // Waits while the ID is queued but not yet collected. If 5 is the first uncollected ID and 8 the
  // next new one, asking for 6 waits until 5 and 6 have arrived, and 5 stays in the map for its
  // own event. Without the upper bound, an ID of 8 would wait for a result that nobody produces.
  while (id >= m_first_uncollected_id && id < m_next_id)
  {
    m_result_queue.WaitForItem();
    CollectResults();
  }
  auto entry = m_results.extract(id);
  return entry ? std::optional(std::move(entry.mapped())) : std::nullopt;
}

void DVDThread::CompleteRead(u64 id, s64 cycles_late)
{
  const std::optional<ReadResult> result = TakeResult(id);
  if (!result)
    return;

  const auto& [request, data] = *result;
  DVDInterface& drive = m_system.GetDVDInterface();
  // A failed read has no data, so its size differs from the length. For a read of length zero the
  // two agree, and it completes as a success.
  if (data.size() != request.length)
  {
    ALERT_WARNING("The disc could not be read (at {0:#x} - {1:#x}).", request.offset,
                  request.offset + request.length);
    drive.SetErrorCode(DVDErrorCode::UnrecoveredRead);
    drive.CompleteCommand(request.reply, DIInterruptKind::Error, cycles_late);
    return;
  }

  // Guest memory changes here and not when the worker finishes, so the moment does not depend on
  // the host's speed.
  if (request.copy_to_guest && !data.empty())
    m_system.GetMemory().CopyToEmu(request.address, data.data(), data.size());
  drive.CompleteCommand(request.reply, DIInterruptKind::TransferComplete, cycles_late, data);
}
}  // namespace DVD
