/*
 * Runs the adapter's receiving side: a reader thread hands the guest one frame per pass, taken
 * from the queue or else straight from a host socket. Activate works out the addresses and starts
 * the thread, but passes do nothing until EnableReceive has opened the LAN ports and set its flag.
 * The guest's calls and the reader share the slots, the queue and the ARP table, all under
 * m_queue_mutex, so the helpers here expect their caller to hold it. Data pulled from a TCP socket
 * stays in the slot's retransmit entries until the guest acknowledges it.
 */
#include "Core/HW/EXI/BBA/BuiltIn.h"

#include <algorithm>
#include <chrono>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Common/Network/PacketHeaders.h"

namespace ExpansionInterface
{
namespace
{
constexpr std::size_t MIN_FRAME_SIZE = 64;
constexpr std::size_t TCP_PULL_SIZE = 440;
constexpr std::size_t UDP_PULL_SIZE = 1500;
constexpr u64 RETRANSMIT_MS = 1000;
constexpr u64 PULL_INTERVAL_MS = 100;
constexpr u16 LARGE_GUEST_WINDOW = 2000;
constexpr u64 PEER_CLOSE_GRACE_MS = 3000;
// The guest's ring has 16 pages by the low bytes of its registers; half of it is the limit.
constexpr u8 RING_PAGES = 16;
constexpr u8 RING_LIMIT = 8;

u64 NowMilliseconds()
{
  // The steady clock does not jump when the system time is changed, so the differences taken
  // between two readings stay valid.
  return u64(std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}
}  // namespace

CEXIETHERNET::BuiltInNetworkInterface::BuiltInNetworkInterface(CEXIETHERNET* adapter,
                                                               std::string dns_server,
                                                               std::string local_ip)
    : NetworkInterface(adapter), m_dns_server(std::move(dns_server)),
      m_local_ip(std::move(local_ip))
{
}

CEXIETHERNET::BuiltInNetworkInterface::~BuiltInNetworkInterface()
{
  // The thread has to be joined by now, because destroying a joinable std::thread ends the
  // program.
  Deactivate();
  ASSERT_MSG(SP1, !m_read_thread.joinable(), "The reader of the built-in network still runs");
}

sf::IpAddress CEXIETHERNET::BuiltInNetworkInterface::LocalAddress() const
{
  return ToSfml(m_current_address);
}

bool CEXIETHERNET::BuiltInNetworkInterface::Activate()
{
  if (m_active)
    return true;

  const std::lock_guard lock(m_queue_mutex);
  m_active = true;
  for (std::vector<u8>& buffer : m_queue)
    buffer.reserve(RECEIVE_BUFFER_SIZE);

  sf::IpAddress local = m_local_ip.empty() ? sf::IpAddress::None : sf::IpAddress(m_local_ip);
  // A configured address that does not parse is treated like an empty one: the machine's own LAN
  // address is tried next, and Any is the last resort.
  if (local == sf::IpAddress::None)
    local = sf::IpAddress::getLocalAddress();
  if (local == sf::IpAddress::None)
    local = sf::IpAddress::Any;
  m_current_address = FromSfml(local);
  const sf::IpAddress dns(m_dns_server);
  m_dns_address = dns == sf::IpAddress::None ? sf::IpAddress::Any : dns;

  m_guest_mac = m_adapter->GetStationAddress();
  m_arp_table[m_current_address] = m_guest_mac;
  m_router_address = m_current_address;
  m_router_address[3] = 1;
  m_router_mac = Common::GenerateMacAddress(Common::MacConsumer::BroadbandAdapter);
  // Entering the router here makes a later ARP request for it return this address rather than a
  // newly generated one.
  m_arp_table[m_router_address] = m_router_mac;

  CloseAllSlots();
  m_upnp_listener.listen(GuestUdpSocket::SSDP_PORT, local);
  // The reader polls the listener while it holds the mutex, so an accept that waited would stall
  // the guest's calls too.
  m_upnp_listener.setBlocking(false);
  return StartReadThread();
}

// The reader is joined before anything that it uses is closed.
void CEXIETHERNET::BuiltInNetworkInterface::Deactivate()
{
  if (!m_active)
    return;
  m_read_enabled = false;
  m_read_shutdown = true;
  m_active = false;
  if (m_read_thread.joinable())
    m_read_thread.join();

  // The lock is taken only after the join. The reader takes the same mutex in each delivering
  // pass, so joining with it held could deadlock.
  const std::lock_guard lock(m_queue_mutex);
  CloseAllSlots();
  m_arp_table.clear();
  m_upnp_listener.close();
}

bool CEXIETHERNET::BuiltInNetworkInterface::StartReadThread()
{
  m_read_thread = std::thread(&BuiltInNetworkInterface::ReadThreadHandler, this);
  return true;
}

void CEXIETHERNET::BuiltInNetworkInterface::EnableReceive()
{
  const std::lock_guard lock(m_queue_mutex);
  if (m_read_enabled)
    return;
  // The ports are opened on each enabling, since DisableReceive closes all slots.
  for (const u16 port : LAN_PORTS)
    OpenLanPort(port);
  m_read_enabled = true;
}

void CEXIETHERNET::BuiltInNetworkInterface::DisableReceive()
{
  const std::lock_guard lock(m_queue_mutex);
  m_read_enabled = false;
  CloseAllSlots();
  // Equal indices mean an empty queue. The old frames stay in their buffers until they are
  // overwritten.
  m_queue_read = 0;
  m_queue_write = 0;
}

void CEXIETHERNET::BuiltInNetworkInterface::CloseSlot(ConnectionSlot& slot)
{
  // The address marks the slot as used and the protocol tells which socket is open, so both are
  // read before the address is cleared. Everything a later connection could inherit is reset
  // below: connect state, unsent bytes and held frames.
  if (slot.IsUsed())
  {
    if (slot.protocol == Common::TCPHeader::PROTOCOL)
      slot.tcp.disconnect();
    else
      slot.udp.unbind();
  }
  slot.tcp.SetConnectState(GuestTcpSocket::ConnectState::None);
  slot.remote_address = {};
  slot.ready = false;
  slot.unsent.clear();
  for (RetransmitEntry& entry : slot.retransmit)
    entry.used = false;
}

void CEXIETHERNET::BuiltInNetworkInterface::CloseAllSlots()
{
  for (ConnectionSlot& slot : m_slots)
    CloseSlot(slot);
}

Common::MacAddress
CEXIETHERNET::BuiltInNetworkInterface::LookupMac(const Common::IPv4Address& address)
{
  const auto found = m_arp_table.find(address);
  if (found != m_arp_table.end())
    return found->second;
  // An unknown address gets an invented MAC address that is remembered, so the guest sees the same
  // one for it until Deactivate clears the table.
  const Common::MacAddress mac = Common::GenerateMacAddress(Common::MacConsumer::BroadbandAdapter);
  m_arp_table.emplace(address, mac);
  return mac;
}

CEXIETHERNET::BuiltInNetworkInterface::ConnectionSlot*
CEXIETHERNET::BuiltInNetworkInterface::FirstFreeSlot()
{
  for (ConnectionSlot& slot : m_slots)
  {
    if (!slot.IsUsed())
      return &slot;
  }
  return nullptr;
}

// Only UDP slots are found by their guest port, so that a datagram never lands on a TCP slot.
CEXIETHERNET::BuiltInNetworkInterface::ConnectionSlot*
CEXIETHERNET::BuiltInNetworkInterface::FindSlotByGuestPort(u16 port)
{
  // Port 0 matches no slot. The result may be a slot in use, a free one or null, so callers check
  // IsUsed before they fill it in.
  if (port != 0)
  {
    for (ConnectionSlot& slot : m_slots)
    {
      if (slot.IsUsed() && slot.protocol == Common::UDPHeader::PROTOCOL && slot.guest_port == port)
        return &slot;
    }
  }
  return FirstFreeSlot();
}

CEXIETHERNET::BuiltInNetworkInterface::ConnectionSlot*
CEXIETHERNET::BuiltInNetworkInterface::FindTcpSlot(u16 guest_port, u16 remote_port,
                                                   const Common::IPv4Address& remote)
{
  for (ConnectionSlot& slot : m_slots)
  {
    if (slot.IsUsed() && slot.guest_port == guest_port && slot.remote_port == remote_port &&
        slot.remote_address == remote)
    {
      return &slot;
    }
  }
  return nullptr;
}

std::vector<u8> CEXIETHERNET::BuiltInNetworkInterface::BuildTcpFrame(ConnectionSlot& slot,
                                                                     u16 flags,
                                                                     std::span<const u8> options,
                                                                     std::span<const u8> payload)
{
  // The frame carries the slot's current sequence number and does not advance it. Callers add the
  // payload size, or 1 for a SYN, once the frame is built.
  Common::TCPPacket packet(slot.destination_mac, slot.source_mac, slot.remote, slot.guest,
                           slot.sequence, slot.acknowledgement, flags);
  packet.tcp_options.assign(options.begin(), options.end());
  packet.payload.assign(payload.begin(), payload.end());
  // Nothing is resent after the closing frame.
  if (flags & TCP_FIN)
  {
    for (RetransmitEntry& entry : slot.retransmit)
      entry.used = false;
  }
  return packet.Build();
}

bool CEXIETHERNET::BuiltInNetworkInterface::QueueIsFull() const
{
  // One cell stays empty to tell full from empty, so the queue holds 15 frames: with the read
  // index at 0, it is full when the write index reaches 15.
  return (m_queue_write + 1) % QUEUE_SIZE == m_queue_read;
}

// With the queue full, the newest frame is replaced by the next one.
void CEXIETHERNET::BuiltInNetworkInterface::QueueForGuest(std::vector<u8> frame)
{
  m_queue[m_queue_write] = std::move(frame);
  if (QueueIsFull())
  {
    LOG_WARNING(SP1, "BBA queue overrun, data might be lost");
    return;
  }
  m_queue_write = u8((m_queue_write + 1) % QUEUE_SIZE);
}

void CEXIETHERNET::BuiltInNetworkInterface::ReadThreadHandler()
{
  bool delivered = true;
  while (!m_read_shutdown)
  {
    // The pause comes only after a pass without a frame, so a backlog is delivered without delay.
    if (!delivered)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delivered = DeliverOnePass();
  }
}

bool CEXIETHERNET::BuiltInNetworkInterface::DeliverOnePass()
{
  if (!m_read_enabled)
    return false;

  const auto [write_page, read_page] = m_adapter->GetRingPages();
  const u8 used = read_page <= write_page ? u8(write_page - read_page)
                                          : u8(write_page + RING_PAGES - read_page);
  // The distance wraps around the ring: write page 3 and read page 14 give 3 + 16 - 14 = 5 pages
  // in use, which passes, while pages 9 and 1 give 8, which does not. Returning here leaves
  // waiting data in the queue and the host sockets.
  if (used >= RING_LIMIT)
    return false;

  const std::lock_guard lock(m_queue_mutex);
  const std::span<u8> receive_buffer = m_adapter->GetReceiveBuffer();
  std::size_t frame_length = 0;
  if (m_queue_read != m_queue_write)
  {
    const std::vector<u8>& frame = m_queue[m_queue_read];
    if (frame.size() > receive_buffer.size())
    {
      LOG_ERROR(SP1, "Frame of {} bytes is larger than the adapter takes; dropped", frame.size());
    }
    else
    {
      std::copy(frame.begin(), frame.end(), receive_buffer.begin());
      frame_length = frame.size();
    }
    // The index moves on for a dropped frame as well; otherwise an oversized one would block the
    // queue for good.
    m_queue_read = u8((m_queue_read + 1) % QUEUE_SIZE);
  }

  // A length other than 0 tells PollSockets that the receive buffer is taken. With 0 it may put a
  // frame there itself and set the length.
  PollSockets(frame_length);
  AcceptUPnPClient();

  if (frame_length == 0)
    return false;
  StampIdentification(receive_buffer.first(frame_length));
  if (frame_length < MIN_FRAME_SIZE)
  {
    // The zeros also cover what an earlier, longer frame left in the buffer. A frame of 42 bytes
    // gets 22 of them.
    std::fill(receive_buffer.begin() + frame_length, receive_buffer.begin() + MIN_FRAME_SIZE, 0);
    frame_length = MIN_FRAME_SIZE;
  }
  m_adapter->SetReceiveLength(u32(frame_length));
  m_adapter->ReceiveFrame();
  return true;
}

void CEXIETHERNET::BuiltInNetworkInterface::StampIdentification(std::span<u8> frame)
{
  constexpr std::size_t IP_START = Common::EthernetHeader::SIZE;
  if (frame.size() < IP_START ||
      Common::ReadBigEndian<u16>(frame.data() + 12) != Common::ETHER_TYPE_IPV4)
  {
    return;
  }
  ++m_ip_identification;
  if (frame.size() < IP_START + Common::IPv4Header::SIZE)
    return;
  // The low four bits give the header length in 32-bit words: 0x45 means 5 words, 20 bytes.
  const std::size_t header_size = (frame[IP_START] & 0xF) * 4;
  if (frame.size() < header_size + IP_START || header_size < Common::IPv4Header::SIZE)
    return;
  Common::WriteBigEndian<u16>(frame.data() + IP_START + 4, m_ip_identification);
  // The checksum field must be zero while the sum is computed. The TCP and UDP checksums do not
  // cover the identification, so they stay valid.
  Common::WriteBigEndian<u16>(frame.data() + IP_START + 10, 0);
  Common::WriteBigEndian<u16>(frame.data() + IP_START + 10,
                              Common::ComputeNetworkChecksum(frame.subspan(IP_START, header_size)));
}

void CEXIETHERNET::BuiltInNetworkInterface::PollSockets(std::size_t& frame_length)
{
  const u64 now = NowMilliseconds();
  for (ConnectionSlot& slot : m_slots)
  {
    if (!slot.IsUsed())
      continue;

    if (slot.protocol == Common::TCPHeader::PROTOCOL)
    {
      for (RetransmitEntry& entry : slot.retransmit)
      {
        // A frame skipped because of a full queue keeps its old time, so it is tried again on the
        // next pass.
        if (!entry.used || QueueIsFull())
          continue;
        if (now - entry.last_sent > RETRANSMIT_MS)
        {
          entry.last_sent = now;
          QueueForGuest(entry.frame);
        }
      }
    }

    if (frame_length != 0)
    {
      // Stopping before the pull leaves the data in the host socket, where it can wait. Once
      // pulled, it could be lost in a full queue.
      if (QueueIsFull())
      {
        LOG_WARNING(SP1, "BBA queue might overrun, can't poll more data");
        return;
      }
      if (std::optional<std::vector<u8>> frame = PullFromSocket(slot))
        QueueForGuest(std::move(*frame));
    }
    else if (std::optional<std::vector<u8>> frame = PullFromSocket(slot))
    {
      std::copy(frame->begin(), frame->end(), m_adapter->GetReceiveBuffer().begin());
      // From here on the buffer is taken, so frames from the remaining slots go to the queue.
      frame_length = frame->size();
    }
  }
}

std::optional<std::vector<u8>>
CEXIETHERNET::BuiltInNetworkInterface::PullFromSocket(ConnectionSlot& slot)
{
  const u64 now = NowMilliseconds();
  if (slot.protocol == Common::UDPHeader::PROTOCOL)
  {
    std::array<u8, UDP_PULL_SIZE> buffer;
    std::size_t received = 0;
    sf::IpAddress sender;
    unsigned short sender_port = 0;
    if (slot.udp.receive(buffer.data(), buffer.size(), received, sender, sender_port) !=
            sf::Socket::Done ||
        received == 0)
    {
      return std::nullopt;
    }
    // The frame must name its real sender, which need not be the host that the guest first wrote
    // to. The slot's remote_address is left alone, as it only marks the slot as used.
    slot.remote = {FromSfml(sender), sender_port};
    slot.source_mac = LookupMac(slot.remote.address);
    return Common::UDPPacket(slot.destination_mac, slot.source_mac, slot.remote, slot.guest,
                             std::span(buffer).first(received))
        .Build();
  }

  using State = GuestTcpSocket::ConnectState;
  const State before = slot.tcp.GetConnectState();
  const State state = slot.tcp.PollConnectState();
  // The state before the poll is compared so that the guest's SYN is answered once, at the moment
  // the host connection comes up.
  if (before == State::Connecting && state == State::Connected)
    AnswerConnectedSyn(slot);

  if (state == State::Error)
  {
    // The frame is built from the slot, so it has to be queued before the slot is closed.
    QueueForGuest(BuildTcpFrame(slot, TCP_RST | TCP_ACK));
    CloseSlot(slot);
    return std::nullopt;
  }
  if (state != State::Connected)
    return std::nullopt;

  // Done on each poll, so leftover bytes go out even when the guest sends nothing more.
  FlushUnsent(slot);
  const auto free_entry = std::ranges::find_if(
      slot.retransmit, [](const RetransmitEntry& entry) { return !entry.used; });
  const bool may_pull =
      now - slot.last_pull > PULL_INTERVAL_MS || slot.guest_window > LARGE_GUEST_WINDOW;
  // Each pulled segment needs a free entry to be held in, which limits the unacknowledged data to
  // 4 * 440 = 1760 bytes. Until the handshake is done, ready is false and nothing is read. A guest
  // window of 2000 or less also limits the slot to one pull per 100 ms.
  if (free_entry == slot.retransmit.end() || !slot.ready || !may_pull)
    return std::nullopt;

  std::array<u8, TCP_PULL_SIZE> buffer;
  std::size_t received = 0;
  const sf::Socket::Status status = slot.tcp.receive(buffer.data(), buffer.size(), received);
  if (received > 0)
  {
    std::vector<u8> frame =
        BuildTcpFrame(slot, TCP_PSH | TCP_ACK, {}, std::span(buffer).first(received));
    *free_entry = {true, now, slot.sequence, frame};
    // The held copy keeps the number of its first byte and the slot moves past the payload: 440
    // bytes take 0x01000001 to 0x010001B9.
    slot.sequence += u32(received);
    slot.last_pull = now;
    return frame;
  }

  // A peer that closes early is reported once the connection is old enough.
  if (now - slot.created > PEER_CLOSE_GRACE_MS &&
      (status == sf::Socket::Disconnected || status == sf::Socket::Error))
  {
    std::vector<u8> frame = BuildTcpFrame(slot, TCP_FIN | TCP_RST | TCP_ACK);
    CloseSlot(slot);
    return frame;
  }
  return std::nullopt;
}

// Called when the host connection is up, so the guest sees no connection before there is one. The
// answer is held in entry 0; its acknowledgement is what makes the slot ready in
// AcknowledgeHeldFrames.
void CEXIETHERNET::BuiltInNetworkInterface::AnswerConnectedSyn(ConnectionSlot& slot)
{
  // Maximum segment size 1460 and four no-operations.
  constexpr std::array<u8, 8> OPTIONS = {0x02, 0x04, 0x05, 0xB4, 0x01, 0x01, 0x01, 0x01};
  // Held as sent 900 ms ago, so that it goes out about 100 ms from now and every second after.
  slot.retransmit[0] = {true, NowMilliseconds() - (RETRANSMIT_MS - PULL_INTERVAL_MS), slot.sequence,
                        BuildTcpFrame(slot, TCP_SYN | TCP_ACK, OPTIONS)};
  // A SYN takes up one sequence number, so the first data byte follows it.
  slot.sequence += 1;
}
}  // namespace ExpansionInterface
