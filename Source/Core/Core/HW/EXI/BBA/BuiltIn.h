// The broadband adapter's network played by the system itself. It answers the guest's ARP and
// DHCP, stands for a router at a.b.c.1 of the guest's /24 network, and gives each guest TCP
// connection and each guest UDP port a host socket of its own. DNS queries go to a configured
// server, SSDP multicast is joined, and TCP clients on port 1900 are passed on to the guest.

#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/TcpListener.hpp>

#include "Common/Network/Address.h"
#include "Common/Network/Packets.h"
#include "Core/HW/EXI/BBA/GuestSockets.h"
#include "Core/HW/EXI/Devices/Ethernet.h"

namespace ExpansionInterface
{
class CEXIETHERNET::BuiltInNetworkInterface final : public CEXIETHERNET::NetworkInterface
{
public:
  BuiltInNetworkInterface(CEXIETHERNET* adapter, std::string dns_server, std::string local_ip);
  ~BuiltInNetworkInterface() override;

  bool Activate() override;
  void Deactivate() override;
  bool IsActive() override { return m_active; }
  bool SendFrame(const u8* frame, u32 size) override;
  bool StartReadThread() override;
  void EnableReceive() override;
  void DisableReceive() override;

  static constexpr std::size_t QUEUE_SIZE = 16;
  static constexpr std::size_t SLOT_COUNT = 10;
  static constexpr std::array<u16, 2> LAN_PORTS = {26502, 26512};

private:
  enum TCPFlags : u16
  {
    TCP_FIN = 0x01,
    TCP_SYN = 0x02,
    TCP_RST = 0x04,
    TCP_PSH = 0x08,
    TCP_ACK = 0x10,
  };

  struct RetransmitEntry
  {
    bool used = false;
    u64 last_sent = 0;
    u32 sequence = 0;
    std::vector<u8> frame;
  };

  struct ConnectionSlot
  {
    bool IsUsed() const { return remote_address != Common::IPv4Address{}; }

    Common::IPv4Address remote_address{};
    u16 guest_port = 0;
    u16 remote_port = 0;
    u8 protocol = 0;
    u32 sequence = 0;
    u32 acknowledgement = 0;
    u16 guest_window = 0;
    u64 created = 0;
    std::array<RetransmitEntry, 4> retransmit;
    bool ready = false;
    Common::IPv4Endpoint remote{};
    Common::IPv4Endpoint guest{};
    Common::MacAddress destination_mac{};
    Common::MacAddress source_mac{};
    GuestUdpSocket udp;
    GuestTcpSocket tcp;
    u64 last_pull = 0;
    // Bytes from the guest that the host socket did not take yet; they go first.
    std::vector<u8> unsent;
  };

  // The reader's side.
  void ReadThreadHandler();
  bool DeliverOnePass();
  void QueueForGuest(std::vector<u8> frame);
  bool QueueIsFull() const;
  void PollSockets(std::size_t& pass_frame_length);
  std::optional<std::vector<u8>> PullFromSocket(ConnectionSlot& slot);
  void StampIdentification(std::span<u8> frame);
  void CloseAllSlots();
  void CloseSlot(ConnectionSlot& slot);

  // The guest's side.
  bool AnswerArp(const Common::FrameView& view);
  bool AnswerDhcp(const Common::UDPPacket& request);
  bool ForwardGuestUdp(const Common::UDPPacket& datagram);
  bool ForwardGuestTcp(const Common::TCPPacket& segment);
  void AcceptUPnPClient();
  void OpenLanPort(u16 port);
  bool OpenUdpSlot(ConnectionSlot& slot, u16 port);
  void AnswerConnectedSyn(ConnectionSlot& slot);
  void AcknowledgeHeldFrames(ConnectionSlot& slot, u32 acknowledgement);
  bool SendPayloadToHost(ConnectionSlot& slot, std::span<const u8> payload);

  Common::MacAddress LookupMac(const Common::IPv4Address& address);
  ConnectionSlot* FindSlotByGuestPort(u16 port);
  ConnectionSlot* FindTcpSlot(u16 guest_port, u16 remote_port, const Common::IPv4Address& remote);
  ConnectionSlot* FirstFreeSlot();
  std::vector<u8> BuildTcpFrame(ConnectionSlot& slot, u16 flags, std::span<const u8> options = {},
                                std::span<const u8> payload = {});
  sf::IpAddress LocalAddress() const;
  bool FlushUnsent(ConnectionSlot& slot);

  std::string m_dns_server;
  sf::IpAddress m_dns_address = sf::IpAddress::Any;
  bool m_active = false;
  u16 m_ip_identification = 0;
  u8 m_queue_read = 0;
  u8 m_queue_write = 0;
  std::array<std::vector<u8>, QUEUE_SIZE> m_queue;
  // The reader thread takes it while it calls the adapter, which may call EnableReceive.
  std::recursive_mutex m_queue_mutex;
  std::string m_local_ip;
  Common::IPv4Address m_current_address{};
  Common::MacAddress m_guest_mac{};
  Common::IPv4Address m_router_address{};
  Common::MacAddress m_router_mac{};
  std::map<Common::IPv4Address, Common::MacAddress> m_arp_table;
  sf::TcpListener m_upnp_listener;
  std::array<ConnectionSlot, SLOT_COUNT> m_slots;
  std::thread m_read_thread;
  std::atomic<bool> m_read_enabled = false;
  std::atomic<bool> m_read_shutdown = false;
};
}  // namespace ExpansionInterface
