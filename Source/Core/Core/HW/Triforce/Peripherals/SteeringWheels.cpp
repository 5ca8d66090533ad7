/*
 * Answers the fixed-size command packets of two kinds of wheel. Each Update walks the whole
 * packets among the received bytes and queues its answers. It consumes them only at the end, since
 * the span it reads points into that buffer. An incomplete packet stays for the next call.
 */
#include "Core/HW/Triforce/Peripherals/SteeringWheels.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"

namespace FZeroAX
{
namespace
{
constexpr size_t PACKET_SIZE = 4;
constexpr u8 CHECK_SEED = 0x80;

enum Command : u8
{
  SET_POSITION = 0x84,
  SET_MODE_2 = 0x87,
  FEED_POSITION_BACK = 0xFF,
};
}  // namespace

void SteeringWheel::Update()
{
  const std::span<const u8> received = GetReceived();
  size_t at = 0;
  while (received.size() - at >= PACKET_SIZE)
  {
    const std::span<const u8> packet = received.subspan(at, PACKET_SIZE);
    // The last byte is the XOR of the seed and the other three, so 87 00 00 needs 07. On a
    // mismatch the window slides by one byte, to find the packet boundary again after a stray or
    // lost byte.
    if (packet[3] != (CHECK_SEED ^ packet[0] ^ packet[1] ^ packet[2]))
    {
      LOG_WARNING(SI_AMBB, "SteeringWheel: Bad checksum!");
      ++at;
      continue;
    }
    switch (packet[0])
    {
    // The subtraction wraps in 8 bits: 00 00 gives 0x80, 01 00 gives 0 and 01 7F gives 0x81.
    case SET_POSITION:
      // Only the low bit of the second byte counts, as the top bit of the position.
      m_position = u8(0x80 - (((packet[1] & 1) << 7) | packet[2]));
      break;
    case SET_MODE_2:
      m_mode = 2;
      break;
    case FEED_POSITION_BACK:
      m_mode = MODE_POSITION_FEEDBACK;
      break;
    default:
      break;
    }
    // Unknown commands with a good checksum get this answer too.
    SendData(std::array<u8, PACKET_SIZE>{});
    at += PACKET_SIZE;
  }
  ConsumeReceived(at);
}

void SteeringWheel::DoState(PointerWrap& p)
{
  SerialPeripheral::DoState(p);
  p.Do(m_mode, m_position);
}
}  // namespace FZeroAX

namespace MarioKartGP
{
namespace
{
constexpr size_t PACKET_SIZE = 10;
constexpr std::array<u8, 4> POLL = {0xFF, 0xFF, 0xFF, 0x01};
}  // namespace

void SteeringWheel::Update()
{
  const std::span<const u8> received = GetReceived();
  size_t at = 0;
  for (; received.size() - at >= PACKET_SIZE; at += PACKET_SIZE)
  {
    const std::span<const u8> packet = received.subspan(at, PACKET_SIZE);
    if (!std::equal(POLL.begin(), POLL.end(), packet.begin()))
    {
      LOG_WARNING(SI_AMBB, "SteeringWheel: Unknown command: {:08x}",
                  Common::ReadBigEndian<u32>(packet.data()));
      continue;
    }
    constexpr std::string_view ANSWERS[] = {"E00", "C06", "C01"};
    const std::string_view answer = ANSWERS[std::min<u8>(m_state, 2)];
    SendData({reinterpret_cast<const u8*>(answer.data()), answer.size()});
    // The answers run E00, C06, C01, C06, C01 and so on; E00 returns only with state 0.
    m_state = m_state == 1 ? 2 : 1;
  }
  ConsumeReceived(at);
}

void SteeringWheel::DoState(PointerWrap& p)
{
  SerialPeripheral::DoState(p);
  p.Do(m_state);
}
}  // namespace MarioKartGP
