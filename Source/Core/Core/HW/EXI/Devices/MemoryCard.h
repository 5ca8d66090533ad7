// A memory card's side of the bus: its command set, its status and the time that things take. The
// bytes themselves are in a store.

#pragma once

#include <array>
#include <memory>
#include <string>

#include "Core/HW/EXI/EXIDevice.h"
#include "Core/HW/GCMemcard/MemoryCardStore.h"

namespace CoreTiming
{
class CoreTimingManager;
}
namespace Movie
{
class MovieManager;
}

namespace ExpansionInterface
{
class CEXIMemoryCard final : public IEXIDevice
{
public:
  struct Folder
  {
    std::string path;
    // Whether the folder starts out with the saves of the slot's raw card.
    bool migrate = false;
  };

  enum class MovieFolder
  {
    Allowed,
    NotAllowed,
  };

  // The slot is A or B.
  CEXIMemoryCard(Core::System& system, SlotId slot, bool folder, const CardHeaderData& header);
  ~CEXIMemoryCard() override;

  // Cards come and go, but event types can only be registered at start-up.
  static void Init(CoreTiming::CoreTimingManager& timing);
  static void ReleaseEventTypes();
  static Folder FolderForSlot(SlotId slot, MovieFolder movie_folder,
                              const Movie::MovieManager& movie);

  void DMAWrite(u32 address, u32 size) override;
  void DMARead(u32 address, u32 size) override;
  bool UseDelayedTransferCompletion() const override { return true; }
  bool IsPresent() const override { return true; }
  void SetCS(int chip_select) override;
  void DoState(PointerWrap& p) override;
  bool IsInterruptSet() override { return m_interrupt_switch != 0 && m_interrupt_pending; }

private:
  enum class Command : u32
  {
    ReadCardID = 0x00,
    ReadArray = 0x52,
    ArrayToBuffer = 0x53,
    SetInterrupt = 0x81,
    WriteBuffer = 0x82,
    ReadStatus = 0x83,
    ReadID = 0x85,
    ReadErrorBuffer = 0x86,
    WakeUp = 0x87,
    Sleep = 0x88,
    ClearStatus = 0x89,
    SectorErase = 0xF1,
    PageProgram = 0xF2,
    ExtraByteProgram = 0xF3,
    ChipErase = 0xF4,
  };

  enum StatusBit : u32
  {
    READY = 0x01,
    ERRORS = 0x18,
    UNLOCKED = 0x40,
    BUSY = 0x80,
  };

  static void CmdDoneCallback(Core::System& system, u64 slot, s64);
  static void TransferCompleteCallback(Core::System& system, u64 slot, s64);
  // Null if the card has been taken out.
  static CEXIMemoryCard* FindCard(Core::System& system, u64 slot);

  std::unique_ptr<Memcard::MemoryCardStore> OpenRawStore(u16 megabits) const;
  std::unique_ptr<Memcard::MemoryCardStore> OpenFolderStore(const CardHeaderData& header) const;

  void TransferByte(u8& byte) override;
  void BeginCommand(u8 byte);
  u8 ContinueCommand(u8 byte);
  void TakeAddressByte(u8 byte);
  void AdvanceWithinPage();
  u8 ReadArrayByte();
  void EraseSector();
  void ProgramPage();
  void FinishCommandLater();
  void FinishCommand();
  void FinishTransferLater(u32 size, u32 bytes_per_second);

  SlotId m_slot;
  u32 m_interrupt_switch = 0;
  bool m_interrupt_pending = false;
  Command m_command = Command::ReadCardID;
  u32 m_status = BUSY | UNLOCKED | READY;
  // The index of the next byte within the command.
  u32 m_position = 0;
  std::array<u8, 128> m_programming_buffer{};
  u32 m_address = 0;
  std::unique_ptr<Memcard::MemoryCardStore> m_store;
  u32 m_address_mask;
};
}  // namespace ExpansionInterface
