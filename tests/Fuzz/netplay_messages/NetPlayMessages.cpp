// One netplay message as a peer may send it: read with the readers of its identifier, as the
// client and the host read it, until the message ends or a read fails.

#include "Core/NetPlay/NetPlayProto.h"

namespace
{
using NetPlay::MessageID;

void ReadPadEntries(sf::Packet& packet)
{
  while (!packet.endOfPacket() && packet)
  {
    u8 pad = 0;
    packet >> pad;
    GCPadStatus status;
    NetPlay::ReadPadStatus(packet, status, pad % 2 == 1);
  }
}

void ReadMessage(sf::Packet& packet)
{
  u8 id = 0;
  packet >> id;
  switch (MessageID{id})
  {
  case MessageID::StartGame:
  {
    NetPlay::StartMessage start;
    NetPlay::ReadStartMessage(packet, start);
    break;
  }
  case MessageID::ChangeGame:
  {
    NetPlay::SyncIdentifier identifier;
    std::string name;
    NetPlay::ReadSyncIdentifier(packet, identifier);
    packet >> name;
    break;
  }
  case MessageID::GBAConfig:
    for (int pad = 0; pad < 4; ++pad)
    {
      NetPlay::GBASlotConfig config;
      NetPlay::ReadGBASlotConfig(packet, config);
    }
    break;
  case MessageID::PadMapping:
  case MessageID::WiimoteMapping:
  {
    NetPlay::PadMapping mapping;
    NetPlay::ReadPadMapping(packet, mapping);
    break;
  }
  case MessageID::PadData:
  case MessageID::PadHostData:
    ReadPadEntries(packet);
    break;
  default:
  {
    // The hello and the lobby's messages: texts and numbers.
    std::string text;
    u32 number = 0;
    while (!packet.endOfPacket() && packet)
      packet >> text >> number;
    break;
  }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  sf::Packet packet;
  packet.append(data, size);
  ReadMessage(packet);
  return 0;
}
