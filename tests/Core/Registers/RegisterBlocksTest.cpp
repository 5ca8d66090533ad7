/*
 * Plays the guest's part at the hardware registers of several blocks, and checks what they keep,
 * when they raise interrupts and what their saved states hold. The tests on Blocks share the
 * fixture's pattern: write registers, let the clock run with RunTicks where the result takes time,
 * then read back the registers or the interrupt cause. The high-speed port tests build their own
 * machines, because the device is chosen by the settings that a machine starts with, and they send
 * their data through ThroughThePort.
 */
#include <algorithm>

#include "Core/HW/AudioInterface.h"
#include "Core/HW/DSP.h"
#include "Core/HW/GPFifo.h"
#include "Core/HW/HSP/HSP.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/MemoryInterface.h"
#include "Core/HW/WII_IPC.h"
#include "Core/PowerPC/PowerPCState.h"
#include "RegisterFixture.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Snapshot.h"

using namespace ProcessorInterface;

namespace
{
using Blocks = RegisterFixture;

constexpr u32 PI_CAUSE = 0x0C00'3000;
constexpr u32 PI_MASK = 0x0C00'3004;
constexpr u32 DSP_CONTROL = 0x0C00'500A;
constexpr u32 ARAM_MAIN_ADDRESS = 0x0C00'5020;
constexpr u32 ARAM_ADDRESS = 0x0C00'5024;
constexpr u32 ARAM_COUNT = 0x0C00'5028;
constexpr u32 ARAM_TO_MAIN_MEMORY = 0x8000'0000;
constexpr u32 AI_CONTROL = 0x0C00'6C00;
constexpr u32 AI_COUNTER = 0x0C00'6C08;
constexpr u32 AI_TIMING = 0x0C00'6C0C;

TEST_F(Blocks, RegistersKeepOnlyTheirOwnBits)
{
  // Every register is given all ones, and kept holds the bits that must read back. Registers are
  // big-endian, so the 16-bit read at address + 2 gives the low half: 0x0C00'302C keeps
  // 0x2465'00B1 and must answer 0x00B1 there.
  const struct
  {
    u32 address, kept;
  } cases[] = {{0x0C00'300C, 0xFFFF'FFE0}, {0x0C00'3014, 0xFFFF'FFE0}, {0x0C00'302C, 0x2465'00B1},
               {0x0C00'4020, 0xFFFF'FFFF}, {0x0C00'4030, 0x0000'FFFF}, {0x0C00'4058, 0xFFFF'FFFF},
               {0x0C00'5010, 0x0000'007F}, {0x0C00'5014, 0x0000'0001}, {0x0C00'5018, 0x0000'07FF},
               {0x0C00'5020, 0x03FF'FFE0}, {0x0C00'5030, 0x03FF'FFE0}, {0x0C00'2064, 0xFFFF'FFFF},
               {0x0C00'2074, 0xFFFF'0000}};
  for (const auto& each : cases)
  {
    Write32(each.address, 0xFFFF'FFFF);
    EXPECT_EQ(Read32(each.address), each.kept) << std::hex << each.address;
    EXPECT_EQ(Read16(each.address + 2), u16(each.kept)) << std::hex << each.address;
  }

  Write16(0x0C00'4032, 0x1122);
  // Pins the layout of the saved state as well as its size: the high byte of the 0x1122 just
  // written must be byte 31 of 72.
  const std::vector<u8> saved = Support::Save(system.GetMemoryInterface());
  ASSERT_EQ(saved.size(), 72u);
  EXPECT_EQ(saved[31], 0x11);
}

TEST_F(Blocks, TheExternalLineIsCauseAndMask)
{
  const auto line = [&] { return (system.GetPPCState().Exceptions & EXCEPTION_EXTERNAL_INT) != 0; };
  system.GetProcessorInterface().SetInterrupt(INT_CAUSE_HSP);
  // The cause is set but its mask bit is not, so the processor must not see it yet.
  EXPECT_FALSE(line());
  Write32(PI_MASK, INT_CAUSE_HSP);
  EXPECT_TRUE(line());
  // A one written to the cause register clears that bit and a zero leaves it. The first write
  // therefore clears all but the HSP cause, and the second clears that one too.
  Write32(PI_CAUSE, ~INT_CAUSE_HSP);
  EXPECT_EQ(Read32(PI_CAUSE), INT_CAUSE_HSP);
  Write32(PI_CAUSE, INT_CAUSE_HSP);
  EXPECT_FALSE(line());
}

TEST(ResetButton, IsHeldForHalfASecond)
{
  // This core skips the idle loop.
  Support::Machine machine({.core = "cached"});
  ProcessorInterfaceManager& pi = machine.GetSystem().GetProcessorInterface();
  pi.TapResetButton();
  // At 486 MHz half a second is 243,000,000 ticks. The two runs end at 242 and 244 million, one on
  // each side of it.
  machine.RunTicks(242'000'000);
  EXPECT_FALSE(pi.GetCause() & INT_CAUSE_RESET_RELEASED);
  machine.RunTicks(2'000'000);
  EXPECT_TRUE(pi.GetCause() & INT_CAUSE_RESET_RELEASED);
}

TEST_F(Blocks, TheGatherPipeSavesItsBytesAndRefusesAnOverfullState)
{
  GPFifo::GPFifoManager& pipe = system.GetGPFifo();
  system.GetProcessorInterface().GetFifo() = {0x5000, 0x6000, 0x5000};
  pipe.Write32(0x0102'0304);
  pipe.Write8(5);
  std::vector<u8> saved = Support::Save(pipe);
  // Leaves four other bytes in the pipe, so that the load has to replace them and not merely find
  // its own bytes still there.
  pipe.ResetGatherPipe();
  pipe.Write32(0);

  ASSERT_TRUE(Support::Load(pipe, saved));
  // The five restored bytes and 7 * 4 more make 33. A full block of 32 goes to memory at 0x5000,
  // and one byte stays in the pipe.
  for (u32 i = 0; i < 7; ++i)
    pipe.Write32(0);
  EXPECT_EQ(system.GetMemory().ReadU64(0x5000), 0x0102'0304'0500'0000u);

  // Puts a fill level of 481 into the state, low byte first. The refused load must leave the pipe
  // with the one byte it had.
  saved[512] = u8(481);
  saved[513] = 481 >> 8;
  EXPECT_FALSE(Support::Load(pipe, saved));
  EXPECT_EQ(pipe.GetFillLevel(), 1u);
}

TEST_F(Blocks, DSPStatusBitsClearWhenWrittenAndBusyDoesNot)
{
  // Writing the count starts the transfer, here 128 blocks of 32 bytes. It ends between 31,000 and
  // 32,000 ticks: until then 0x0200 reads as busy, although the next line writes a one to it, and
  // afterwards the status bit 0x0020 is set in its place.
  Write32(ARAM_COUNT, 0x1000);
  Write16(DSP_CONTROL, 0x0244);
  machine.RunTicks(31'000);
  EXPECT_EQ(Read16(DSP_CONTROL) & 0x0260, 0x0240);
  machine.RunTicks(1'000);
  EXPECT_EQ(Read16(DSP_CONTROL) & 0x0260, 0x0060);
  EXPECT_TRUE(IsRaised(INT_CAUSE_DSP));

  Support::AlertCapture alerts;
  // The one in 0x0020 clears the status and with it the interrupt, while 0x0040 stays. The padding
  // bit 0x1000 is kept, but draws an alert.
  Write16(DSP_CONTROL, 0x1064);
  EXPECT_EQ(Read16(DSP_CONTROL) & 0xF260, 0x1040);
  EXPECT_FALSE(IsRaised(INT_CAUSE_DSP));
  EXPECT_TRUE(alerts.Contains("junk in the padding 00001064"));
}

TEST_F(Blocks, ATransferOffTheEndOfMainMemoryMovesWhatThereIs)
{
  const u32 last_block = Memory::MEM1_SIZE_RETAIL - 32;
  system.GetMemory().Memset(last_block, 7, 32);
  // A marker just behind the first block in audio RAM. It must turn to 0, which shows that the
  // transfer goes on with zeros once main memory has ended.
  system.GetDSP().WriteARAM(9, 32);

  Support::AlertCapture alerts;
  Write32(ARAM_MAIN_ADDRESS, last_block);
  Write32(ARAM_COUNT, 0x10'0000);
  EXPECT_EQ(system.GetDSP().ReadARAM(31), 7);
  EXPECT_EQ(system.GetDSP().ReadARAM(32), 0);
  // The address advances by the whole count, not just by the 32 bytes that existed, and the long
  // overrun gives a single alert.
  EXPECT_EQ(Read32(ARAM_ADDRESS), 0x10'0000u);
  EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(Blocks, StreamedSamplesCountTowardsAnInterrupt)
{
  // The rate bit picks the ticks in a sample. 10,116 ticks are about 48 kHz at 486 MHz, and 15,174
  // are one and a half times as many, about 32 kHz.
  for (const auto& [rate_bit, ticks] : {std::pair{2u, 10'116u}, {0u, 15'174u}})
  {
    // In the second pass this also takes back the interrupt of the first, and the count begins
    // again at zero.
    Write32(AI_CONTROL, 0x28 | rate_bit);
    EXPECT_FALSE(IsRaised(INT_CAUSE_AI));
    Write32(AI_TIMING, 100);
    Write32(AI_CONTROL, 0x05 | rate_bit);

    // Stops half a sample past the 99th, so that neither check sits on the edge of a sample. One
    // more period brings the count to the 100 set in AI_TIMING.
    machine.RunTicks(ticks * 99 + ticks / 2);
    EXPECT_EQ(Read32(AI_COUNTER), 99u);
    EXPECT_FALSE(IsRaised(INT_CAUSE_AI));
    machine.RunTicks(ticks);
    EXPECT_EQ(Read32(AI_COUNTER), 100u);
    EXPECT_TRUE(IsRaised(INT_CAUSE_AI));
  }

  std::vector<u8> saved = Support::Save(system.GetAudioInterface());
  std::fill_n(&saved[32], 8, 0);
  EXPECT_FALSE(Support::Load(system.GetAudioInterface(), saved)) << "no ticks in a sample";
}

TEST_F(Blocks, IPCRepliesInterruptUntilTheyAreAcknowledged)
{
  constexpr u32 CONTROL = 0x0D00'0004, REPLY = 0x0D00'0008, FLAGS = 0x0D00'0030;
  constexpr u32 MASK = 0x0D00'0034, PPC_GPIO = 0x0D00'00C0, ARM_GPIO = 0x0D00'00E0;
  constexpr u32 RESETS = 0x0D00'0194;
  IOS::WiiIPC& ipc = system.GetWiiIPC();
  ipc.Init();
  ipc.RegisterMMIO(system.GetMemory().GetMMIOMapping(), Memory::WII_MMIO_BASE);

  // Of 0x11, ClearX1 removes 0x01 and GenerateReply adds 0x04, which gives the 0x14 read below.
  Write32(CONTROL, 0x11);
  ipc.ClearX1();
  ipc.GenerateReply(0x1234);
  machine.RunTicks(2'000);
  EXPECT_EQ(Read32(CONTROL), 0x14u);
  EXPECT_EQ(Read32(REPLY), 0x1234u);
  EXPECT_TRUE(IsRaised(INT_CAUSE_WII_IPC));

  // Writing the reply bit back acknowledges it, but the port is ready for more only after the flag
  // is written too and a little time has passed.
  Write32(CONTROL, 0x14);
  EXPECT_FALSE(ipc.IsReady());
  Write32(FLAGS, 0x4000'0000);
  machine.RunTicks(100);
  EXPECT_TRUE(ipc.IsReady());
  EXPECT_FALSE(IsRaised(INT_CAUSE_WII_IPC));

  Write32(PPC_GPIO, 0x0140);
  Write32(ARM_GPIO, 0x4010);
  // Each side contributes only its own lines: 0x0100 remains of the PPC's 0x0140, and 0x0010 of
  // the ARM's 0x4010.
  EXPECT_EQ(ipc.GetGPIOOutput(), 0x0110u);
  Support::LogCapture log;
  Write32(RESETS, 0);
  // The line is already low, so the second write must not reset the drive again.
  Write32(RESETS, 0);
  EXPECT_EQ(log.Count("Resetting DI without spinup"), 1u);
  Write32(MASK, 0x4000'0000);
  EXPECT_EQ(Read32(PPC_GPIO), 0u);
}

// Sends a block out through the port, and gives the first word of the block that comes back.
u32 ThroughThePort(Support::Machine& machine, u32 write_address, u32 read_address)
{
  // The main memory address is written once. The first transfer moves it on from 0x5000 to 0x5020,
  // where the second one lands. The count goes last each time because writing it starts the
  // transfer. A result of 0x1111'1111 means that nothing was written to the block.
  Memory::MemoryManager& memory = machine.GetSystem().GetMemory();
  memory.Memset(0x5000, 0x5A, 32);
  memory.Memset(0x5020, 0x11, 32);
  machine.WriteRegister<u32>(ARAM_MAIN_ADDRESS, 0x5000);
  machine.WriteRegister<u32>(ARAM_ADDRESS, write_address);
  machine.WriteRegister<u32>(ARAM_COUNT, 32);
  machine.WriteRegister<u32>(ARAM_ADDRESS, read_address);
  machine.WriteRegister<u32>(ARAM_COUNT, ARAM_TO_MAIN_MEMORY | 32);
  return memory.ReadU32(0x5020);
}

TEST(HighSpeedPort, DevicesAnswerTransfersBeyondAudioRAM)
{
  // With no device the block stays as it was. A size of 5,000,000 acts as 0x80'0000: offset
  // 0x40'0020 is separate and still zero, while 0x80'0020 wraps round to 0x20. With size 0 even
  // 0x40'0020 wraps. Device 2 answers 0x5A with its complement 0xA5 at one address, and without
  // bit 0x02 at the other.
  const struct
  {
    const char *device, *size;
    u32 write_address, read_address, result;
  } cases[] = {{"0", "32", 0x0100'0020, 0x0100'0020, 0x1111'1111},
               {"1", "5000000", 0x0100'0020, 0x0140'0020, 0},
               {"1", "5000000", 0x0100'0020, 0x0180'0020, 0x5A5A'5A5A},
               {"1", "0", 0x0100'0020, 0x0140'0020, 0x5A5A'5A5A},
               {"2", "32", 0x0100'0000, 0x0100'0000, 0xA5A5'A5A5},
               {"2", "32", 0x0140'0000, 0x0140'0000, 0x5858'5858}};
  for (const auto& each : cases)
  {
    Support::Machine machine(
        {.settings = {std::string("Main.Core.HSPDevice=") + each.device,
                      std::string("Main.Core.ARAMExpansionSize=") + each.size}});
    EXPECT_EQ(ThroughThePort(machine, each.write_address, each.read_address), each.result)
        << each.device << ' ' << each.size;
  }
}

TEST(HighSpeedPort, AStateBringsItsOwnDevice)
{
  std::vector<u8> saved;
  {
    Support::Machine machine({.settings = {"Main.Core.HSPDevice=2"}});
    ThroughThePort(machine, 0x0100'0000, 0x0100'0000);
    saved = Support::Save(machine.GetSystem().GetHSP());
  }
  Support::Machine machine;
  ASSERT_TRUE(Support::Load(machine.GetSystem().GetHSP(), saved));
  // The 0x5A goes to another address this time, so the 0xA5 read back can only come from the write
  // made before the state was saved.
  EXPECT_EQ(ThroughThePort(machine, 0x0150'0000, 0x0100'0000), 0xA5A5'A5A5u);

  Support::AlertCapture alerts;
  saved[4] = 1;
  EXPECT_FALSE(Support::Load(machine.GetSystem().GetHSP(), saved));
  EXPECT_TRUE(alerts.Contains("found 1 (0x1) instead of save marker 0"));
}
}  // namespace
