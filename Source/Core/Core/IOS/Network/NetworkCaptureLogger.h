// Where the console's network traffic is recorded for debugging: the Wii's socket and SSL services
// and the GameCube's broadband adapter report what passes through them, and the logger in use
// keeps it as raw SSL files, as a pcap file of made-up Ethernet frames, or not at all.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "Common/CommonTypes.h"
#include "Common/Network/Address.h"
#include "Common/PcapWriter.h"

namespace Core
{
enum class NetworkCaptureKind
{
  None = 0,
  Raw = 1,
  PCAP = 2,
};

// Sockets are host socket handles. Safe to call from any thread.
class NetworkCaptureLogger
{
public:
  virtual ~NetworkCaptureLogger();

  virtual void OnSocketCreated(std::intptr_t socket) = 0;
  // The plaintext of an SSL connection.
  virtual void RecordSslRead(std::span<const u8> data, std::intptr_t socket) = 0;
  virtual void RecordSslWrite(std::span<const u8> data, std::intptr_t socket) = 0;
  // The payload of a plain socket. Without an address, the socket's peer is taken.
  virtual void RecordRead(std::span<const u8> data, std::intptr_t socket,
                          const std::optional<Common::IPv4Endpoint>& from) = 0;
  virtual void RecordWrite(std::span<const u8> data, std::intptr_t socket,
                           const std::optional<Common::IPv4Endpoint>& to) = 0;
  // One whole Ethernet frame of the broadband adapter.
  virtual void RecordAdapterFrame(std::span<const u8> frame) = 0;

  virtual NetworkCaptureKind GetCaptureKind() const = 0;
};

class NullNetworkCaptureLogger final : public NetworkCaptureLogger
{
public:
  void OnSocketCreated(std::intptr_t) override {}
  void RecordSslRead(std::span<const u8>, std::intptr_t) override {}
  void RecordSslWrite(std::span<const u8>, std::intptr_t) override {}
  void RecordRead(std::span<const u8>, std::intptr_t,
                  const std::optional<Common::IPv4Endpoint>&) override
  {
  }
  void RecordWrite(std::span<const u8>, std::intptr_t,
                   const std::optional<Common::IPv4Endpoint>&) override
  {
  }
  void RecordAdapterFrame(std::span<const u8>) override {}
  NetworkCaptureKind GetCaptureKind() const override { return NetworkCaptureKind::None; }
};

// Appends the SSL plaintext of each direction whose dump setting is on to a file of its own.
class RawSSLCaptureLogger final : public NetworkCaptureLogger
{
public:
  // The files are the prefix followed by "_read.bin" and "_write.bin".
  explicit RawSSLCaptureLogger(std::string path_prefix);

  void OnSocketCreated(std::intptr_t) override {}
  void RecordSslRead(std::span<const u8> data, std::intptr_t socket) override;
  void RecordSslWrite(std::span<const u8> data, std::intptr_t socket) override;
  void RecordRead(std::span<const u8>, std::intptr_t,
                  const std::optional<Common::IPv4Endpoint>&) override
  {
  }
  void RecordWrite(std::span<const u8>, std::intptr_t,
                   const std::optional<Common::IPv4Endpoint>&) override
  {
  }
  void RecordAdapterFrame(std::span<const u8>) override {}
  NetworkCaptureKind GetCaptureKind() const override { return NetworkCaptureKind::Raw; }

private:
  std::string m_path_prefix;
  std::mutex m_mutex;
};

// Writes socket payloads as Ethernet frames with IPv4 and TCP or UDP headers of its own making, and
// the adapter's frames as they are.
class PCAPNetworkCaptureLogger final : public NetworkCaptureLogger
{
public:
  // A new, empty file.
  explicit PCAPNetworkCaptureLogger(const std::string& path);

  void OnSocketCreated(std::intptr_t socket) override;
  void RecordSslRead(std::span<const u8> data, std::intptr_t socket) override;
  void RecordSslWrite(std::span<const u8> data, std::intptr_t socket) override;
  void RecordRead(std::span<const u8> data, std::intptr_t socket,
                  const std::optional<Common::IPv4Endpoint>& from) override;
  void RecordWrite(std::span<const u8> data, std::intptr_t socket,
                   const std::optional<Common::IPv4Endpoint>& to) override;
  void RecordAdapterFrame(std::span<const u8> frame) override;
  NetworkCaptureKind GetCaptureKind() const override { return NetworkCaptureKind::PCAP; }

private:
  enum class Direction
  {
    Read,
    Write,
  };

  void RecordPayload(Direction direction, std::span<const u8> data, std::intptr_t socket,
                     const std::optional<Common::IPv4Endpoint>& given);
  void RecordSsl(Direction direction, std::span<const u8> data, std::intptr_t socket);
  void RecordPacket(Direction direction, std::span<const u8> data, std::intptr_t socket,
                    const Common::IPv4Endpoint& from, const Common::IPv4Endpoint& to);
  void AddFrame(std::span<const u8> frame);

  std::mutex m_mutex;
  PcapWriter m_writer;
  std::map<std::intptr_t, u32> m_read_sequence;
  std::map<std::intptr_t, u32> m_write_sequence;
};

// The kind that the network dump settings ask for.
NetworkCaptureKind GetWantedNetworkCaptureKind();
// A new logger of that kind, whose files are named after the running game.
std::unique_ptr<NetworkCaptureLogger> MakeNetworkCaptureLogger(NetworkCaptureKind kind);
}  // namespace Core
