/*
 * Writes the guest's network traffic to capture files. The raw logger appends the data of SSL
 * reads and writes to one file for each direction. The PCAP logger passes socket and SSL data
 * through RecordPayload, which finds both endpoints, to RecordPacket, which builds Ethernet, IPv4
 * and TCP or UDP headers around it; adapter frames are written as they come. In each logger a
 * mutex guards the output, and in the PCAP logger the sequence numbers too.
 */
#include "Core/IOS/Network/NetworkCaptureLogger.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Network/PacketHeaders.h"
#include "Common/Network/Socket.h"
#include "Common/Timer.h"
#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/InterfaceSettings.h"
#include "Core/Config/NetworkSettings.h"

namespace Core
{
namespace
{
// The file header's snapshot length, which no record may exceed.
constexpr size_t SNAPSHOT_LENGTH = 0xFFFF;
constexpr size_t TCP_FRAME_OVERHEAD =
    Common::EthernetHeader::SIZE + Common::IPv4Header::SIZE + Common::TCPHeader::SIZE;
constexpr size_t UDP_FRAME_OVERHEAD =
    Common::EthernetHeader::SIZE + Common::IPv4Header::SIZE + Common::UDPHeader::SIZE;

void AppendToFile(const std::string& path, std::span<const u8> data)
{
  // The file is opened for each record in append mode, so it appears with the first record and
  // keeps what earlier sessions wrote.
  File::IOFile file(path, "ab");
  file.WriteBytes(data.data(), data.size());
}

// Recording must leave the error that the guest's own socket call set.
class NetworkErrorKeeper
{
public:
  // The state is saved here and put back by the destructor, so a keeper must be created before the
  // first socket query and outlive the last.
  NetworkErrorKeeper() : m_state(Common::SaveNetworkErrorState()) {}
  ~NetworkErrorKeeper() { Common::RestoreNetworkErrorState(m_state); }
  NetworkErrorKeeper(const NetworkErrorKeeper&) = delete;
  NetworkErrorKeeper& operator=(const NetworkErrorKeeper&) = delete;

private:
  Common::NetworkErrorState m_state;
};

template <typename Header>
void Append(std::vector<u8>& frame, const Header& header)
{
  // The header's bytes are copied as they lie in memory, so the type must already have the layout
  // of the wire.
  const auto bytes = Common::BytesOf(header);
  frame.insert(frame.end(), bytes.begin(), bytes.end());
}
}  // namespace

NetworkCaptureLogger::~NetworkCaptureLogger() = default;

RawSSLCaptureLogger::RawSSLCaptureLogger(std::string path_prefix)
    : m_path_prefix(std::move(path_prefix))
{
}

void RawSSLCaptureLogger::RecordSslRead(std::span<const u8> data, std::intptr_t)
{
  // The setting is read at each call, so a change takes effect while the logger exists. The socket
  // is ignored: the data of all sockets shares one file.
  if (!Config::Network::SSLDumpRead.Get())
    return;
  std::lock_guard lock(m_mutex);
  AppendToFile(m_path_prefix + "_read.bin", data);
}

void RawSSLCaptureLogger::RecordSslWrite(std::span<const u8> data, std::intptr_t)
{
  if (!Config::Network::SSLDumpWrite.Get())
    return;
  std::lock_guard lock(m_mutex);
  AppendToFile(m_path_prefix + "_write.bin", data);
}

PCAPNetworkCaptureLogger::PCAPNetworkCaptureLogger(const std::string& path)
    : m_writer(File::IOFile(path, "wb", File::FileShareMode::AllowRead))
{
  // The file header has to precede every packet, and its link type tells readers that each record
  // starts with an Ethernet header.
  m_writer.WriteHeader(PcapWriter::LinkType::Ethernet);
}

void PCAPNetworkCaptureLogger::OnSocketCreated(std::intptr_t socket)
{
  // A system may give a closed socket's number to a new one, so both counts start again at zero.
  std::lock_guard lock(m_mutex);
  m_read_sequence[socket] = 0;
  m_write_sequence[socket] = 0;
}

void PCAPNetworkCaptureLogger::RecordSslRead(std::span<const u8> data, std::intptr_t socket)
{
  if (Config::Network::SSLDumpRead.Get())
    RecordSsl(Direction::Read, data, socket);
}

void PCAPNetworkCaptureLogger::RecordSslWrite(std::span<const u8> data, std::intptr_t socket)
{
  if (Config::Network::SSLDumpWrite.Get())
    RecordSsl(Direction::Write, data, socket);
}

void PCAPNetworkCaptureLogger::RecordRead(std::span<const u8> data, std::intptr_t socket,
                                          const std::optional<Common::IPv4Endpoint>& from)
{
  RecordPayload(Direction::Read, data, socket, from);
}

void PCAPNetworkCaptureLogger::RecordWrite(std::span<const u8> data, std::intptr_t socket,
                                           const std::optional<Common::IPv4Endpoint>& to)
{
  RecordPayload(Direction::Write, data, socket, to);
}

void PCAPNetworkCaptureLogger::RecordAdapterFrame(std::span<const u8> frame)
{
  // The frame already carries its own headers, so it skips RecordPacket.
  if (!Config::Network::DumpBBA.Get())
    return;
  std::lock_guard lock(m_mutex);
  AddFrame(frame);
}

void PCAPNetworkCaptureLogger::RecordPayload(Direction direction, std::span<const u8> data,
                                             std::intptr_t socket,
                                             const std::optional<Common::IPv4Endpoint>& given)
{
  // Declared before the endpoint queries, since a failing query can overwrite the error state.
  const NetworkErrorKeeper keeper;
  const std::optional<Common::IPv4Endpoint> local = Common::GetLocalEndpoint(socket);
  // An endpoint from the caller wins, as a datagram socket need not have a peer. With neither, the
  // data is not recorded.
  const std::optional<Common::IPv4Endpoint> remote =
      given ? given : Common::GetPeerEndpoint(socket);
  if (!local || !remote)
    return;
  if (direction == Direction::Read)
    RecordPacket(direction, data, socket, *remote, *local);
  else
    RecordPacket(direction, data, socket, *local, *remote);
}

void PCAPNetworkCaptureLogger::RecordSsl(Direction direction, std::span<const u8> data,
                                         std::intptr_t socket)
{
  RecordPayload(direction, data, socket, std::nullopt);
}

void PCAPNetworkCaptureLogger::RecordPacket(Direction direction, std::span<const u8> data,
                                            std::intptr_t socket, const Common::IPv4Endpoint& from,
                                            const Common::IPv4Endpoint& to)
{
  const std::optional<Common::SocketKind> kind = Common::GetSocketKind(socket);
  // An unknown kind is an empty optional, which differs from both values and so also ends here.
  if (kind != Common::SocketKind::Stream && kind != Common::SocketKind::Datagram)
    return;

  // The console's own address stands on its side of the frame, when the player has given one.
  Common::EthernetHeader ethernet(Common::ETHER_TYPE_IPV4);
  if (const auto mac = Common::StringToMacAddress(Config::General::WirelessMac.Get()))
    (direction == Direction::Write ? ethernet.source : ethernet.destination) = *mac;

  // Held through the whole stream loop below, so the segments of one payload stay together and
  // their numbers in order.
  std::lock_guard lock(m_mutex);
  std::vector<u8> frame;
  if (kind == Common::SocketKind::Datagram)
  {
    // A datagram cannot be split, so whatever does not fit the snapshot length is left out.
    const std::span<const u8> payload =
        data.first(std::min(data.size(), SNAPSHOT_LENGTH - UDP_FRAME_OVERHEAD));
    // The cut above also keeps this length and the IP length below within 16 bits.
    const Common::UDPHeader udp(from, to, u16(payload.size()));
    const Common::IPv4Header ip(u16(Common::UDPHeader::SIZE + payload.size()),
                                Common::UDPHeader::PROTOCOL, from, to);
    Append(frame, ethernet);
    Append(frame, ip);
    Append(frame, udp);
    frame.insert(frame.end(), payload.begin(), payload.end());
    AddFrame(frame);
    return;
  }

  // A long stream payload goes as several segments, so that no frame exceeds the snapshot length
  // and the sequence numbers still count every byte.
  u32& sequence = (direction == Direction::Read ? m_read_sequence : m_write_sequence)[socket];
  // With headers of 14, 20 and 20 bytes this is 65535 - 54 = 65481, so a payload of 100000 bytes
  // goes as segments of 65481 and 34519 bytes.
  constexpr size_t MAX_SEGMENT = SNAPSHOT_LENGTH - TCP_FRAME_OVERHEAD;
  size_t offset = 0;
  // The body runs at least once, so an empty payload still leaves one frame of headers alone.
  do
  {
    const std::span<const u8> payload =
        data.subspan(offset, std::min(data.size() - offset, MAX_SEGMENT));
    const Common::TCPHeader tcp(from, to, sequence, payload);
    const Common::IPv4Header ip(u16(Common::TCPHeader::SIZE + payload.size()),
                                Common::TCPHeader::PROTOCOL, from, to);
    // The buffer is reused, and without this each frame would begin with the previous one.
    frame.clear();
    Append(frame, ethernet);
    Append(frame, ip);
    Append(frame, tcp);
    frame.insert(frame.end(), payload.begin(), payload.end());
    AddFrame(frame);
    // Advanced only after the header is built, which carries the number of the segment's first
    // byte. The count wraps at 32 bits, as TCP's own does.
    sequence += u32(payload.size());
    offset += payload.size();
  } while (offset < data.size());
}

void PCAPNetworkCaptureLogger::AddFrame(std::span<const u8> frame)
{
  // Takes no lock itself: the caller must hold m_mutex.
  m_writer.AddPacket(frame);
}

NetworkCaptureKind GetWantedNetworkCaptureKind()
{
  // PCAP wins over the raw files when both are asked for. The adapter setting alone does not start
  // a capture.
  if (Config::Network::DumpAsPCAP.Get())
    return NetworkCaptureKind::PCAP;
  if (Config::Network::SSLDumpRead.Get() || Config::Network::SSLDumpWrite.Get())
    return NetworkCaptureKind::Raw;
  return NetworkCaptureKind::None;
}

std::unique_ptr<NetworkCaptureLogger> MakeNetworkCaptureLogger(NetworkCaptureKind kind)
{
  const std::string folder = File::GetUserPath(UserPathIndex::DumpSSLDir);
  const std::string game_id = ConfigManager::GetInstance().GetGameID();
  switch (kind)
  {
  case NetworkCaptureKind::Raw:
    File::CreateFullPath(folder);
    return std::make_unique<RawSSLCaptureLogger>(folder + game_id);
  case NetworkCaptureKind::PCAP:
  {
    File::CreateFullPath(folder);
    // A time that cannot be converted becomes a zeroed one, so the capture still gets a file name.
    const std::tm now = ToLocalTime(std::time(nullptr)).value_or(std::tm{});
    return std::make_unique<PCAPNetworkCaptureLogger>(
        fmt::format("{}{} {:%Y-%m-%d %Hh%Mm%Ss}.pcap", folder, game_id, now));
  }
  case NetworkCaptureKind::None:
    break;
  }
  // Callers get an object even when nothing is recorded, so they need no null check.
  return std::make_unique<NullNetworkCaptureLogger>();
}
}  // namespace Core
