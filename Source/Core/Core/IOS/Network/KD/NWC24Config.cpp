#include "Core/IOS/Network/KD/NWC24Config.h"

#include <algorithm>
#include <cstring>

#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"
#include "Core/IOS/Network/KD/WC24File.h"

namespace IOS::HLE::NWC24
{
namespace
{
constexpr std::string_view CONFIG_PATH = "/shared2/wc24/nwc24msg.cfg";
constexpr std::string_view BACKUP_PATH = "/shared2/wc24/nwc24msg.cbk";

// Where each field lies in the file.
constexpr size_t MAGIC_OFFSET = 0x000;
constexpr size_t VERSION_OFFSET = 0x004;
constexpr size_t USER_ID_OFFSET = 0x008;
constexpr size_t ID_GENERATION_OFFSET = 0x010;
constexpr size_t CREATION_STAGE_OFFSET = 0x014;
constexpr size_t MAIL_ADDRESS_OFFSET = 0x018;
constexpr size_t MAIL_ADDRESS_SIZE = 64;
constexpr size_t PASSWORD_OFFSET = 0x058;
constexpr size_t PASSWORD_SIZE = 32;
constexpr size_t MAIL_CHECK_ID_OFFSET = 0x078;
constexpr size_t MAIL_CHECK_ID_SIZE = 36;
constexpr size_t ACCOUNT_URL_OFFSET = 0x09C;
constexpr size_t CHECK_URL_OFFSET = 0x11C;
constexpr size_t RECEIVE_URL_OFFSET = 0x19C;
constexpr size_t DELETE_URL_OFFSET = 0x21C;
constexpr size_t SEND_URL_OFFSET = 0x29C;
constexpr size_t CHECKSUM_OFFSET = 0x3FC;

// Names that can never reach a real service.
constexpr std::string_view MAIL_DOMAIN = "@wc24.invalid";
constexpr std::string_view DEFAULT_URLS[] = {
    "https://account.wc24.invalid/cgi-bin/account.cgi",
    "http://check.wc24.invalid/cgi-bin/check.cgi",
    "https://mail.wc24.invalid/cgi-bin/receive.cgi",
    "https://mail.wc24.invalid/cgi-bin/delete.cgi",
    "https://mail.wc24.invalid/cgi-bin/send.cgi",
};
constexpr size_t URL_OFFSETS[] = {ACCOUNT_URL_OFFSET, CHECK_URL_OFFSET, RECEIVE_URL_OFFSET,
                                  DELETE_URL_OFFSET, SEND_URL_OFFSET};

std::string_view TextField(const std::array<u8, NWC24Config::FILE_SIZE>& data, size_t offset,
                           size_t size)
{
  const char* start = reinterpret_cast<const char*>(&data[offset]);
  return {start, size_t(std::find(start, start + size, '\0') - start)};
}

// Copies at most `size` bytes, clears the rest and ends the field with a NUL.
void SetTextField(std::array<u8, NWC24Config::FILE_SIZE>& data, size_t offset, size_t size,
                  std::string_view text)
{
  std::fill_n(&data[offset], size, u8(0));
  std::memcpy(&data[offset], text.data(), std::min(size, text.size()));
  data[offset + size - 1] = 0;
}
}  // namespace

NWC24Config::NWC24Config(std::shared_ptr<FS::FileSystem> fs) : m_fs(std::move(fs))
{
  ReadConfig();
}

void NWC24Config::ReadConfig()
{
  const std::optional<std::vector<u8>> bytes =
      ReadNandFile(*m_fs, WC24_UID, WC24_GID, CONFIG_PATH, FILE_SIZE);
  if (!bytes)
  {
    ResetConfig();
    return;
  }
  std::ranges::copy(*bytes, m_data.begin());
  // A broken file stays as it is, in memory and in the NAND.
  if (const ErrorCode result = CheckConfig(); result != WC24_OK)
    LOG_ERROR(IOS_WC24, "There is an error in the config for for WC24: {}", s32(result));
}

ErrorCode NWC24Config::CheckConfig() const
{
  if (Common::ReadBigEndian<u32>(&m_data[MAGIC_OFFSET]) != MAGIC)
  {
    LOG_ERROR(IOS_WC24, "Magic mismatch");
    return WC24_ERR_BROKEN;
  }
  if (const u32 computed = ComputeChecksum(); computed != GetChecksum())
  {
    LOG_ERROR(IOS_WC24, "Checksum mismatch expected {:X} and got {:X}", computed, GetChecksum());
    return WC24_ERR_BROKEN;
  }
  if (IdGeneration() > MAX_ID_GENERATION)
  {
    LOG_ERROR(IOS_WC24, "Id gen error");
    return WC24_ERR_BROKEN;
  }
  if (Common::ReadBigEndian<u32>(&m_data[VERSION_OFFSET]) != VERSION)
    return WC24_ERR_VER_MISMATCH;
  return WC24_OK;
}

void NWC24Config::ResetConfig()
{
  m_fs->Delete(WC24_UID, WC24_GID, CONFIG_PATH);
  m_data.fill(0);
  Common::WriteBigEndian<u32>(&m_data[MAGIC_OFFSET], MAGIC);
  Common::WriteBigEndian<u32>(&m_data[VERSION_OFFSET], VERSION);
  SetTextField(m_data, MAIL_ADDRESS_OFFSET, MAIL_ADDRESS_SIZE, MAIL_DOMAIN);
  for (size_t i = 0; i < std::size(URL_OFFSETS); ++i)
  {
    const std::string_view url = DEFAULT_URLS[i];
    std::memcpy(&m_data[URL_OFFSETS[i]], url.data(), std::min(URL_SIZE, url.size()));
  }
  SetChecksum(ComputeChecksum());
  Save();
}

void NWC24Config::SaveTo(std::string_view path) const
{
  if (!WriteNandFile(*m_fs, WC24_UID, WC24_GID, path, m_data))
    LOG_ERROR(IOS_WC24, "Failed to open or write WC24 config file at {}", path);
}

void NWC24Config::Save() const
{
  SaveTo(CONFIG_PATH);
}

void NWC24Config::SaveBackup() const
{
  SaveTo(BACKUP_PATH);
}

u32 NWC24Config::ComputeChecksum() const
{
  u32 sum = 0;
  for (size_t offset = 0; offset < CHECKSUM_OFFSET; offset += 4)
    sum += Common::ReadBigEndian<u32>(&m_data[offset]);
  return sum;
}

u32 NWC24Config::GetChecksum() const
{
  return Common::ReadBigEndian<u32>(&m_data[CHECKSUM_OFFSET]);
}

void NWC24Config::SetChecksum(u32 checksum)
{
  Common::WriteBigEndian<u32>(&m_data[CHECKSUM_OFFSET], checksum);
}

u64 NWC24Config::UserId() const
{
  return Common::ReadBigEndian<u64>(&m_data[USER_ID_OFFSET]);
}

void NWC24Config::SetUserId(u64 id)
{
  Common::WriteBigEndian<u64>(&m_data[USER_ID_OFFSET], id);
}

u32 NWC24Config::IdGeneration() const
{
  return Common::ReadBigEndian<u32>(&m_data[ID_GENERATION_OFFSET]);
}

void NWC24Config::AdvanceIdGeneration()
{
  Common::WriteBigEndian<u32>(&m_data[ID_GENERATION_OFFSET],
                              (IdGeneration() + 1) & MAX_ID_GENERATION);
}

u32 NWC24Config::CreationStage() const
{
  return Common::ReadBigEndian<u32>(&m_data[CREATION_STAGE_OFFSET]);
}

void NWC24Config::SetCreationStage(u32 stage)
{
  Common::WriteBigEndian<u32>(&m_data[CREATION_STAGE_OFFSET], stage);
}

std::string NWC24Config::AccountUrl() const
{
  return std::string(TextField(m_data, ACCOUNT_URL_OFFSET, URL_SIZE));
}

std::string NWC24Config::CheckUrl() const
{
  return std::string(TextField(m_data, CHECK_URL_OFFSET, URL_SIZE));
}

std::string NWC24Config::SendUrl() const
{
  return std::string(TextField(m_data, SEND_URL_OFFSET, URL_SIZE));
}

std::string_view NWC24Config::Password() const
{
  return TextField(m_data, PASSWORD_OFFSET, PASSWORD_SIZE);
}

std::string_view NWC24Config::MailCheckId() const
{
  return TextField(m_data, MAIL_CHECK_ID_OFFSET, MAIL_CHECK_ID_SIZE);
}

void NWC24Config::SetPassword(std::string_view password)
{
  SetTextField(m_data, PASSWORD_OFFSET, PASSWORD_SIZE, password);
}

void NWC24Config::SetMailCheckId(std::string_view id)
{
  SetTextField(m_data, MAIL_CHECK_ID_OFFSET, MAIL_CHECK_ID_SIZE, id);
}
}  // namespace IOS::HLE::NWC24
