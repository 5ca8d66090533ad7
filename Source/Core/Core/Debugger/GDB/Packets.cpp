/*
 * Cuts an incoming byte stream into packets with a three-state machine, and frames outgoing
 * payloads. Feed hands each byte to the handler for the current state, and the handlers share the
 * payload and checksum buffers. Whole or damaged, a finished packet returns the reader to waiting
 * for "$".
 */
#include "Core/Debugger/GDB/Packets.h"

#include <numeric>

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace GDBStub
{
namespace
{
constexpr char INTERRUPT = 0x03;

u8 Checksum(std::string_view payload)
{
  // The sum runs as an int and the cast keeps it modulo 256: "OK" gives 0x4F + 0x4B = 0x9A.
  return u8(std::accumulate(payload.begin(), payload.end(), 0));
}

u64 ParseNibble(char digit)
{
  const size_t value = std::string_view("0123456789abcdef").find(ToLower(digit));
  if (value != std::string_view::npos)
    return value;
  LOG_ERROR(GDB_STUB, "Invalid nibble: {} ({:02x})", digit, u8(digit));
  return 0;
}
}  // namespace

u64 ParseHex(std::string_view digits)
{
  u64 value = 0;
  for (const char digit : digits)
    value = value << 4 | ParseNibble(digit);
  return value;
}

std::string FramePacket(std::string_view payload)
{
  return fmt::format("${}#{:02X}", payload, Checksum(payload));
}

PacketReader::Event PacketReader::Feed(char byte)
{
  if (m_expecting == Expecting::Start)
    return FeedStart(byte);
  return m_expecting == Expecting::Payload ? FeedPayload(byte) : FeedChecksum(byte);
}

PacketReader::Event PacketReader::FeedStart(char byte)
{
  // An interrupt counts only between packets; inside a payload the same byte is data.
  if (byte == INTERRUPT)
    return Event::Interrupt;

  if (byte == '$')
  {
    // Cleared at the next "$" and not at completion, so that GetPacket still has the payload after
    // Event::Packet.
    m_payload.clear();
    m_checksum.clear();
    m_expecting = Expecting::Payload;
  }
  else if (byte != '+')
  {
    LOG_WARNING(GDB_STUB, "gdb: read invalid byte {:02x}", u8(byte));
  }
  return Event::None;
}

PacketReader::Event PacketReader::FeedPayload(char byte)
{
  if (byte == '#')
  {
    m_expecting = Expecting::Checksum;
    return Event::None;
  }

  m_payload += byte;
  // The byte that fills the buffer to the limit already fails, so a good payload has at most 9,999
  // bytes.
  if (m_payload.size() < MAX_PACKET_LENGTH)
    return Event::None;
  LOG_ERROR(GDB_STUB, "gdb: cmd_bfr overflow");
  m_expecting = Expecting::Start;
  return Event::DamagedPacket;
}

PacketReader::Event PacketReader::FeedChecksum(char byte)
{
  m_checksum += byte;
  if (m_checksum.size() < 2)
    return Event::None;

  m_expecting = Expecting::Start;
  const u8 calculated = Checksum(m_payload);
  const u8 read = u8(ParseHex(m_checksum));
  if (calculated == read)
    return Event::Packet;
  LOG_ERROR(GDB_STUB,
            "gdb: invalid checksum: calculated {:02x} and read {:02x} for ${}# (length: {})",
            calculated, read, m_payload, m_payload.size());
  return Event::DamagedPacket;
}
}  // namespace GDBStub
