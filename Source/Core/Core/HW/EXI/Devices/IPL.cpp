/*
 * Serves the boot ROM with its fonts, the SRAM with the clock, and the debug UARTs behind one
 * address space. The constructor fills the ROM from a dump, or else with just a version header and
 * the two fonts. In use, SetCS opens an exchange, the first bytes through TransferByte build the
 * command, and the following ones read or write the area it addresses. The clock in SRAM is
 * refreshed when a command is complete.
 */
#include "Core/HW/EXI/Devices/IPL.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Register.h"
#include "Common/Text/Encoding.h"
#include "Common/Timer.h"
#include "Common/UserPaths.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/System.h"

namespace ExpansionInterface
{
u32 g_rtc_flags = 0;

struct BootROMFont
{
  const char* name;
  const char* file_name;
  u32 offset;
  u32 size;
};

namespace
{
constexpr BootROMFont JAPANESE_FONT = {"Shift JIS", "font_japanese.bin", 0x1A'FF00, 0x4'A24D};
constexpr BootROMFont WESTERN_FONT = {"Windows-1252", "font_western.bin", 0x1F'CF00, 0x2575};

constexpr std::string_view VERSION_HEADER = "(C) The makers of the console. All rights reserved.";
constexpr std::string_view PAL_TAG = " PAL Revision 1.0";

// The address starts at bit 6 and bit 31 gives the direction: 0x20000000 reads from 0x800000, the
// start of SRAM, and 0xA0000000 writes there.
struct Command : Register32
{
  constexpr u32 Address() const { return Bits<6, 25>(); }
  constexpr bool IsWrite() const { return Bit<31>(); }
};

struct AddressRange
{
  // One comparison checks both ends. An address below the start wraps to a huge unsigned number: 0
  // against the SRAM range gives 0xFF800000, which is not below its size.
  constexpr bool Contains(u32 address) const { return address - start < size; }

  u32 start;
  u32 size;
};

constexpr AddressRange ROM_RANGE = {0, CEXIIPL::ROM_SIZE};
constexpr AddressRange SRAM_RANGE = {0x80'0000, sizeof(SRAM)};
constexpr AddressRange UART_RANGE = {0x80'0400, 0x50};
constexpr AddressRange SECOND_UART_RANGE = {0xC0'0000, 8};
constexpr u32 UART_DATA = UART_RANGE.start;
constexpr u32 SECOND_UART_DATA = SECOND_UART_RANGE.start + 4;
constexpr u32 RTC_FLAGS = 0x84'0020;

struct ShiftRegister
{
  bool Bit(int index) const { return (value >> index) & 1; }
  // Shifts right and applies the feedback mask when a 1 falls out: 0x1D0F with mask 0xB400 becomes
  // 0x0E87, then 0xBA87. A value of zero would stay zero for good.
  void Step() { value = (value >> 1) ^ (Bit(0) ? feedback : 0); }

  u16 value;
  u16 feedback;
};

std::string SystemGCFolder()
{
  return File::GetSysDirectory() + "GC/";
}

std::string FindAnyIPLDump()
{
  // A dump in the user's folder wins over one in the system folder.
  const std::string dump = CEXIIPL::FindIPLDump(File::GetUserPath(UserPathIndex::GCUserDir));
  return dump.empty() ? CEXIIPL::FindIPLDump(SystemGCFolder()) : dump;
}
}  // namespace

Common::HookableEvent<const std::string&>& GetUARTLineEvent()
{
  // Made on the first call, so a listener can register before the device exists, and the
  // registration does not depend on the device's lifetime.
  static Common::HookableEvent<const std::string&> event;
  return event;
}

CEXIIPL::CEXIIPL(Core::System& system) : IEXIDevice(system), m_rom(ROM_SIZE)
{
  if (!LoadBootROM())
  {
    const auto header_end = std::ranges::copy(VERSION_HEADER, m_rom.begin()).out;
    if (!DiscIO::IsNTSC(ConfigManager::GetInstance().GetRegion()))
      std::ranges::copy(PAL_TAG, header_end);
    LoadFontFile(JAPANESE_FONT);
    LoadFontFile(WESTERN_FONT);
  }

  SRAM& sram = system.GetSRAM();
  sram.clock = 0;
  sram.clock_bias = 0;
  sram.language = u8(Config::Core::SelectedLanguage.Get());
  sram.FixChecksums();
}

bool CEXIIPL::LoadBootROM()
{
  if (m_system.IsWii() || !Config::Session::LoadIPLDump.Get() ||
      !LoadFileToIPL(ConfigManager::GetInstance().GetBootROMPath(), 0))
  {
    return false;
  }
  // Only this area is descrambled. The header before it is plain text, read up to its first zero
  // byte for the log.
  Descrambler(std::span(m_rom).subspan(CODE_OFFSET, CODE_SIZE));
  const auto header_end = std::find(m_rom.begin(), m_rom.begin() + CODE_OFFSET, 0);
  LOG_INFO(BOOT, "Loaded bootrom: {}", std::string(m_rom.begin(), header_end));
  return true;
}

// An empty file holds no ROM and no fonts, and counts as missing.
bool CEXIIPL::LoadFileToIPL(const std::string& path, u32 offset)
{
  File::IOFile file(path, "rb");
  // The offset is checked before it is used as an index, and a file that is too long is cut at the
  // end of the ROM.
  if (offset >= ROM_SIZE || !file || file.GetSize() == 0 ||
      !file.ReadBytes(&m_rom[offset], std::min<u64>(file.GetSize(), ROM_SIZE - offset)))
  {
    return false;
  }
  // One flag stands for both fonts; once it is set, ReadROM gives no warning.
  m_fonts_loaded = true;
  return true;
}

// The fonts are the same in every region, so any dump will do.
void CEXIIPL::LoadFontFile(const BootROMFont& font)
{
  const std::string dump_path = Config::Session::LoadIPLDump.Get() ? FindAnyIPLDump() : "";
  File::IOFile dump;
  // The separate font file is used only if no dump can be opened. In a dump the font lies at the
  // same offset as in m_rom, and it is copied without descrambling.
  if (dump_path.empty() || !dump.Open(dump_path, "rb"))
  {
    LoadFileToIPL(SystemGCFolder() + font.file_name, font.offset);
    return;
  }

  LOG_INFO(BOOT, "Found IPL dump, loading {} font from {}", font.name, dump_path);
  if (dump.Seek(font.offset) && dump.ReadBytes(&m_rom[font.offset], font.size))
    m_fonts_loaded = true;
  else
    LOG_WARNING(BOOT, "Failed to read font from IPL dump.");
}

bool CEXIIPL::HasIPLDump()
{
  return !FindAnyIPLDump().empty();
}

std::string CEXIIPL::FindIPLDump(const std::string& folder)
{
  // The first region found in this order is returned, and an empty string if there is none.
  for (const char* region : {"USA", "EUR", "JAP"})
  {
    std::string path = folder + (folder.ends_with('/') ? "" : "/") + region + "/IPL.bin";
    if (File::Exists(path))
      return path;
  }
  return {};
}

// The seeds and the feedback masks are our own choice.
void CEXIIPL::Descrambler(std::span<u8> data)
{
  ShiftRegister x = {0x1D0F, 0xB400};
  ShiftRegister y = {0x5EED, 0xD008};
  ShiftRegister z = {0xB007, 0x8016};
  bool key_bit = true;

  for (u8& byte : data)
  {
    u8 key = 0;
    for (int bit = 0; bit < 8; ++bit)
    {
      // The bits are taken before any register steps, because both the key and the choice of steps
      // depend on the old state. At the first bit all but y1 are 1, so key_bit goes from 1 to 0, z
      // and x step, and y stays.
      const bool x0 = x.Bit(0), x1 = x.Bit(1), y0 = y.Bit(0), y1 = y.Bit(1), z0 = z.Bit(0);
      key_bit ^= ((z0 ^ x0 ^ y1) & (y0 ^ x0)) ^ (y0 | y1) ^ z0 ^ x1;
      key = u8(key << 1 | key_bit);
      if (x0 == y0)
        z.Step();
      if (!x0)
        y.Step();
      x.Step();
    }
    byte ^= key;
  }
}

void CEXIIPL::SetCS(int chip_select)
{
  // The command itself need not be cleared, as the next one shifts the old bytes out.
  if (chip_select)
    m_command_bytes_received = m_cursor = 0;
}

void CEXIIPL::TransferByte(u8& byte)
{
  if (m_command_bytes_received < sizeof(m_command))
  {
    ReceiveCommandByte(byte);
    return;
  }

  const Command command{m_command};
  const u32 address = command.Address();
  if (ROM_RANGE.Contains(address))
  {
    // A write to ROM changes nothing and does not move the cursor. Reads that run past the end
    // continue at the start.
    if (!command.IsWrite())
      byte = ReadROM((address + m_cursor++) % ROM_SIZE);
  }
  else if (SRAM_RANGE.Contains(address))
  {
    u8& cell = m_system.GetSRAM().ByteAt((address - SRAM_RANGE.start + m_cursor++) % sizeof(SRAM));
    if (command.IsWrite())
      cell = byte;
    // A write gets the stored byte back as its answer.
    byte = cell;
  }
  else if (address == UART_DATA || address == SECOND_UART_DATA)
  {
    // A read gives the length of the queue, which is always empty.
    if (command.IsWrite())
      WriteUART(byte);
    else
      byte = 0;
  }
  else if (address == RTC_FLAGS)
  {
    if (command.IsWrite())
      g_rtc_flags = byte;
    byte = u8(g_rtc_flags);
  }
  else if (!UART_RANGE.Contains(address) && !SECOND_UART_RANGE.Contains(address))
  {
    LOG_NOTICE(EXI, "IPL-DEV Accessing unknown device");
  }
}

// Every command latches the clock.
void CEXIIPL::ReceiveCommandByte(u8& byte)
{
  // Commands arrive highest byte first, and each of their bytes is answered with 0xFF.
  m_command = m_command << 8 | byte;
  byte = 0xFF;
  // The guest reads the clock byte by byte from SRAM. Setting it once per command keeps those
  // bytes from mixing two different seconds.
  if (++m_command_bytes_received == sizeof(m_command))
    m_system.GetSRAM().clock = GetEmulatedTime(m_system, GC_EPOCH);
}

u8 CEXIIPL::ReadROM(u32 address)
{
  // The range runs from the start of the Japanese font to the end of the Western one, with the gap
  // between them included.
  constexpr AddressRange FONTS = {JAPANESE_FONT.offset,
                                  WESTERN_FONT.offset + WESTERN_FONT.size - JAPANESE_FONT.offset};
  if (!m_fonts_loaded && FONTS.Contains(address))
  {
    ALERT_WARNING("Error: Trying to access {} fonts but they are not loaded. Games may not show "
                  "fonts correctly, or crash.",
                  (address < WESTERN_FONT.offset ? JAPANESE_FONT : WESTERN_FONT).name);
    // Once is enough.
    m_fonts_loaded = true;
  }
  return m_rom[address];
}

void CEXIIPL::WriteUART(u8 byte)
{
  if (byte == '\r')
  {
    // The line is converted as a whole because a Shift JIS character may take two bytes, which
    // arrive in separate calls.
    const std::string line = SHIFTJISToUTF8(m_uart_line);
    m_uart_line.clear();
    LOG_NOTICE(OSREPORT, "{}", line);
    GetUARTLineEvent().Trigger(line);
  }
  else if (byte != 0)
  {
    m_uart_line.push_back(char(byte));
  }
}

u32 CEXIIPL::GetEmulatedTime(Core::System& system, u32 epoch)
{
  const SystemTimers::SystemTimersManager& timers = system.GetSystemTimers();
  if (const Movie::MovieManager& movie = system.GetMovie(); movie.IsMovieActive())
  {
    // Movies and netplay count emulated seconds from an agreed start, so each run or player sees
    // the same clock: five seconds' worth of ticks after a start of 1000 gives 1005, less the
    // epoch.
    const u64 elapsed = system.GetCoreTiming().GetTicks() / timers.GetTicksPerSecond();
    return u32(movie.GetRecordingStartTime() + elapsed - epoch);
  }
  if (NetPlay::IsNetPlayRunning())
  {
    const u64 elapsed = system.GetCoreTiming().GetTicks() / timers.GetTicksPerSecond();
    return u32(NetPlay::GetNetplayInitialTime() + elapsed - epoch);
  }

  // The host's clock differs from run to run, so this path must not be reached when determinism is
  // wanted.
  ASSERT(!Core::WantsDeterminism());
  return u32(Common::Timer::LocalTimeSeconds() - timers.GetLocalTimeRTCOffset() - epoch);
}

void CEXIIPL::DoState(PointerWrap& p)
{
  p.Do(m_system.GetSRAM(), g_rtc_flags, m_command, m_command_bytes_received, m_cursor, m_uart_line,
       m_fonts_loaded);
}
}  // namespace ExpansionInterface
