#include "Core/HW/EXI/BBA/TAPServerConnection.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Common/Text/Hex.h"

namespace ExpansionInterface
{
namespace
{
constexpr u8 HDLC_FLAG = 0x7E;
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(50);
}  // namespace

TAPServerConnection::TAPServerConnection(std::string destination, FrameCallback callback,
                                         u64 max_frame_size)
    : m_destination(std::move(destination)), m_frame_callback(std::move(callback)),
      m_max_frame_size(max_frame_size)
{
}

TAPServerConnection::~TAPServerConnection()
{
  Close();
}

bool TAPServerConnection::Connect()
{
  if (IsOpen())
    return true;
  m_socket = StreamSocket::Connect(m_destination);
  if (!m_socket)
    return false;
  return StartReadThread();
}

void TAPServerConnection::Close()
{
  m_read_enabled = false;
  m_read_shutdown = true;
  if (m_read_thread.joinable())
    m_read_thread.join();
  m_read_shutdown = false;
  m_socket.reset();
}

bool TAPServerConnection::StartReadThread()
{
  m_read_thread = std::thread(&TAPServerConnection::ReadThreadHandler, this);
  return true;
}

bool TAPServerConnection::SendSize(std::size_t size)
{
  const u8 bytes[2] = {u8(size), u8(size >> 8)};
  return m_socket && m_socket->Send(bytes) == 2;
}

bool TAPServerConnection::SendFrame(std::span<const u8> frame)
{
  LOG_INFO(SP1, "SendFrame {}\n{}", frame.size(), BytesToHexString(frame, 16));
  if (!SendSize(frame.size()))
  {
    LOG_ERROR(SP1, "SendFrame(): could not write size field");
    return false;
  }
  const int written = m_socket->Send(frame);
  if (written != int(frame.size()))
  {
    LOG_ERROR(SP1, "SendFrame(): expected to write {} bytes, instead wrote {}", frame.size(),
              written);
    return false;
  }
  return true;
}

bool TAPServerConnection::SendAndRemoveAllHDLCFrames(std::string& buffer)
{
  while (true)
  {
    const std::size_t start = buffer.find(char(HDLC_FLAG));
    if (start == std::string::npos)
      return true;
    const std::size_t end = buffer.find(char(HDLC_FLAG), start + 1);
    if (end == std::string::npos)
      return true;

    const std::size_t size = end - start + 1;
    if (!SendSize(size))
    {
      LOG_ERROR(SP1, "SendAndRemoveAllHDLCFrames(): could not write size field");
      return false;
    }
    const int written =
        m_socket->Send(std::span(reinterpret_cast<const u8*>(buffer.data()) + start, size));
    if (written != int(size))
    {
      LOG_ERROR(SP1, "SendAndRemoveAllHDLCFrames(): expected to write {} bytes, instead wrote {}",
                size, written);
      return false;
    }
    buffer.erase(0, end + 1);
  }
}

// A frame whose size is read in two pieces is put together all the same. Once the peer has closed
// the stream, the reader says so once and ends.
void TAPServerConnection::ReadThreadHandler()
{
  std::string frame;
  std::size_t position = 0;
  std::size_t size = 0;
  ReadStage stage = ReadStage::Size;

  while (!m_read_shutdown)
  {
    const std::optional<bool> readable = m_socket->WaitUntilReadable(POLL_INTERVAL);
    if (!readable)
    {
      LOG_ERROR(SP1, "Can't poll tapserver fd: {}", Common::StrNetworkError());
      continue;
    }
    if (!*readable)
      continue;

    bool size_complete = false;
    int received = 0;
    if (stage == ReadStage::Size)
    {
      u8 bytes[2];
      received = m_socket->Receive(bytes);
      if (received == 1)
      {
        size = bytes[0];
        stage = ReadStage::SizeHighByte;
      }
      else if (received == 2)
      {
        size = bytes[0] | bytes[1] << 8;
        size_complete = true;
      }
      else
      {
        LOG_ERROR(SP1, "Failed to read size field from destination: {}",
                  received == 0 ? "the connection was closed" : Common::StrNetworkError());
      }
    }
    else if (stage == ReadStage::SizeHighByte)
    {
      u8 byte;
      received = m_socket->Receive(std::span(&byte, 1));
      if (received == 1)
      {
        size |= byte << 8;
        size_complete = true;
      }
      else
      {
        LOG_ERROR(SP1, "Failed to read split size field from destination: {}",
                  received == 0 ? "the connection was closed" : Common::StrNetworkError());
      }
    }
    else
    {
      received = m_socket->Receive(
          std::span(reinterpret_cast<u8*>(frame.data()) + position, size - position));
      if (received <= 0)
      {
        LOG_ERROR(SP1, "Failed to read data from destination: {}",
                  received == 0 ? "the connection was closed" : Common::StrNetworkError());
      }
      else
      {
        position += std::size_t(received);
      }
    }

    if (received == 0)
      return;

    if (size_complete)
    {
      frame.assign(size, '\0');
      position = 0;
      if (size > m_max_frame_size)
      {
        LOG_ERROR(SP1, "Packet is too large ({} bytes); dropping it", size);
        stage = ReadStage::Skip;
      }
      else
      {
        stage = m_read_enabled ? ReadStage::Data : ReadStage::Skip;
      }
    }

    if ((stage == ReadStage::Data || stage == ReadStage::Skip) && position == size)
    {
      if (stage == ReadStage::Data)
        m_frame_callback(std::move(frame));
      frame.clear();
      position = 0;
      size = 0;
      stage = ReadStage::Size;
    }
  }
}
}  // namespace ExpansionInterface
