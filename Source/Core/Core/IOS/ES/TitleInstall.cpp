#include "Core/IOS/ES/TitleInstall.h"

#include <array>
#include <fmt/format.h>

#include "Common/Crypto/AES.h"
#include "Common/Crypto/SHA1.h"
#include "Common/Logging/Log.h"
#include "Common/NandPaths.h"
#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"
#include "DiscIO/Volume.h"

namespace IOS::HLE
{
namespace
{
std::optional<std::vector<u8>> DecryptContent(const Content& content, std::span<const u8> encrypted,
                                              const AESKey& key)
{
  if (encrypted.size() < content.size || encrypted.size() % AES::BLOCK_SIZE != 0)
    return std::nullopt;
  std::array<u8, AES::BLOCK_SIZE> iv{};
  Common::WriteBigEndian<u16>(iv.data(), content.index);
  std::vector<u8> plain(encrypted.size());
  AES::CreateDecryptContext(key.data())
      ->Crypt(iv.data(), encrypted.data(), plain.data(), plain.size());
  plain.resize(size_t(content.size));
  if (SHA1::Digest(plain) != content.sha1)
    return std::nullopt;
  return plain;
}

bool WriteFile(FS::FileSystem& fs, const std::string& path, std::span<const u8> bytes)
{
  return fs.CreateMissingDirectories(0, 0, path, 0, {}) == FS::ResultCode::Success &&
         FS::WriteWholeFile(fs, 0, 0, path, bytes) == FS::ResultCode::Success;
}
}  // namespace

bool InstallWAD(FS::FileSystem& fs, const DiscIO::Volume& wad)
{
  const TMDReader& tmd = wad.GetTMD(DiscIO::NO_PARTITION);
  const TicketReader ticket = wad.GetTicketWithFixedCommonKey();
  if (!tmd.IsValid() || !ticket.IsValid() || ticket.GetTitleId() != tmd.GetTitleId())
  {
    LOG_ERROR(IOS_ES, "The WAD's ticket and TMD do not belong together");
    return false;
  }
  const std::optional<AESKey> key = ticket.DecryptTitleKey();
  if (!key)
    return false;

  // Every content is decrypted and checked before anything is written.
  const u64 title_id = tmd.GetTitleId();
  std::vector<std::pair<Content, std::vector<u8>>> contents;
  for (const Content& content : tmd.GetContents())
  {
    std::optional<std::vector<u8>> plain =
        DecryptContent(content, wad.GetContent(content.index), *key);
    if (!plain)
    {
      LOG_ERROR(IOS_ES, "Content {:08x} of title {:016x} is damaged", content.id, title_id);
      return false;
    }
    contents.emplace_back(content, *std::move(plain));
  }

  bool written = WriteFile(fs, NandTicketFile(title_id), ticket.GetBytes()) &&
                 WriteFile(fs, NandTitleMetadataFile(title_id), tmd.GetBytes());
  for (const auto& [content, bytes] : contents)
  {
    written =
        written &&
        WriteFile(fs, fmt::format("{}/{:08x}.app", NandTitleContentPath(title_id), content.id),
                  bytes);
  }
  written = written && fs.CreateMissingDirectories(0, 0, NandTitleDataPath(title_id) + "/", 0,
                                                   {}) == FS::ResultCode::Success;
  if (!written)
  {
    LOG_ERROR(IOS_ES, "Title {:016x} could not be written to the NAND", title_id);
    fs.Delete(0, 0, NandTitlePath(title_id));
    fs.Delete(0, 0, NandTicketFile(title_id));
    return false;
  }
  LOG_NOTICE(IOS_ES, "Installed title {:016x}", title_id);
  return true;
}
}  // namespace IOS::HLE
