// The client's side of the host's chunked transfers: the pieces of a large message are gathered
// under their transfer's id, and the whole message is handled once its transfer ends.

#include "Common/Logging/Log.h"
#include "Core/NetPlay/NetPlayClient.h"

namespace NetPlay
{
namespace
{
// The identifier byte and the transfer id come before a piece's bytes.
constexpr size_t PAYLOAD_OFFSET = 1 + sizeof(u32);

bool IsChunkedMessage(u8 id)
{
  return id >= u8(MessageID::ChunkedDataStart) && id <= u8(MessageID::ChunkedDataAbort);
}
}  // namespace

void NetPlayClient::BeginChunkedTransfer(sf::Packet& packet)
{
  u32 id = 0;
  std::string title;
  sf::Uint64 size = 0;
  packet >> id >> title >> size;
  if (!packet)
    return;
  LOG_INFO(NETPLAY, "Starting data chunk {}.", id);
  ChunkedReceipt& receipt = m_chunked_receipts[id];
  receipt.total = size;
  m_ui.ShowChunkedProgressDialog(title, size, {m_local_id});
}

void NetPlayClient::AppendChunkedPayload(sf::Packet& packet)
{
  u32 id = 0;
  packet >> id;
  if (!packet)
    return;
  const auto receipt = m_chunked_receipts.find(id);
  const std::span<const u8> piece = BytesOf(packet).subspan(PAYLOAD_OFFSET);
  // A transfer never grows past the size that its start announced.
  if (receipt == m_chunked_receipts.end() ||
      piece.size() > receipt->second.total - receipt->second.bytes.size())
  {
    LOG_INFO(NETPLAY, "Invalid data chunk ID {}.", id);
    return;
  }
  std::vector<u8>& bytes = receipt->second.bytes;
  bytes.insert(bytes.end(), piece.begin(), piece.end());
  LOG_INFO(NETPLAY, "Received {} bytes of data chunk {}.", bytes.size(), id);
  m_ui.SetChunkedProgress(m_local_id, bytes.size());
  sf::Packet progress = MakeMessage(MessageID::ChunkedDataProgress);
  progress << id << sf::Uint64(bytes.size());
  SendImmediate(progress, CHANNEL_CHUNKED_DATA);
}

void NetPlayClient::FinishChunkedTransfer(sf::Packet& packet)
{
  u32 id = 0;
  packet >> id;
  if (!packet)
    return;
  const auto receipt = m_chunked_receipts.find(id);
  if (receipt == m_chunked_receipts.end())
  {
    LOG_INFO(NETPLAY, "Invalid data chunk ID {}.", id);
    return;
  }
  LOG_INFO(NETPLAY, "Ending data chunk {}.", id);
  // The entry goes before its message is handled, which may itself name this transfer.
  const std::vector<u8> bytes = std::move(receipt->second.bytes);
  m_chunked_receipts.erase(receipt);
  if (!bytes.empty() && !IsChunkedMessage(bytes[0]))
  {
    sf::Packet message;
    message.append(bytes.data(), bytes.size());
    OnData(message);
  }
  m_ui.HideChunkedProgressDialog();
  sf::Packet complete = MakeMessage(MessageID::ChunkedDataComplete);
  complete << id;
  SendImmediate(complete, CHANNEL_CHUNKED_DATA);
}

void NetPlayClient::OnChunkedDataAbort(sf::Packet& packet)
{
  u32 id = 0;
  packet >> id;
  if (!packet)
    return;
  if (m_chunked_receipts.erase(id) == 0)
  {
    LOG_INFO(NETPLAY, "Invalid data chunk ID {}.", id);
    return;
  }
  LOG_INFO(NETPLAY, "Aborting data chunk {}.", id);
  m_ui.HideChunkedProgressDialog();
}
}  // namespace NetPlay
