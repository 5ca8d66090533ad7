// The microphone that plugs into a memory-card slot. The host's default recording device fills a
// ring of samples through cubeb; the guest reads them out in blocks, and the device interrupts each
// time a block's worth has been recorded at the rate the guest chose.

#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "AudioCommon/Outputs/CubebUtils.h"
#include "Core/HW/EXI/EXIDevice.h"

struct cubeb;
struct cubeb_stream;

namespace ExpansionInterface
{
class CEXIMic final : public IEXIDevice
{
public:
  CEXIMic(Core::System& system, int slot);
  ~CEXIMic() override;

  bool IsPresent() const override { return true; }
  void SetCS(int chip_select) override;
  bool IsInterruptSet() override;

  // What the recording stream delivers, on its own thread.
  void StoreSamples(std::span<const s16> samples);

  static constexpr u16 STATUS_BUTTON = 1 << 8;
  static constexpr u16 STATUS_OVERFLOW = 1 << 9;
  static constexpr u16 STATUS_ACTIVE = 1 << 15;

private:
  void TransferByte(u8& byte) override;
  void ReadSamples(u8& byte);
  void ReadStatus(u8& byte);
  void WriteStatus(u8 byte);

  void AllocateRing();
  void StreamInit();
  void StreamTerminate();
  void StreamStart();
  void StreamStop();
  void UpdateNextInterruptTicks();
  bool HasContext() const;

  int m_slot;
  u32 m_position = 0;
  u32 m_command = 0;
  u32 m_block_position = 0;
  std::array<u8, 256> m_block{};
  u64 m_next_interrupt_ticks = 0;

  std::shared_ptr<cubeb> m_context;
  cubeb_stream* m_stream = nullptr;

  // Guards the ring and the overflow bit against the recording thread.
  std::mutex m_ring_lock;
  u16 m_status = 0;
  u32 m_sample_rate = 11025;
  u32 m_block_size = 32;
  u32 m_block_samples = 16;
  std::vector<s16> m_ring;
  u32 m_ring_size = 0;
  u32 m_write_position = 0;
  u32 m_read_position = 0;
  u32 m_samples_available = 0;

  // Every cubeb call runs here, inside COM on Windows.
  CubebUtils::CoInitSyncWorker m_worker{"Mic Worker"};
  bool m_com_initialized = false;
};
}  // namespace ExpansionInterface
