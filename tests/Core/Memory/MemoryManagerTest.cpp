/*
 * Exercises physical guest memory below the MMU: address mirrors, byte order, range checks, size
 * overrides and saved states, and then the table that dispatches register accesses. Bad accesses
 * are expected to raise alerts or log lines and transfer nothing. The size tests build their own
 * machines, one after another, because the settings under test must be in place at boot.
 */
#include "Core/HW/MMIO.h"
#include "MemoryFixture.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Snapshot.h"

namespace
{
using GuestMemory = MemoryFixture;

TEST_F(GuestMemory, MirrorsShowTheSameBigEndianBytes)
{
  // The zero byte at 0x1004 ends the string after ABCD, even where 8 bytes are allowed.
  memory.WriteU64(0x4142'4344'0046'4748, 0x1000);
  for (const u32 mirror : {0x0000'1000u, 0x4000'1000u, 0x8000'1000u, 0xC000'1000u})
    EXPECT_EQ(memory.GetPointerForRange(mirror, 8), memory.GetRAM() + 0x1000);
  EXPECT_EQ(memory.ReadU16(0x1001), 0x4243);
  EXPECT_EQ(memory.ReadU32NoSwap(0x1000), 0x4443'4241u);
  EXPECT_EQ(memory.GetString(0x1000), "ABCD");
  EXPECT_EQ(memory.GetString(0x1000, 2), "AB");
  EXPECT_EQ(memory.GetString(0x1000, 8), "ABCD");
}

TEST_F(GuestMemory, RangesOutsideRAMTransferNothing)
{
  const u32 end = Memory::MEM1_SIZE_RETAIL;
  // These bytes show at the end of the test that none of the rejected writes of zeros got through.
  memory.Memset(end - 4, 'x', 4);

  const struct
  {
    u32 address;
    const char* alert;
  } cases[] = {{end - 4, "Oversized range in GetPointerForRange. 8 bytes at 0x017ffffc"},
               {CACHED + end, "Unknown Pointer 0x01800000"},
               {0x9000'0000, "Unknown Pointer 0x10000000"}};
  for (const auto& bad : cases)
  {
    Support::AlertCapture alerts;
    EXPECT_EQ(memory.ReadU64(bad.address), 0u);
    memory.WriteU64(0, bad.address);
    memory.Memset(bad.address, 0, 8);
    // A copy of zero bytes accepts a null source and raises no alert, which is why four calls give
    // three alerts.
    memory.CopyToEmu(bad.address, nullptr, 0);
    EXPECT_EQ(alerts.Count(bad.alert), 3u) << bad.alert;
    EXPECT_EQ(alerts.Count("Invalid range in"), 3u);
  }

  Support::AlertCapture alerts;
  // 8 plus the largest size wraps round to 7, so a check on the sum alone would accept this range.
  EXPECT_EQ(memory.GetPointerForRange(8, ~size_t{0}), nullptr);
  EXPECT_EQ(memory.GetString(end - 4), "xxxx");
}

TEST(GuestMemorySizes, OverridesAreCheckedAndStatesMustMatch)
{
  const auto with_size = [](const char* size, const char* mmu) {
    return Support::Machine::Options{.settings = {"Main.Core.RAMOverrideEnable=True",
                                                  std::string("Main.Core.MEM1Size=") + size,
                                                  std::string("Main.Core.MMU=") + mmu}};
  };
  std::vector<u8> saved;
  {
    Support::Machine machine(with_size("0x1800000", "True"));
    machine.GetSystem().GetMemory().WriteU32(0x1234, 0x8000);
    saved = Support::Save(machine.GetSystem().GetMemory());
  }

  // A size of 0 or one above the limit falls back to 24 MiB, and the state still loads. A state
  // from another RAM size or MMU setting is refused, and memory keeps its zeros.
  const struct
  {
    const char *setting, *mmu;
    u32 size;
    bool loads;
  } cases[] = {{"0", "True", 0x180'0000, true},
               {"0x10000001", "True", 0x180'0000, true},
               {"0x3000000", "True", 0x300'0000, false},
               {"0x1800000", "False", 0x180'0000, false}};
  for (const auto& each : cases)
  {
    Support::Machine machine(with_size(each.setting, each.mmu));
    Memory::MemoryManager& memory = machine.GetSystem().GetMemory();
    EXPECT_EQ(memory.GetRamSizeReal(), each.size) << each.setting;
    EXPECT_EQ(Support::Load(memory, saved), each.loads) << each.setting;
    EXPECT_EQ(memory.ReadU32(0x8000), each.loads ? 0x1234u : 0u) << each.setting;
  }
}

TEST(RegisterTable, DecodesAliasesAndComposesWidths)
{
  Core::System& system = Core::System::GetInstance();
  const auto mmio = std::make_unique<MMIO::Mapping>();
  u32 word = 0;
  MMIO::SetPlainHalves(mmio.get(), 0x0C00'2004, &word, 0x0FFF'FFF0);
  MMIO::PairRegisters(mmio.get(), 0x0C00'2000, 8);
  MMIO::SplitRegisterReads<u8>(mmio.get(), 0x0C00'2000, 8);

  // The address is an alias of 0x0C002004. The mask clears the top and bottom four bits, turning
  // 0xA1B2C3D4 into 0x01B2C3D0.
  mmio->Write<u32>(system, 0x0E80'2004, 0xA1B2'C3D4);
  EXPECT_EQ(word, 0x01B2'C3D0u);
  EXPECT_EQ(mmio->Read<u32>(system, 0x0C00'2004), word);
  EXPECT_EQ(mmio->Read<u8>(system, 0x0C00'2005), 0xB2);
  EXPECT_EQ(mmio->Read<u8>(system, 0x0C00'2006), 0xC3);

  Support::LogCapture log;
  EXPECT_EQ(mmio->Read<u32>(system, 0x0D00'2004), 0u);
  // Only reads were split into bytes, so a byte write finds no handler.
  mmio->Write<u8>(system, 0x0C00'2004, 7);
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "Trying to read 32 bits from an invalid MMIO (addr=0d002004)",
                "Trying to write 8 bits to an invalid MMIO (addr=0c002004, val=00000007)"}));
}
}  // namespace
