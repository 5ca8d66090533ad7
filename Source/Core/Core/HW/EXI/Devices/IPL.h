// The mask ROM chip. One serial address space holds the boot ROM with its fonts, the SRAM with the
// real-time clock, the clock's event flags and the UART through which programs print.

#pragma once

#include <span>
#include <string>
#include <vector>

#include "Common/HookableEvent.h"
#include "Core/HW/EXI/EXIDevice.h"

namespace ExpansionInterface
{
// What has happened at the drive since the guest last cleared the clock's event flags.
constexpr u32 RTC_FLAG_EJECT_BUTTON = 0x0101'0101;
constexpr u32 RTC_FLAG_DISC_CHANGED = 0x0202'0202;
extern u32 g_rtc_flags;

// Triggered on the CPU thread with each line that the guest prints, in UTF-8 and without its end.
Common::HookableEvent<const std::string&>& GetUARTLineEvent();

struct BootROMFont;

class CEXIIPL final : public IEXIDevice
{
public:
  static constexpr u32 ROM_SIZE = 0x20'0000;
  // The code follows the version header and is stored scrambled.
  static constexpr u32 CODE_OFFSET = 0x100;
  static constexpr u32 CODE_SIZE = 0x1A'FE00;

  // In seconds since 1970.
  static constexpr u32 UNIX_EPOCH = 0;
  static constexpr u32 GC_EPOCH = 946'684'800;

  explicit CEXIIPL(Core::System& system);

  bool IsPresent() const override { return true; }
  void SetCS(int chip_select) override;
  void DoState(PointerWrap& p) override;

  // What the console's clock shows, in seconds since `epoch`.
  static u32 GetEmulatedTime(Core::System& system, u32 epoch);

  static bool HasIPLDump();
  // The dump of the first region that has one below `folder`, or an empty path.
  static std::string FindIPLDump(const std::string& folder);
  // Its own inverse.
  static void Descrambler(std::span<u8> data);

private:
  bool LoadBootROM();
  bool LoadFileToIPL(const std::string& path, u32 offset);
  void LoadFontFile(const BootROMFont& font);

  void TransferByte(u8& byte) override;
  void ReceiveCommandByte(u8& byte);
  u8 ReadROM(u32 address);
  void WriteUART(u8 byte);

  std::vector<u8> m_rom;
  u32 m_command = 0;
  u32 m_command_bytes_received = 0;
  // The data bytes transferred since the command.
  u32 m_cursor = 0;
  std::string m_uart_line;
  bool m_fonts_loaded = false;
};
}  // namespace ExpansionInterface
