/*
 * Exchanges Ethernet frames and text commands with an XLink Kai client over one UDP socket.
 * Activate binds the socket, announces itself and starts the reader, but outgoing frames are
 * dropped until the reader has seen the client's connected message and raised m_link_up. The
 * reader tells frames from control text by their first bytes and hands the text to
 * HandleControlText. Send locks m_socket_mutex, which is not recursive, so no caller may hold it
 * at that point; this is why the locks here have such narrow scopes.
 */
#include "Core/HW/EXI/BBA/XLinkKai.h"

#include <cerrno>
#include <cstring>

#include <SFML/Network/SocketSelector.hpp>

#include "Common/Logging/Log.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace ExpansionInterface
{
namespace
{
constexpr u32 OSD_COLOR = 0xFFFF'FF30;
constexpr std::string_view FRAME_PREFIX = "e;e;";
constexpr std::size_t MIN_FRAME_DATAGRAM = 4;
// The prefix takes four bytes, which leaves at most 2047 for the frame, 2051 in all.
constexpr std::size_t MAX_FRAME_DATAGRAM = 4 + 2048 - 1;
constexpr std::size_t KEEPALIVE_REPLY_SIZE = 10;
// The longest the reader sleeps before it looks at m_read_shutdown again.
const sf::Time WAKE_INTERVAL = sf::milliseconds(50);

bool StartsWith(std::string_view text, std::string_view prefix, std::size_t more_than)
{
  return text.size() > more_than && text.starts_with(prefix);
}

// The size test keeps substr from throwing on text shorter than the part skipped. With 5 skipped,
// chat;hi gives hi and chat alone gives an empty view.
std::string_view TextAfter(std::string_view text, std::size_t skipped)
{
  return text.size() > skipped ? text.substr(skipped) : std::string_view{};
}
}  // namespace

CEXIETHERNET::XLinkNetworkInterface::XLinkNetworkInterface(CEXIETHERNET* adapter,
                                                           std::string destination, u16 port,
                                                           std::string identifier, bool chat_osd)
    : NetworkInterface(adapter), m_destination_text(std::move(destination)),
      m_destination_port(port), m_identifier(std::move(identifier)), m_chat_osd(chat_osd)
{
}

CEXIETHERNET::XLinkNetworkInterface::~XLinkNetworkInterface()
{
  // Deactivate returns early if the socket is already unbound, as after a disconnected message,
  // yet the finished thread is still joinable. StopReadThread joins it, since destroying a
  // joinable std::thread terminates the program.
  Deactivate();
  StopReadThread();
}

bool CEXIETHERNET::XLinkNetworkInterface::IsActive()
{
  const std::lock_guard lock(m_socket_mutex);
  return m_bound;
}

bool CEXIETHERNET::XLinkNetworkInterface::Send(const void* data, std::size_t size)
{
  const std::lock_guard lock(m_socket_mutex);
  return m_bound &&
         m_socket.send(data, size, m_destination, m_destination_port) == sf::Socket::Done;
}

bool CEXIETHERNET::XLinkNetworkInterface::Activate()
{
  {
    const std::lock_guard lock(m_socket_mutex);
    if (m_bound)
      return true;
    if (m_socket.bind(sf::Socket::AnyPort) != sf::Socket::Done)
    {
      LOG_ERROR(SP1, "Couldn't open XLink Kai UDP socket, unable to initialize BBA");
      return false;
    }
    m_bound = true;
    const sf::IpAddress resolved(m_destination_text);
    m_destination = resolved == sf::IpAddress::None ? sf::IpAddress::Any : resolved;
  }

  const std::string connect =
      "connect;" + m_identifier + ";corvane;000000000000000000000000000000000000000000";
  // A failed send is only logged, and the socket stays bound. Even a successful one proves no
  // delivery over UDP, so m_link_up waits for the client's answer.
  if (!Send(connect.data(), connect.size()))
    LOG_ERROR(SP1, "Activate(): failed to send connect message to XLink Kai client");

  LOG_INFO(SP1, "BBA initialized.");
  return StartReadThread();
}

// A reader that ended by itself is joined here too, before another starts.
void CEXIETHERNET::XLinkNetworkInterface::StopReadThread()
{
  m_read_shutdown = true;
  if (m_read_thread.joinable())
    m_read_thread.join();
}

void CEXIETHERNET::XLinkNetworkInterface::Deactivate()
{
  if (!IsActive())
    return;

  const std::string disconnect =
      "disconnect;" + m_identifier + ";0000000000000000000000000000000000000000000";
  if (!Send(disconnect.data(), disconnect.size()))
    LOG_ERROR(SP1, "Deactivate(): failed to send disconnect message to XLink Kai client");
  LOG_NOTICE(SP1, "XLink Kai BBA deactivated");

  m_link_up = false;
  m_read_enabled = false;
  // Joined before the lock is taken: the reader locks the same mutex to receive, so a join under
  // it could deadlock.
  StopReadThread();
  const std::lock_guard lock(m_socket_mutex);
  m_socket.unbind();
  m_bound = false;
}

bool CEXIETHERNET::XLinkNetworkInterface::StartReadThread()
{
  // Assigning to a std::thread that is still joinable terminates the program, so an earlier reader
  // is joined first.
  if (m_read_thread.joinable())
    m_read_thread.join();
  m_read_thread = std::thread(&XLinkNetworkInterface::ReadThreadHandler, this);
  return true;
}

bool CEXIETHERNET::XLinkNetworkInterface::SendFrame(const u8* frame, u32 size)
{
  // Without a link the frame is dropped and true is returned. The notice appears once in the
  // object's life, because nothing clears its flag.
  if (!m_link_up)
  {
    if (!m_not_connected_shown)
    {
      OSD::AddMessage("XLink Kai BBA not connected", 30000, OSD_COLOR);
      m_not_connected_shown = true;
    }
    return true;
  }

  // A frame over 9000 bytes is cut, which keeps prefix and frame within the 9004 bytes of
  // m_send_buffer.
  const std::size_t total = std::min<std::size_t>(size, BUFFER_SIZE - FRAME_PREFIX.size());
  std::memcpy(m_send_buffer.data(), FRAME_PREFIX.data(), FRAME_PREFIX.size());
  std::memcpy(m_send_buffer.data() + FRAME_PREFIX.size(), frame, total);
  if (!Send(m_send_buffer.data(), total + FRAME_PREFIX.size()))
  {
    LOG_ERROR(SP1, "SendFrame(): expected to write {} bytes, but failed, errno {}",
              total + FRAME_PREFIX.size(), errno);
    return false;
  }
  m_adapter->CompleteTransmit();
  return true;
}

// Only the client at the destination is listened to; a datagram from anywhere else is dropped.
void CEXIETHERNET::XLinkNetworkInterface::ReadThreadHandler()
{
  sf::SocketSelector selector;
  selector.add(m_socket);
  while (!m_read_shutdown)
  {
    // The wait stays outside the lock so that it does not hold up Send; the lock covers only the
    // receive.
    if (!selector.wait(WAKE_INTERVAL))
      continue;

    std::size_t received = 0;
    sf::IpAddress sender;
    unsigned short sender_port = 0;
    sf::Socket::Status status;
    {
      const std::lock_guard lock(m_socket_mutex);
      status = m_socket.receive(m_receive_buffer.data(), m_receive_buffer.size(), received, sender,
                                sender_port);
    }
    if (status != sf::Socket::Done)
    {
      if (m_link_up)
        LOG_ERROR(SP1, "Failed to read from BBA, err={}", int(status));
      continue;
    }
    if (received == 0 || sender != m_destination || sender_port != m_destination_port)
      continue;

    // Bytes 2 and 3 alone mark a frame. None of the control words handled below has e; in that
    // place: keepalive comes nearest, with e and p.
    if (received >= MIN_FRAME_DATAGRAM && m_receive_buffer[2] == 'e' && m_receive_buffer[3] == ';')
    {
      if (received > MAX_FRAME_DATAGRAM)
        continue;
      if (m_read_enabled)
      {
        const std::size_t frame_size = received - 4;
        std::memcpy(m_adapter->GetReceiveBuffer().data(), m_receive_buffer.data() + 4, frame_size);
        m_adapter->SetReceiveLength(u32(frame_size));
        m_adapter->ReceiveFrame();
      }
      continue;
    }

    const std::string_view text(reinterpret_cast<const char*>(m_receive_buffer.data()), received);
    LOG_INFO(SP1, "Received XLink Kai control data: {}", text);
    if (!HandleControlText(text, received))
      return;
  }
}

bool CEXIETHERNET::XLinkNetworkInterface::HandleControlText(std::string_view text, std::size_t size)
{
  if (StartsWith(text, "connected", 8))
  {
    LOG_NOTICE(SP1, "XLink Kai BBA connected");
    OSD::AddMessage("XLink Kai BBA connected", 4500, OSD_COLOR);
    m_link_up = true;
    constexpr std::string_view SETTING = "setting;chat;true;";
    if (m_chat_osd && !Send(SETTING.data(), SETTING.size()))
      LOG_ERROR(SP1, "ReadThreadHandler(): failed to send setting message to XLink Kai client");
  }
  else if (StartsWith(text, "disconnected", 11))
  {
    LOG_NOTICE(SP1, "XLink Kai BBA disconnected");
    OSD::AddMessage("XLink Kai BBA disconnected", 15000, OSD_COLOR);
    m_link_up = false;
    m_read_enabled = false;
    // This runs on the reader thread, which cannot join itself, so it unbinds the socket here and
    // leaves the join to StopReadThread or StartReadThread. Returning false ends the loop before
    // the selector waits on the closed socket.
    m_read_shutdown = true;
    const std::lock_guard lock(m_socket_mutex);
    m_socket.unbind();
    m_bound = false;
    return false;
  }
  else if (StartsWith(text, "keepalive", 8))
  {
    // Echoes the start of the probe: a bare keepalive goes back as its 9 bytes, a longer text is
    // cut to 10.
    if (!Send(m_receive_buffer.data(), std::min(size, KEEPALIVE_REPLY_SIZE)))
      LOG_ERROR(SP1, "ReadThreadHandler(): failed to reply to XLink Kai client keepalive");
  }
  else if (StartsWith(text, "message", 6))
  {
    const std::string message(TextAfter(text, 8));
    LOG_NOTICE(SP1, "XLink Kai message: {}", message);
    OSD::AddMessage(message, 15000, OSD_COLOR);
  }
  else if (StartsWith(text, "chat", 3))
  {
    const std::string message(TextAfter(text, 5));
    LOG_NOTICE(SP1, "XLink Kai chat: {}", message);
    OSD::AddMessage(message, 5000, OSD_COLOR);
  }
  else if (StartsWith(text, "directmessage", 12))
  {
    const std::string message(TextAfter(text, 14));
    LOG_NOTICE(SP1, "XLink Kai direct message: {}", message);
    OSD::AddMessage(message, 5000, OSD_COLOR);
  }
  return true;
}
}  // namespace ExpansionInterface
