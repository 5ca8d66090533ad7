// The pixel engine's memory-mapped registers, and its two interrupts: one for a token in the
// command stream, one for the end of drawing.

#pragma once

#include <array>
#include <mutex>

#include "Common/CommonTypes.h"
#include "Common/Register.h"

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

namespace PixelEngine
{
// Every register has 16 bits.
enum RegisterOffset : u32
{
  Z_CONFIG = 0x00,
  ALPHA_CONFIG = 0x02,
  DESTINATION_ALPHA_CONFIG = 0x04,
  ALPHA_MODE = 0x06,
  ALPHA_READ = 0x08,
  CONTROL = 0x0A,
  TOKEN = 0x0E,
  BOUNDING_BOX = 0x10,
  PERFORMANCE_COUNTERS = 0x18,
};

// The alpha of a pixel that the CPU reads from the embedded framebuffer. Value 3 is invalid.
enum class AlphaReadMode : u16
{
  Zero,
  Opaque,
  Stored,
};

struct Control : Register16
{
  static constexpr u16 ENABLES_MASK = Mask<0, 2>();

  constexpr bool TokenInterruptEnabled() const { return Bit<0>(); }
  constexpr bool FinishInterruptEnabled() const { return Bit<1>(); }
  constexpr bool AcknowledgesToken() const { return Bit<2>(); }
  constexpr bool AcknowledgesFinish() const { return Bit<3>(); }
};

class PixelEngineManager
{
public:
  explicit PixelEngineManager(Core::System& system) : m_system(system) {}

  void Init();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base);

  // For the thread that reads the FIFO. The guest learns of it so many cycles from now.
  void PostToken(u16 token, bool interrupt, s64 cycles);
  void PostFinish(s64 cycles);

  AlphaReadMode GetAlphaReadMode() const { return AlphaReadMode(m_config[ALPHA_READ / 2] & 3); }

private:
  void WriteControl(Control value);
  void UpdateInterrupts();
  void ScheduleTokenFinish(s64 cycles);
  void OnTokenFinishEvent();

  Core::System& m_system;
  CoreTiming::EventType* m_token_finish_event = nullptr;

  // The registers from Z_CONFIG to ALPHA_READ.
  std::array<u16, 5> m_config{};
  Control m_control;
  u16 m_token = 0;
  bool m_token_signalled = false;
  bool m_finish_signalled = false;

  // Guards what has been posted and not yet delivered.
  std::mutex m_mutex;
  u16 m_pending_token = 0;
  bool m_token_interrupt_pending = false;
  bool m_finish_interrupt_pending = false;
  bool m_event_raised = false;
};
}  // namespace PixelEngine
