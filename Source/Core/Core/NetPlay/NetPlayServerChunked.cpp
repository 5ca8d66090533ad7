// The host's chunked transfers: a large message goes to its receivers in pieces of 16 KiB on the
// chunked-data channel, optionally paced to an upload limit, and the next transfer begins only once
// every receiver has confirmed the last one, left, or the transfers were aborted.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Common/Logging/Log.h"
#include "Core/Config/NetworkSettings.h"
#include "Core/NetPlay/NetPlayServer.h"

namespace NetPlay
{
namespace
{
// Also the step of the offset and the amount that the pacing interval is computed for, so a change
// here affects the upload timing as well.
constexpr size_t CHUNK_SIZE = 16384;
}  // namespace

void NetPlayServer::QueueChunkedToPlayers(sf::Packet&& message, PlayerId except,
                                          const std::string& title)
{
  {
    const std::lock_guard lock(m_chunked_mutex);
    // Taking the serial and pushing under one lock keeps the queue in serial order and lets
    // several threads push. The chunked-data thread pops without this lock, as the only consumer.
    m_chunked_queue.Push({std::move(message), except, title, m_chunked_serial++});
  }
  m_chunked_event.Set();
}

void NetPlayServer::AbortChunkedTransfers()
{
  {
    const std::lock_guard lock(m_chunked_mutex);
    // Marks everything queued so far: after serials 0, 1 and 2 the mark is 3, so those three are
    // dropped while the next transfer, with serial 3, is sent.
    m_chunked_abort_before = m_chunked_serial;
  }
  // The thread may be waiting on either event, for work or pacing on the first and for
  // confirmations on the second, so both are set.
  m_chunked_event.Set();
  m_chunked_complete_event.Set();
}

bool NetPlayServer::IsChunkedAborted(const ChunkedTransfer& transfer) const
{
  return transfer.serial < m_chunked_abort_before;
}

void NetPlayServer::RunChunkedTransfers()
{
  LOG_INFO(NETPLAY, "Starting Chunked Data Thread.");
  while (m_do_loop)
  {
    m_chunked_event.Wait();
    // Several pushes can end in a single wake-up, and pacing may use up a signal, so the queue is
    // emptied each time instead of taking one transfer per signal.
    while (m_do_loop && !m_chunked_queue.Empty())
    {
      // This is a reference into the queue, and the sender reads the message through it, so the
      // entry may be popped only after the transfer is over.
      const ChunkedTransfer& transfer = m_chunked_queue.Front();
      if (!IsChunkedAborted(transfer))
        SendChunkedTransfer(transfer);
      m_chunked_queue.Pop();
    }
  }
  LOG_INFO(NETPLAY, "Stopping Chunked Data Thread.");
}

void NetPlayServer::SendChunkedTransfer(const ChunkedTransfer& transfer)
{
  // The IDs are copied so that the players' lock isn't held during a transfer that can last long.
  std::vector<PlayerId> receivers;
  {
    const std::lock_guard lock(m_players_mutex);
    for (const auto& [id, player] : m_players)
    {
      if (id != transfer.except)
        receivers.push_back(id);
    }
  }
  u32 id = 0;
  {
    const std::lock_guard lock(m_chunked_mutex);
    id = m_next_chunked_id++;
    // Registered before the start message is queued, so that even the quickest confirmation finds
    // its entry.
    m_chunked_unconfirmed[id] = {receivers.begin(), receivers.end()};
  }

  const std::span<const u8> bytes = BytesOf(transfer.message);
  const std::string names = fmt::format("{}", fmt::join(receivers, ", "));
  LOG_INFO(NETPLAY, "Informing players {} of data chunk {} start.", names, id);
  sf::Packet start = MakeMessage(MessageID::ChunkedDataStart);
  start << id << transfer.title << sf::Uint64(bytes.size());
  QueueSendToPlayers(std::move(start), transfer.except, CHANNEL_CHUNKED_DATA);
  if (transfer.except == 1)
    m_ui.ShowChunkedProgressDialog(transfer.title, bytes.size(),
                                   {receivers.begin(), receivers.end()});

  const bool limited = Config::NetPlay::EnableChunkedUploadLimit.Get();
  // The limit counts units of 128 bytes per second, which is 1024 bits. A limit of 1024 gives
  // 131072 bytes per second and one piece every 0.125 s; a limit of 0 is raised to 1 to avoid a
  // division by zero.
  const double bytes_per_second = std::max(Config::NetPlay::ChunkedUploadLimit.Get(), 1u) * 128.0;
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(CHUNK_SIZE / bytes_per_second));

  bool aborted = false;
  // The first piece always goes, so that a transfer has at least one.
  size_t offset = 0;
  // A message of 40000 bytes goes as 16384, 16384 and 7232 bytes. An empty one goes as a single
  // piece of 0 bytes, after which the offset of 16384 ends the loop.
  do
  {
    if (!m_do_loop)
      return;
    if (IsChunkedAborted(transfer))
    {
      LOG_INFO(NETPLAY, "Informing players of data chunk {} abort.", id);
      sf::Packet abort = MakeMessage(MessageID::ChunkedDataAbort);
      abort << id;
      QueueSendToPlayers(std::move(abort), transfer.except, CHANNEL_CHUNKED_DATA);
      aborted = true;
      break;
    }
    const auto start_time = std::chrono::steady_clock::now();
    const size_t size = std::min(CHUNK_SIZE, bytes.size() - offset);
    sf::Packet piece = MakeMessage(MessageID::ChunkedDataPayload);
    piece << id;
    // Appended raw, with no length in front: everything after the ID is data.
    piece.append(bytes.data() + offset, size);
    LOG_INFO(NETPLAY, "Sending data chunk of {} ({} bytes at {}/{}).", id, size, offset,
             bytes.size());
    QueueSendToPlayers(std::move(piece), transfer.except, CHANNEL_CHUNKED_DATA);
    if (limited)
      PaceChunkedPiece(start_time + interval, transfer);
    offset += CHUNK_SIZE;
  } while (offset < bytes.size());

  if (!aborted)
  {
    LOG_INFO(NETPLAY, "Informing players of data chunk {} end.", id);
    sf::Packet end = MakeMessage(MessageID::ChunkedDataEnd);
    end << id;
    QueueSendToPlayers(std::move(end), transfer.except, CHANNEL_CHUNKED_DATA);

    const auto unconfirmed = [&] {
      const std::lock_guard lock(m_chunked_mutex);
      return !m_chunked_unconfirmed[id].empty();
    };
    // The event only says that something changed, perhaps for another reason than the last
    // confirmation, so the conditions are tested after every wake-up. Without receivers the set is
    // empty and there is no wait.
    while (unconfirmed() && m_do_loop && !IsChunkedAborted(transfer))
      m_chunked_complete_event.Wait();
  }

  {
    const std::lock_guard lock(m_chunked_mutex);
    // From here on a late confirmation for this ID is ignored by OnChunkedDataComplete.
    m_chunked_unconfirmed.erase(id);
  }
  m_ui.HideChunkedProgressDialog();
}

// Sleeps through the rest of the piece's interval, but no longer than the server runs or the
// transfer lasts.
void NetPlayServer::PaceChunkedPiece(std::chrono::steady_clock::time_point deadline,
                                     const ChunkedTransfer& transfer)
{
  for (auto now = std::chrono::steady_clock::now();
       now < deadline && m_do_loop && !IsChunkedAborted(transfer);
       now = std::chrono::steady_clock::now())
  {
    // A transfer queued meanwhile is found in the queue; the event need not stay set for it.
    m_chunked_event.WaitFor(deadline - now);
  }
}

void NetPlayServer::OnChunkedDataComplete(sf::Packet& packet, ConnectedPlayer& player)
{
  u32 id = 0;
  packet >> id;
  if (!packet)
    return;
  {
    const std::lock_guard lock(m_chunked_mutex);
    // A lookup with find adds no entry for an ID that is unknown or already finished. A repeated
    // confirmation erases nothing and merely wakes the sender once more.
    const auto transfer = m_chunked_unconfirmed.find(id);
    if (transfer == m_chunked_unconfirmed.end())
      return;
    transfer->second.erase(player.pid);
  }
  m_chunked_complete_event.Set();
}

// Without this the sender would go on waiting for an answer that never comes. The player is taken
// out of every open transfer, and the sender is then woken to look at its set again.
void NetPlayServer::ForgetChunkedReceiver(PlayerId player)
{
  {
    const std::lock_guard lock(m_chunked_mutex);
    for (auto& [id, unconfirmed] : m_chunked_unconfirmed)
      unconfirmed.erase(player);
  }
  m_chunked_complete_event.Set();
}
}  // namespace NetPlay
