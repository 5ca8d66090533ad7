/*
 * Drives the expansion bus of an emulated machine through its guest-visible registers and checks
 * what the devices answer, what the host is told and what reaches the disk. A test typically
 * builds a machine from settings, which pick the device in each slot by number, then wraps one
 * channel in a Bus and compares replies. Scratch files must be in place before the machine that
 * reads them is built. Where saved data matters, an inner scope ends the machine before the file
 * is examined.
 */
#include "Core/HW/EXI/EXI.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "Bus.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/EXI/EXIChannel.h"
#include "Core/HW/EXI/EXINames.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/State.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace ExpansionInterface;
using namespace Support::EXI;

// This reads the cause, not the processor's interrupt mask, so a guest that ignores the interrupt
// still shows it here.
bool IsInterrupting(Support::Machine& machine)
{
  return machine.GetSystem().GetProcessorInterface().GetCause() & ProcessorInterface::INT_CAUSE_EXI;
}

TEST(ExpansionBus, EachChannelKeepsItsOwnStatusBits)
{
  Support::Machine machine(
      {.settings = {"Main.Core.SlotA=255", "Main.Core.SlotB=3", "Main.Core.SerialPort2=3"}});
  // Writing all ones sets the writable bits and clears the write-one-to-clear ones. In slot B
  // 0x1880 becomes 0x17F5: INSERTED (0x0800) and TRANSFER_DONE (0x0008) are gone, while PRESENT
  // (0x1000) is read-only and stays. Bit 0x2000 sticks on channel 0 alone, and channel 2 has no
  // insertion bits even with a device attached.
  const struct
  {
    u32 initial;
    u32 after_all_ones;
  } channels[] = {{0x0800, 0x27F5}, {0x1880, 0x17F5}, {0x0000, 0x03F5}};

  for (u32 index = 0; index < NUM_CHANNELS; ++index)
  {
    Bus bus(machine, index);
    EXPECT_EQ(bus.Get(STATUS), channels[index].initial) << index;
    bus.Set(STATUS, 0xFFFF'FFFF);
    EXPECT_EQ(bus.Get(STATUS), channels[index].after_all_ones) << index;
  }
}

TEST(ExpansionBus, ATransferNeedsADeviceAndInterruptsOnlyWhenUnmasked)
{
  Support::Machine machine({.settings = {"Main.Core.SerialPort2=3"}});
  Bus bus(machine, 2);
  // With no device selected the transfer never finishes: the start bit stays set and TRANSFER_DONE
  // stays clear.
  bus.Write(0);
  EXPECT_EQ(bus.Get(CONTROL) & 1, 1u);
  EXPECT_EQ(bus.Get(STATUS), 0u);

  bus.Select(0);
  bus.Write(0, 2);
  EXPECT_EQ(bus.Read(), 0x0412'0000u);
  bus.Select(0);
  // One command spans transfers of different sizes: A0 is the command byte, 11 22 33 and then 44
  // are its data. The reads after A2 return them in the same order, left-aligned.
  bus.Write(0xA011'2233);
  bus.Write(0x4400'0000, 1);
  bus.Select(0);
  bus.Write(0xA200'0000, 1);
  EXPECT_EQ(bus.Read(2), 0x1122'0000u);
  EXPECT_EQ(bus.Read(2), 0x3344'0000u);

  EXPECT_FALSE(IsInterrupting(machine));
  // TRANSFER_DONE is still set from the transfers above, so unmasking alone raises the interrupt.
  // Writing the bit back as one then clears it.
  bus.Set(STATUS, TRANSFER_MASK);
  EXPECT_TRUE(IsInterrupting(machine));
  bus.Set(STATUS, TRANSFER_MASK | TRANSFER_DONE);
  EXPECT_FALSE(IsInterrupting(machine));
}

TEST(ExpansionBus, AChangedSlotIsEmptyForASecondAndAStateBringsTheOldDeviceBack)
{
  // The low clock factor leaves the CPU little to execute while nearly 500 million ticks pass.
  Support::Machine machine({.settings = {"Main.Core.SlotB=3", "Main.Core.OverclockEnable=True",
                                         "Main.Core.Overclock=0.01"}});
  auto& exi = machine.GetSystem().GetExpansionInterface();
  Bus bus(machine, 1);
  const std::vector<u8> state = State::SaveToBuffer(machine.GetSystem());

  exi.ScheduleDeviceChange(1, 0, EXIDeviceKind::Dummy, CoreTiming::FromThread::CPU);
  // A second is 486'000'000 ticks. This stops just short of it, and the 2'000'000 ticks further on
  // cross it.
  machine.RunTicks(485'000'000);
  EXPECT_EQ(bus.Get(STATUS) & (PRESENT | INSERTED), INSERTED);
  // INSERTED was set before the change too, so it has to be cleared to show that the new device
  // sets it again.
  bus.Set(STATUS, INSERTED);
  machine.RunTicks(2'000'000);
  EXPECT_EQ(bus.Get(STATUS) & (PRESENT | INSERTED), PRESENT | INSERTED);
  EXPECT_EQ(exi.DeviceInSlot(SlotId::B).GetKind(), EXIDeviceKind::Dummy);

  ASSERT_TRUE(State::LoadFromBuffer(machine.GetSystem(), state));
  EXPECT_EQ(exi.DeviceInSlot(SlotId::B).GetKind(), EXIDeviceKind::AD16);
}

TEST(BootROMChip, TheSRAMFollowsTheClockWrapsAndOutlivesTheRun)
{
  const Support::ScratchUserFolder user;
  // A file of the wrong size must not be taken as SRAM; the values below are the defaults plus the
  // settings.
  user.Write("GC/SRAM.raw", "too short");
  const Support::Machine::Options options = {.settings = {"Main.Core.SelectedLanguage=1",
                                                          "Main.Core.FallbackRegion=2",
                                                          "Main.Core.CustomRTCValue=963462016"}};
  {
    Support::Machine machine(options);
    Bus bus(machine, 0);
    const std::vector<u8> bytes = bus.ReadROMChip(SRAM_ADDRESS, 69);
    // The clock counts seconds from the start of 2000, which is 946684800 in Unix time: 963462016
    // - 946684800 = 0x0100'0000. Dropping the low byte leaves room for seconds that pass during
    // the test.
    EXPECT_EQ(Common::ReadBigEndian<u32>(&bytes[0]) >> 8, 0x01'0000u);
    EXPECT_EQ(Common::ReadBigEndian<u32>(&bytes[4]), 0x012C'FED0u);
    EXPECT_EQ(std::string(&bytes[24], &bytes[48]), "CORVANESLOTACORVANESLOTB");
    // Each checksum is the inverted low byte of the sum of a flash ID's characters. CORVANESLOTA
    // adds up to 0x391, and ~0x91 is 0x6E; slot B's last letter is one higher, giving 0x6D.
    EXPECT_EQ(Common::ReadBigEndian<u16>(&bytes[62]), 0x6E6D);
    // The SRAM is 68 bytes with the clock, so byte 68 wraps to byte 0.
    EXPECT_EQ(bytes[68], bytes[0]);

    bus.Select(1);
    bus.Write(ROM_WRITE | (SRAM_ADDRESS + (48 << 6)));
    bus.Write(0xCAFE'F00D);
  }
  EXPECT_EQ(user.Read("GC/SRAM.raw").size(), sizeof(SRAM));

  Support::Machine machine(options);
  EXPECT_EQ(Bus(machine, 0).ReadROMChip(SRAM_ADDRESS + (48 << 6), 4),
            (std::vector<u8>{0xCA, 0xFE, 0xF0, 0x0D}));
}

TEST(BootROMChip, AnSRAMThatCannotBeWrittenIsReported)
{
  const Support::ScratchUserFolder user;
  // Putting a file below that path makes SRAM.raw a folder, which cannot be opened for writing.
  user.Write("GC/SRAM.raw/in the way", "");
  const Support::LogCapture log(Common::Log::LogType::EXI);
  {
    const Support::Machine machine;
  }
  EXPECT_TRUE(log.Contains("Could not write the SRAM to "));
}

TEST(BootROMChip, MissingFontsAreReportedOnce)
{
  Support::Machine machine;
  const Support::AlertCapture alerts;
  Bus bus(machine, 0);
  EXPECT_EQ(bus.ReadROMChip(0x1F'FFFF << 6, 4), (std::vector<u8>{0, '(', 'C', ')'}));
  EXPECT_EQ(alerts.Count(), 0u);
  bus.ReadROMChip(0x1F'CF00 << 6, 32);
  EXPECT_EQ(alerts.Count(), 1u);
  EXPECT_TRUE(alerts.Contains("Windows-1252 fonts"));
}

TEST(BootROMChip, ADumpIsDescrambledAndLendsItsFontsToOtherRegions)
{
  std::vector<u8> rom(CEXIIPL::ROM_SIZE, 0x5A);
  // Descrambling is its own inverse, so running it over plain bytes scrambles them. The count
  // below confirms that it changed them.
  CEXIIPL::Descrambler(std::span(rom).subspan(CEXIIPL::CODE_OFFSET, CEXIIPL::CODE_SIZE));
  ASSERT_LT(std::count(&rom[0x100], &rom[0x200], 0x5A), 16);
  const Support::ScratchUserFolder user;
  user.Write("GC/USA/IPL.bin", rom);

  // Region 1 finds its own dump and sees the code. Region 2 has none, so its code area reads as
  // zero and only the fonts are borrowed.
  for (const auto& [region, code_byte] : {std::pair("1", u8{0x5A}), std::pair("2", u8{0})})
  {
    Support::Machine machine({.settings = {std::string("Main.Core.FallbackRegion=") + region}});
    Bus bus(machine, 0);
    // These are the last four bytes before the fonts, which begin at 0x1A'FF00.
    EXPECT_EQ(bus.ReadROMChip(0x1A'FEFC << 6, 4), std::vector<u8>(4, code_byte));
    EXPECT_EQ(bus.ReadROMChip(0x1A'FF00 << 6, 4), std::vector<u8>(4, 0x5A));
  }
}

TEST(BootROMChip, AnEmptyDumpCountsAsMissing)
{
  const Support::ScratchUserFolder user;
  user.Write("GC/USA/IPL.bin", "");
  Support::Machine machine({.settings = {"Main.Core.FallbackRegion=1"}});
  EXPECT_EQ(Bus(machine, 0).ReadROMChip(0, 4), (std::vector<u8>{'(', 'C', ')', ' '}));
}

// Both of the chip's UART addresses feed one line, which a carriage return ends.
TEST(BootROMChip, TheUARTPrintsALineAtItsCarriageReturn)
{
  constexpr u32 UART = 0x80'0400 << 6;
  constexpr u32 SECOND_UART = 0xC0'0004 << 6;
  Support::Machine machine;
  Bus bus(machine, 0);
  const auto print = [&](u32 address, u32 bytes) {
    bus.Select(1);
    bus.Write(ROM_WRITE | address);
    bus.Write(bytes);
  };

  // Zero bytes are skipped, and 82 is the first half of a Shift-JIS character. Its second half,
  // A0, arrives through the other address, and the pair comes out as the UTF-8 bytes E3 81 82.
  print(UART, 0x4142'0082);
  EXPECT_TRUE(machine.GetOutput().empty());
  print(SECOND_UART, 0xA00D'4300);
  print(UART, 0x0D00'0000);
  EXPECT_EQ(machine.GetOutput(), (std::vector<std::string>{"AB\xE3\x81\x82", "C"}));

  // A write to an ordinary ROM address neither prints its carriage returns nor changes the ROM.
  bus.Select(1);
  bus.Write(ROM_WRITE | (0x1000 << 6));
  bus.Write(0x0D0D'0D0D);
  EXPECT_EQ(machine.GetOutput().size(), 2u);
  EXPECT_EQ(bus.ReadROMChip(0x1000 << 6, 4), std::vector<u8>(4, 0));
}

TEST(CardIdentity, TheConsoleAdoptsTheFlashIDThatFormattedACard)
{
  SRAM sram = SRAM::Default();
  const CardHeaderData header = MakeCardHeaderData(sram.flash_ids[0], 16, false, 0, 0, 0);
  // With a format time of 0 the generator's first output is 12345 >> 16.
  EXPECT_EQ(header.serial[0], 'C');
  const CardHeaderData later = MakeCardHeaderData(sram.flash_ids[0], 16, false, 0, 0, 1);
  // A seed of 1 gives 1103515245 + 12345 = 0x41C6'7EA6; shifted right by 16, its low byte is 0xC6.
  // The sum wraps in a byte: 0x43 + 0xC6 = 0x09.
  EXPECT_EQ(later.serial[0], u8('C' + 0xC6));

  sram.SetCardFlashID(later, SlotId::B);
  // The ID is recovered from the scrambled serial, so slot B ends up with slot A's ID and its
  // checksum, 0x6E.
  EXPECT_EQ(sram.flash_ids[1], sram.flash_ids[0]);
  EXPECT_EQ(sram.flash_id_checksums[1], 0x6E);

  const Support::AlertCapture alerts;
  sram.SetCardFlashID(later, SlotId::SerialPort1);
  EXPECT_TRUE(alerts.Contains("Invalid memcard slot Serial Port 1 (2)"));
  EXPECT_EQ(fmt::format("{0} {0:n} {1}", EXIDeviceKind::None, EXIDeviceKind::GCIFolder),
            "None <Nothing> GCI Folder (8)");
}

TEST(CartridgePort, ServesTheROMAndKeepsWhatIsWrittenToTheEEPROM)
{
  const Support::ScratchFolder folder;
  folder.Write("game.sav", std::string(512, '\x11'));
  const std::string rom = folder.Write("game.gba", "0123456789abcdef");
  constexpr u64 WORD = 0x0123'4567'89AB'CDEF;
  {
    Support::Machine machine({.settings = {"Main.Core.SlotB=9", "Main.Core.AgpCartBPath=" + rom}});
    // No Select is needed, as this channel starts with device 0 selected.
    Bus bus(machine, 1);
    // Sends the lowest count bits, highest first, one command per bit. The bit travels as the
    // lowest of the two bytes written, hence the shift by 16.
    const auto send_bits = [&](u64 bits, int count) {
      while (count-- > 0)
      {
        bus.Write(0xAE0C'0000);
        bus.Write(((bits >> count) & 1) << 16, 2);
        bus.Read(1);
      }
    };

    bus.Write(0xAE00'0000);
    EXPECT_EQ(bus.Read(), 0x5AAA'5517u);
    bus.Write(0xAE01'0000);
    EXPECT_EQ(bus.Read(), 0x0102'0304u);
    EXPECT_EQ(bus.Read(), 0xF002'0304u);

    // The check value is the CRC of 02 00 00 03 37 36, starting from FF.
    bus.Write(0xAE02'0000);
    // The address counts halfwords: 3 is byte 6, where the ROM holds "67", and each halfword comes
    // back with its bytes swapped, as 37 36.
    bus.Write(0x0000'0300, 3);
    EXPECT_EQ(bus.Read(), 0x3736'FC00u);
    bus.Write(0xAE03'0000);
    // Halfword 7 is the last of the 16-byte ROM, "ef"; the next one wraps to "01".
    bus.Write(0x0000'0700, 3);
    EXPECT_EQ(bus.Read(), 0x6665'3130u);
    EXPECT_EQ(bus.Read(1), 0xFF00'0000u);

    bus.Write(0xAE09'0000);
    // A write is 10, a six-bit word address (here 5), 64 data bits and a closing 0. A read is 11,
    // the address and a 0.
    send_bits(0b10'000101, 8);
    send_bits(WORD, 64);
    send_bits(0, 1);

    bus.Write(0xAE09'0000);
    send_bits(0b11'000101'0, 9);
    bus.Write(0xAE0A'0000);
    u64 word = 0;
    // The reply has four leading bits before the 64 of data; they are shifted out of the top of
    // word.
    for (int bit = 0; bit < 68; ++bit)
    {
      bus.Write(0xAE0B'0000);
      word = word << 1 | ((bus.Read() >> 16) & 1);
    }
    EXPECT_EQ(word, WORD);
  }

  std::string expected(512, '\x11');
  // Word 5 is at byte 40 of the save, and the rest must be untouched.
  Common::WriteBigEndian<u64>(&expected[5 * 8], WORD);
  EXPECT_EQ(folder.Read("game.sav"), expected);
}

// The dummy in slot A, the cartridge port in slot B, the boot ROM chip and the debug register take
// random selects, immediate transfers and DMA, and the cartridge port still knows itself after.
TEST(ExpansionBus, EveryDeviceSurvivesRandomTransfers)
{
  const Support::ScratchFolder folder;
  folder.Write("game.sav", std::string(512, '\x11'));
  const std::string rom = folder.Write("game.gba", "0123456789abcdef");
  const Support::AlertCapture alerts;
  const Support::LogCapture log;
  Support::Machine machine(
      {.settings = {"Main.Core.SlotA=0", "Main.Core.SlotB=9", "Main.Core.AgpCartBPath=" + rom,
                    "Main.Core.SerialPort1=3"}});
  // The fixed seed lets a failing run be repeated.
  std::mt19937 random(1);
  const auto any = [&](u32 count) { return u32(random() % count); };
  // The random shift makes small values as likely as large ones, so low command bytes and
  // addresses turn up too.
  const auto bits = [&] { return u32(random() >> any(32)); };

  for (int round = 0; round < 3000; ++round)
  {
    Bus bus(machine, any(2));
    if (any(8) == 0)
      bus.Select(any(3));
    switch (any(4))
    {
    case 0:
      bus.Write(bits(), 1 + any(4));
      break;
    case 1:
      bus.Read(1 + any(4));
      break;
    case 2:
      // Some ranges run past the end of RAM.
      bus.Set(DMA_ADDRESS, 0x17F'0000 + any(0x20'0000));
      bus.Set(DMA_LENGTH, any(0x2000));
      bus.Set(CONTROL, any(2) << 2 | 0b0011);
      break;
    case 3:
      machine.RunTicks(any(200'000));
      break;
    }
  }

  // Gives transfers still under way time to finish before the port is questioned.
  machine.RunTicks(50'000'000);
  Bus slot_b(machine, 1);
  slot_b.Select(0);
  // Two short reads end whatever command the port was left in.
  slot_b.Read(1);
  slot_b.Read(1);
  slot_b.Write(0xAE00'0000);
  EXPECT_EQ(slot_b.Read(), 0x5AAA'5517u);
}
}  // namespace
