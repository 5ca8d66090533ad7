// The framing of the GDB remote protocol: "$", the payload, "#" and two digits of checksum.

#pragma once

#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace GDBStub
{
constexpr size_t MAX_PACKET_LENGTH = 10'000;
constexpr size_t MAX_REPLY_LENGTH = MAX_PACKET_LENGTH - std::string_view("$#00").size();

// A character that is no digit is logged and counts as 0. Digits beyond 64 bits shift out.
u64 ParseHex(std::string_view digits);

std::string FramePacket(std::string_view payload);

// Takes the stream byte by byte, so that half a packet holds nobody up.
class PacketReader
{
public:
  enum class Event
  {
    None,
    Interrupt,
    Packet,
    // Too long, or with the wrong checksum.
    DamagedPacket,
  };

  Event Feed(char byte);
  // After Event::Packet, until the next byte.
  std::string_view GetPacket() const { return m_payload; }

private:
  enum class Expecting
  {
    Start,
    Payload,
    Checksum,
  };

  Event FeedStart(char byte);
  Event FeedPayload(char byte);
  Event FeedChecksum(char byte);

  Expecting m_expecting = Expecting::Start;
  std::string m_payload;
  std::string m_checksum;
};
}  // namespace GDBStub
