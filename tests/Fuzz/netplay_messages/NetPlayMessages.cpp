// One netplay message as a peer may send it: read with the readers of its identifier, as the
// client and the host read it, until the message ends or a read fails.

#include "Core/NetPlay/NetPlayCommon.h"
#include "Core/NetPlay/NetPlayProto.h"
#include "Fuzz/Support/FuzzInput.h"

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

// The fields of the save messages as the client reads them, each packed stream into memory, and a
// packed folder into a folder of the program's own.
void ReadSaveMessage(sf::Packet& packet)
{
  u8 step = 0;
  packet >> step;
  switch (NetPlay::SaveSyncStep{step})
  {
  case NetPlay::SaveSyncStep::RawMemcard:
  {
    bool slot_a = false;
    std::string region;
    u32 size_code = 0;
    packet >> slot_a >> region >> size_code;
    NetPlay::UnpackToBuffer(packet);
    break;
  }
  case NetPlay::SaveSyncStep::GCIFolder:
  {
    bool slot_a = false;
    u8 count = 0;
    packet >> slot_a >> count;
    for (u8 i = 0; i < count && packet; ++i)
    {
      std::string name;
      packet >> name;
      if (!NetPlay::IsSafeEntryName(name) || !NetPlay::UnpackToBuffer(packet))
        break;
    }
    break;
  }
  case NetPlay::SaveSyncStep::WiiSaves:
  {
    bool has_mii = false;
    packet >> has_mii;
    if (has_mii && !NetPlay::UnpackToBuffer(packet))
      break;
    // The saves' records have readers of their own in the client; without saves, the redirected
    // folder follows.
    u32 saves = 0;
    packet >> saves;
    if (packet && saves == 0)
      NetPlay::UnpackToFolder(packet, Fuzz::EmptyFolder() + "redirect");
    break;
  }
  default:
    NetPlay::UnpackToBuffer(packet);
    break;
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
  case MessageID::SyncSaveData:
    ReadSaveMessage(packet);
    break;
  case MessageID::ChunkedDataStart:
  {
    u32 transfer = 0;
    std::string title;
    sf::Uint64 size = 0;
    packet >> transfer >> title >> size;
    break;
  }
  case MessageID::ComputeGameDigest:
  {
    NetPlay::SyncIdentifier identifier;
    NetPlay::ReadSyncIdentifier(packet, identifier);
    break;
  }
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
  Fuzz::IgnoreAlerts();
  sf::Packet packet;
  packet.append(data, size);
  ReadMessage(packet);
  return 0;
}
