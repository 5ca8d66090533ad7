// The arcade baseboard as it answers on the expansion bus: its ID, a battery-backed memory kept in
// a file, and an interrupt that the media board raises when it has carried out a request.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "Common/IOFile.h"
#include "Core/HW/EXI/EXIDevice.h"

struct BaseboardInterrupt;

namespace ExpansionInterface
{
class CEXIBaseboard final : public IEXIDevice
{
public:
  explicit CEXIBaseboard(Core::System& system);
  ~CEXIBaseboard() override;

  void ImmReadWrite(u32&, u32) override {}
  void DMAWrite(u32 address, u32 size) override;
  void DMARead(u32 address, u32 size) override;
  bool IsPresent() const override { return true; }
  void SetCS(int chip_select) override;
  void DoState(PointerWrap& p) override;
  bool IsInterruptSet() override;

  // The sum that each record of some games' backups carries over its bytes 12 to 511.
  static u16 BackupByteSum(std::span<const u8> record);

private:
  void TransferByte(u8& byte) override;
  void RunCommand(u8& byte);
  void RunDataPhase(u8& byte, u32 position);
  BaseboardInterrupt& Interrupt() const;
  void OpenBackup();
  void FixUpBackupRecords();

  u32 m_position = 0;
  std::array<u8, 4> m_command{};
  u32 m_dma_offset = 0;
  u32 m_dma_length = 0;
  u16 m_backup_offset = 0;
  File::IOFile m_backup;
};

// Sets the cause of the board's interrupt, which it keeps until it is read or has been seen a
// while.
void GenerateBaseboardInterrupt(Core::System& system, u32 cause);
}  // namespace ExpansionInterface
