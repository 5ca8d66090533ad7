// The game digest: on the host's request the client reads its copy of a game's disc data on a
// worker thread and reports its progress and the SHA-1 digest, so that the players can compare.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Common/Crypto/SHA1.h"
#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"
#include "Common/UserPaths.h"
#include "Core/NetPlay/NetPlayClient.h"
#include "Core/NetPlay/NetPlayDigest.h"
#include "DiscIO/BlobReader.h"
#include "UICommon/GameFile.h"

namespace NetPlay
{
namespace
{
// Each piece is read and hashed before progress is called, so this size also sets how soon a
// cancelled digest stops.
constexpr size_t DIGEST_PIECE_SIZE = 8 << 20;

// Stands for the emulated Wii's SD card image.
const SyncIdentifier SD_CARD_IDENTITY{.game_id = "sd"};
}  // namespace

// Returns the digest as hex, two digits a byte, or an empty string when the image can't be opened,
// a read fails or progress returns false.
std::string DigestDiscImage(const std::string& path, const std::function<bool(int)>& progress)
{
  const std::unique_ptr<DiscIO::BlobReader> reader = DiscIO::CreateBlobReader(path);
  if (!reader)
    return {};
  const u64 total = reader->GetDataSize();
  std::vector<u8> piece(DIGEST_PIECE_SIZE);
  const std::unique_ptr<SHA1::Context> context = SHA1::CreateContext();
  for (u64 offset = 0; offset < total;)
  {
    // The last piece takes what is left: an image of 20 MiB is read as 8, 8 and 4 MiB and reports
    // 40, 80 and 100 percent.
    const size_t size = size_t(std::min<u64>(DIGEST_PIECE_SIZE, total - offset));
    if (!reader->Read(offset, size, piece.data()))
      return {};
    context->Update(piece.data(), size);
    offset += size;
    if (!progress(int(float(offset) / float(total) * 100.0f)))
      return {};
  }
  return fmt::format("{:02x}", fmt::join(context->Finish(), ""));
}

void NetPlayClient::OnComputeGameDigest(sf::Packet& packet)
{
  SyncIdentifier identifier;
  ReadSyncIdentifier(packet, identifier);
  if (packet)
    ComputeGameDigest(identifier);
}

void NetPlayClient::ComputeGameDigest(const SyncIdentifier& identifier)
{
  if (m_digest_running)
    return;
  m_ui.ShowGameDigestDialog(identifier.game_id);
  m_digest_running = true;

  std::string path;
  if (identifier == SD_CARD_IDENTITY)
  {
    path = File::GetUserPath(UserPathIndex::WiiSDCardFile);
  }
  else
  {
    u8 status = GAME_STATUS_UNKNOWN;
    if (const auto game = m_ui.FindGameFile(identifier, &status))
      path = game->file_path;
  }
  if (path.empty() || !File::Exists(path))
  {
    sf::Packet error = MakeMessage(MessageID::GameDigestError);
    error << std::string("file not found");
    SendImmediate(error);
    return;
  }

  // Assigning to a std::thread that is still joinable ends the process, so the earlier worker is
  // joined first.
  if (m_digest_thread.joinable())
    m_digest_thread.join();
  // The path is copied because the worker outlives this call. The worker also uses the client
  // itself, so it has to be joined before the client goes.
  m_digest_thread = std::thread([this, path] {
    const std::string digest = DigestDiscImage(path, [this](int percent) {
      sf::Packet progress = MakeMessage(MessageID::GameDigestProgress);
      progress << u32(percent);
      SendAsync(std::move(progress));
      // A cleared flag ends the read after the current piece.
      return m_digest_running.load();
    });
    // Also sent after a failed or cancelled read, with an empty digest.
    sf::Packet result = MakeMessage(MessageID::GameDigestResult);
    result << digest;
    SendAsync(std::move(result));
  });
}

void NetPlayClient::StopGameDigest()
{
  // Cleared before the join, which would otherwise wait until the whole image is read.
  m_digest_running = false;
  m_ui.AbortGameDigest();
  if (m_digest_thread.joinable())
    m_digest_thread.join();
}
}  // namespace NetPlay
