// The CPU's side of the audio DSP: the mailboxes and the control register, the audio RAM with its
// DMA engine, and the audio DMA that streams samples to the mixer.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "Common/MemoryUtil.h"
#include "Common/Register.h"

class DSPEmulator;
class PointerWrap;
namespace Core
{
class System;
}
namespace CoreTiming
{
struct EventType;
}
namespace MMIO
{
class Mapping;
}

namespace DSP
{
constexpr u32 ARAM_SIZE = 0x0100'0000;
// The unit of both DMA engines; of sound, eight stereo samples.
constexpr u32 DMA_BLOCK_SIZE = 32;

// The status bits of the control register. Each one's mask is the bit above it.
enum InterruptType : u16
{
  INT_AUDIO_DMA = 0x0008,
  INT_ARAM = 0x0020,
  INT_DSP = 0x0080,
};

struct Control : Register16
{
  static constexpr u16 RESET = 0x0001;
  static constexpr u16 HALT = 0x0004;
  static constexpr u16 ARAM_DMA_BUSY = 0x0200;
  static constexpr u16 INIT_CODE_BUSY = 0x0400;
  static constexpr u16 INIT = 0x0800;
  static constexpr u16 EMULATOR_BITS = 0x0C07;
  static constexpr u16 STATUS_BITS = INT_AUDIO_DMA | INT_ARAM | INT_DSP;
  static constexpr u16 MASK_BITS = STATUS_BITS << 1;
  static constexpr u16 PADDING_BITS = 0xF000;

  constexpr bool InterruptPending() const { return (hex & (hex >> 1) & STATUS_BITS) != 0; }
};

struct AudioDMAControl : Register16
{
  constexpr u16 BlockCount() const { return Bits<0, 15>(); }
  constexpr bool Enabled() const { return Bit<15>(); }
};

struct ARAMDMACount : Register32
{
  constexpr u32 Bytes() const { return Bits<0, 31>(); }
  constexpr void SetBytes(u32 bytes) { SetBits<0, 31>(bytes); }
  constexpr bool ToMainMemory() const { return Bit<31>(); }
};

class DSPManager
{
public:
  explicit DSPManager(Core::System& system);
  DSPManager(const DSPManager&) = delete;
  DSPManager& operator=(const DSPManager&) = delete;
  ~DSPManager();

  void Init(bool hle);
  // For a running Wii that switches to GameCube mode.
  void Reinit(bool hle);
  void Shutdown();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  DSPEmulator* GetDSPEmulator() const { return m_emulator.get(); }
  // From any thread.
  void ScheduleInterrupt(InterruptType type, s64 ticks = 0);

  // Audio RAM holds its data in guest byte order.
  u8 ReadARAM(u32 address) const
  {
    if (m_aram_is_exram) [[unlikely]]
      return ReadWiiARAM(address);
    return m_aram[address & m_aram_mask];
  }
  void WriteARAM(u8 value, u32 address) { m_aram[address & m_aram_mask] = value; }
  // The bytes that ReadARAM gives from this address on, where they lie together; else null.
  const u8* ViewARAM(u32 address, u32 size) const;
  u8* GetARAMPointer() const { return m_aram; }
  u32 GetARAMSize() const { return m_aram_size; }

  // The system timers call these: once every eight samples, and at the emulator's update rate.
  void AdvanceAudioDMA();
  void RunDSPSlice(int ticks);

private:
  // These two are saved byte for byte.
  struct AudioDMA
  {
    u32 current_address = 0;
    u16 remaining_blocks = 0;
    u16 padding_0 = 0;
    u32 start_address = 0;
    AudioDMAControl control;
    u16 padding_1 = 0;
  };
  static_assert(sizeof(AudioDMA) == 16);

  struct ARAMDMA
  {
    u32 main_address = 0;
    u32 aram_address = 0;
    ARAMDMACount count;
  };
  static_assert(sizeof(ARAMDMA) == 12);

  void SetUpARAM();
  u8 ReadWiiARAM(u32 address) const;

  void RegisterMailboxes(MMIO::Mapping* mmio, u32 base);
  u16 ReadMailboxHigh(bool cpu_mailbox);
  u16 ReadControl() const;
  void WriteControl(u16 value);
  void RaiseInterrupt(u16 status_bits);
  void UpdateInterruptLine();

  void StartARAMDMA();
  void FinishARAMDMA();
  void TransferWithARAM();
  void TransferWithHighSpeedPort();
  void AdvanceARAMDMA(u32 bytes);

  void WriteAudioDMAControl(u16 value);
  void ReloadAudioDMA();
  u16 AudioDMABlocksLeft() const;
  // Big-endian samples; null plays nothing.
  void PlayBlock(const u8* samples);

  // A Wii has no audio RAM of its own: EXRAM serves.
  bool m_aram_is_exram = false;
  u32 m_aram_size = 0;
  u32 m_aram_mask = 0;
  u8* m_aram = nullptr;
  UniquePages m_own_aram;

  AudioDMA m_audio_dma;
  ARAMDMA m_aram_dma;
  Control m_control;
  u16 m_aram_info = 0;
  u16 m_aram_mode = 0;
  u16 m_aram_refresh = 0;

  // CPU ticks owed to a low-level emulator.
  s32 m_slice = 0;
  std::unique_ptr<DSPEmulator> m_emulator;
  bool m_is_lle = false;

  CoreTiming::EventType* m_interrupt_event = nullptr;
  CoreTiming::EventType* m_aram_event = nullptr;

  Core::System& m_system;
};
}  // namespace DSP
