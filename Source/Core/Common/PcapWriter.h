// Writes captured packets in the classic pcap format, which network analysers open.

#pragma once

#include <span>
#include <utility>

#include "Common/IOFile.h"

class PcapWriter
{
public:
  enum class LinkType : u32
  {
    Ethernet = 1,
    User = 147,
    // Each packet: its direction (4 bytes, big-endian: 0 to the controller, 1 from it), then the
    // UART packet type and the packet.
    BluetoothHCIWithDirection = 201,
  };

  explicit PcapWriter(File::IOFile file) : m_file(std::move(file)) {}

  // The header comes once, before the first packet.
  void WriteHeader(LinkType link_type);
  void AddPacket(std::span<const u8> packet);

  bool IsGood() const { return m_file.IsGood(); }

private:
  File::IOFile m_file;
};
