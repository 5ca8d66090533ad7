// A card that is one image file. The image lives in memory, and the file follows it periodically.

#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/Threading/Event.h"
#include "Core/HW/GCMemcard/MemoryCardStore.h"

struct SRAM;

namespace Memcard
{
class GCMemcardRaw final : public MemoryCardStore
{
public:
  static constexpr std::chrono::seconds FLUSH_PERIOD{15};

  // A file that exists has its own size. Without one, the console with this SRAM formats a card.
  GCMemcardRaw(std::string path, SlotId slot, u16 megabits, const SRAM& sram,
               std::chrono::milliseconds flush_period = FLUSH_PERIOD);
  ~GCMemcardRaw() override;

  s32 Read(u32 address, u32 length, u8* destination) override;
  s32 Write(u32 address, u32 length, const u8* source) override;
  void ClearBlock(u32 address) override;
  void ClearAll() override;
  void DoState(PointerWrap& p) override;

private:
  bool LoadImage();
  void FormatImage(const SRAM& sram);
  bool Contains(u32 address, u32 length) const { return u64(address) + length <= m_image.size(); }
  void Erase(size_t address, size_t length);
  // Needs the mutex.
  void MarkChanged(size_t address, size_t length);

  void FlushLoop(std::chrono::milliseconds period);
  bool Flush();

  std::string m_path;
  // Only the CPU thread changes it, and so reads it without the mutex.
  std::vector<u8> m_image;
  std::mutex m_flush_mutex;
  Common::Flag m_dirty;

  // The flush thread's own copy of the image, and the blocks that changed since it was taken, so
  // that the CPU thread waits only for what it has written.
  std::vector<u8> m_flush_copy;
  std::vector<bool> m_changed_blocks;
  bool m_failure_reported = false;
  Common::Event m_exit_trigger;
  std::thread m_flush_thread;
};
}  // namespace Memcard
