// The console's WiiConnect24 identity and service addresses: the 1024-byte file nwc24msg.cfg in
// the NAND, held in memory as it is laid out there, with a backup copy beside it.

#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"
#include "Core/IOS/Network/KD/NWC24Error.h"

namespace IOS::HLE::FS
{
class FileSystem;
}

namespace IOS::HLE::NWC24
{
class NWC24Config final
{
public:
  static constexpr size_t FILE_SIZE = 1024;
  static constexpr u32 MAGIC = 0x57634366;  // "WcCf"
  static constexpr u32 VERSION = 8;
  static constexpr u32 MAX_ID_GENERATION = 31;
  static constexpr size_t URL_SIZE = 128;

  enum class CreationStage : u32
  {
    Initial = 0,
    Generated = 1,
    Registered = 2,
  };

  // Loads the file, or writes a new one in its place when it cannot be read.
  explicit NWC24Config(std::shared_ptr<FS::FileSystem> fs);

  void Save() const;
  void SaveBackup() const;

  // Of every word before the checksum. The setters leave the stored checksum as it is.
  u32 ComputeChecksum() const;
  u32 GetChecksum() const;
  void SetChecksum(u32 checksum);

  u64 UserId() const;
  void SetUserId(u64 id);
  u32 IdGeneration() const;
  // Wraps from 31 to 0.
  void AdvanceIdGeneration();
  u32 CreationStage() const;
  void SetCreationStage(u32 stage);

  std::string AccountUrl() const;
  std::string CheckUrl() const;
  std::string SendUrl() const;
  std::string_view Password() const;
  std::string_view MailCheckId() const;
  // At most the field's size less one character; the rest of the field is cleared.
  void SetPassword(std::string_view password);
  void SetMailCheckId(std::string_view id);

  const std::array<u8, FILE_SIZE>& GetBytes() const { return m_data; }

private:
  void ReadConfig();
  void ResetConfig();
  ErrorCode CheckConfig() const;
  void SaveTo(std::string_view path) const;

  std::shared_ptr<FS::FileSystem> m_fs;
  std::array<u8, FILE_SIZE> m_data{};
};
}  // namespace IOS::HLE::NWC24
