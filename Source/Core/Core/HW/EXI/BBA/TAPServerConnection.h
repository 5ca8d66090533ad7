// The client of a tapserver, a program that bridges Ethernet frames between a stream and a host
// network device. Every frame travels with its length in front, two bytes, least significant first.
// A reader thread reassembles the frames that come in and hands each to a callback.

#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "Common/CommonTypes.h"
#include "Common/Network/Socket.h"
#include "Core/HW/EXI/BBA/StreamSocket.h"

namespace ExpansionInterface
{
class TAPServerConnection
{
public:
  using FrameCallback = std::function<void(std::string&&)>;

  TAPServerConnection(std::string destination, FrameCallback callback, u64 max_frame_size);
  ~TAPServerConnection();
  TAPServerConnection(const TAPServerConnection&) = delete;
  TAPServerConnection& operator=(const TAPServerConnection&) = delete;

  bool Connect();
  // Never from the reader's own thread.
  void Close();
  bool StartReadThread();
  void EnableReceive() { m_read_enabled = true; }
  void DisableReceive() { m_read_enabled = false; }
  bool IsOpen() const { return m_socket.has_value(); }

  bool SendFrame(std::span<const u8> frame);
  // Sends each complete frame from one 0x7E to the next and removes it, with whatever came
  // before it. A partial frame stays.
  bool SendAndRemoveAllHDLCFrames(std::string& buffer);

private:
  enum class ReadStage
  {
    Size,
    SizeHighByte,
    Data,
    Skip,
  };

  void ReadThreadHandler();
  bool SendSize(std::size_t size);

  std::string m_destination;
  FrameCallback m_frame_callback;
  u64 m_max_frame_size;
  SocketContext m_socket_context;
  std::optional<StreamSocket> m_socket;
  std::thread m_read_thread;
  std::atomic<bool> m_read_enabled = false;
  std::atomic<bool> m_read_shutdown = false;
};
}  // namespace ExpansionInterface
