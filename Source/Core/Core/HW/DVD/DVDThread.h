// Holds the disc and reads it on a thread of its own. A read completes at the emulated time that
// was fixed when it was queued, however long the host takes.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Threading/LockFreeQueue.h"
#include "Common/Threading/WorkQueueThread.h"
#include "Core/HW/DVD/DVDTypes.h"
#include "Core/HW/DVD/FileMonitor.h"

class PointerWrap;

namespace Core
{
class System;
}
namespace CoreTiming
{
struct EventType;
}
namespace DiscIO
{
struct Partition;
class Volume;
enum class VolumeType;
}  // namespace DiscIO

namespace DVD
{
// Everything here is called on the CPU thread.
class DVDThread
{
public:
  explicit DVDThread(Core::System& system);
  ~DVDThread();

  void Start();
  void Stop();
  void DoState(PointerWrap& p);
  // Takes the disc out if the state had none. DoState leaves it in, since the load may yet fail.
  void OnStateLoaded();

  // The data goes only to the completion.
  void QueueRead(u64 offset, u32 length, const DiscIO::Partition& partition, DIReplyKind reply,
                 s64 ticks_until_completion);
  void QueueReadToGuest(u32 address, u64 offset, u32 length, const DiscIO::Partition& partition,
                        DIReplyKind reply, s64 ticks_until_completion);
  void WaitUntilIdle();

  void ReplaceDisc(std::unique_ptr<DiscIO::Volume> disc);
  bool IsDiscPresent() const { return m_disc != nullptr; }
  bool IsRunningGameDisc();
  // With a title ID, only if the partition has that one.
  bool UpdateRunningGameMetadata(const DiscIO::Partition& partition,
                                 std::optional<u64> title_id = std::nullopt);

  // These need a disc. The first three do not wait for the worker.
  bool DiscHasWiiHashes() const;
  u64 ToRawOffset(u64 offset, const DiscIO::Partition& partition) const;
  DiscIO::VolumeType GetDiscPlatform() const;
  std::vector<u8> GetTMDBytes(const DiscIO::Partition& partition);
  std::vector<u8> GetTicketBytes(const DiscIO::Partition& partition);

private:
  // Saved byte for byte.
  struct ReadRequest
  {
    u8 copy_to_guest = false;
    u32 address = 0;
    u64 offset = 0;
    u32 length = 0;
    u64 partition_offset = 0;
    DIReplyKind reply = DIReplyKind::None;
    u64 id = 0;
    u64 queued_ticks = 0;
    u64 queued_host_us = 0;
    u64 finished_host_us = 0;
  };
  static_assert(sizeof(ReadRequest) == 72);

  struct ReadResult
  {
    void DoState(PointerWrap& p);

    ReadRequest request;
    // Empty when the read has failed.
    std::vector<u8> data;
  };

  void StartReadInternal(ReadRequest request, s64 ticks_until_completion);
  void ServeRequest(ReadRequest request);
  void CollectResults();
  std::optional<ReadResult> TakeResult(u64 id);
  void CompleteRead(u64 id, s64 cycles_late);

  CoreTiming::EventType* m_finish_event = nullptr;
  u64 m_next_id = 0;
  // The requests below this ID have been taken from the result queue.
  u64 m_first_uncollected_id = 0;
  Common::LockFreeQueue<ReadResult> m_result_queue;
  // Results that wait for their events, by ID.
  std::map<u64, ReadResult> m_results;

  std::unique_ptr<DiscIO::Volume> m_disc;
  bool m_state_has_disc = false;
  FileMonitor::DiscReadLogger m_logger;
  Common::WorkQueueThread<ReadRequest> m_worker;
  Core::System& m_system;
};
}  // namespace DVD
