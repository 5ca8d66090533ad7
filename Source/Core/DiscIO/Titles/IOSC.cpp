#include "DiscIO/Titles/IOSC.h"

#include <mutex>

#include "Common/Crypto/AES.h"
#include "Common/Logging/Log.h"
#include "Common/Swap.h"

namespace IOS::HLE::IOSC
{
namespace
{
std::mutex s_mutex;
std::array<std::optional<AESKey>, COMMON_KEY_COUNT> s_common_keys;
}  // namespace

void SetCommonKey(CommonKey which, const std::optional<AESKey>& key)
{
  const std::lock_guard lock(s_mutex);
  s_common_keys[u8(which)] = key;
}

std::optional<AESKey> DecryptTitleKey(CommonKey which, u64 title_id, const AESKey& encrypted)
{
  const std::lock_guard lock(s_mutex);
  const std::optional<AESKey>& common_key = s_common_keys[u8(which)];
  if (!common_key)
  {
    LOG_ERROR(DIO, "Common key {} is needed for title {:016x}, but has not been supplied",
              u8(which), title_id);
    return std::nullopt;
  }

  std::array<u8, AES::BLOCK_SIZE> iv{};
  Common::WriteBigEndian<u64>(iv.data(), title_id);
  AESKey key;
  AES::CreateDecryptContext(common_key->data())
      ->Crypt(iv.data(), encrypted.data(), key.data(), key.size());
  return key;
}
}  // namespace IOS::HLE::IOSC
