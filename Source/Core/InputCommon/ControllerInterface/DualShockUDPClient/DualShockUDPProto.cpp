/*
 * Builds the client's two requests and decides whether a received datagram is a usable reply. Both
 * builders start from a zeroed message with the common header, add their own fields and seal it
 * last, since the CRC covers the whole message. Checking a reply does the same sum on a copy with
 * the CRC field cleared.
 */
#include "InputCommon/ControllerInterface/DualShockUDPClient/DualShockUDPProto.h"

#include "Common/Hash.h"
#include "Common/Logging/Log.h"

namespace ciface::DualShockUDPClient::Proto
{
namespace
{
// The length field leaves out the 16 header bytes but counts the type: 28 - 16 = 12.
constexpr std::size_t REQUEST_PAYLOAD = REQUEST_SIZE - Header::SIZE;
constexpr std::size_t PORT_COUNT = 20;
constexpr std::size_t PORT_NUMBERS = 24;
constexpr std::size_t REGISTRATION = 20;
constexpr std::size_t REGISTRATION_SLOT = 21;
constexpr u8 REGISTER_BY_SLOT = 1;

Request MakeRequest(u32 client_id, u32 type)
{
  Request request;
  request.Set<u32>(Header::SIGNATURE, CLIENT_SIGNATURE);
  request.Set<u16>(Header::VERSION, PROTOCOL_VERSION);
  request.Set<u16>(Header::LENGTH, u16(REQUEST_PAYLOAD));
  request.Set<u32>(Header::SENDER, client_id);
  request.Set<u32>(Header::TYPE, type);
  return request;
}

void Seal(Request& request)
{
  request.Set<u32>(Header::CRC, 0);
  request.Set<u32>(Header::CRC, ComputeCRC32(request.bytes));
}
}  // namespace

Request MakePortInfoRequest(u32 client_id)
{
  Request request = MakeRequest(client_id, PORT_INFORMATION);
  request.Set<s32>(PORT_COUNT, SLOT_COUNT);
  for (u8 slot = 0; slot < SLOT_COUNT; ++slot)
    request.bytes[PORT_NUMBERS + slot] = slot;
  Seal(request);
  return request;
}

Request MakePadDataRequest(u32 client_id, u8 slot)
{
  // Bytes 22 to 27 stay zero, since the pad is chosen by slot number.
  Request request = MakeRequest(client_id, PAD_DATA);
  request.bytes[REGISTRATION] = REGISTER_BY_SLOT;
  request.bytes[REGISTRATION_SLOT] = slot;
  Seal(request);
  return request;
}

// The size must not exceed the buffer's 100 bytes, or first(size) would be out of range.
bool IsAcceptable(std::span<const u8, MAX_MESSAGE_SIZE> buffer, u32 type, std::size_t size)
{
  Message<MAX_MESSAGE_SIZE> message;
  std::copy(buffer.begin(), buffer.end(), message.bytes.begin());
  const u32 received_crc = message.Get<u32>(Header::CRC);
  message.Set<u32>(Header::CRC, 0);
  const u32 computed_crc = ComputeCRC32(std::span(message.bytes).first(size));
  if (received_crc != computed_crc)
  {
    LOG_NOTICE(CI,
               "DualShockUDPClient Received message with bad CRC in header: got {:08x}, expected "
               "{:08x}",
               received_crc, computed_crc);
    return false;
  }
  // An older version passes, a newer one does not. The stated length must have arrived in full: 84
  // + 16 needs all 100 bytes.
  return message.Get<u16>(Header::VERSION) <= PROTOCOL_VERSION &&
         message.Get<u32>(Header::SIGNATURE) == SERVER_SIGNATURE &&
         message.Get<u32>(Header::TYPE) == type &&
         message.Get<u16>(Header::LENGTH) + Header::SIZE <= size;
}
}  // namespace ciface::DualShockUDPClient::Proto
