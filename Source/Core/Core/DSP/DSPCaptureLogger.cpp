/*
 * Packs each register access and DMA transfer into one packet and appends it to a pcap file. The
 * first byte gives the packet's kind, and the other fields follow at fixed offsets without
 * padding.
 */
#include "Core/DSP/DSPCaptureLogger.h"

#include <array>
#include <cstring>
#include <vector>

#include "Common/PcapWriter.h"

namespace DSP
{
namespace
{
enum PacketType : u8
{
  PACKET_REGISTER = 0,
  PACKET_DMA = 1,
};
// Kind 1, control 2, guest address 4, DSP address 2 and length 2 bytes make 11.
constexpr size_t DMA_HEADER_SIZE = 11;

// Both hosts are little-endian, as the records are.
template <typename T>
void Put(u8* destination, T value)
{
  std::memcpy(destination, &value, sizeof(T));
}
}  // namespace

PCAPDSPCaptureLogger::PCAPDSPCaptureLogger(const std::string& path)
    : m_writer(std::make_unique<PcapWriter>(File::IOFile(path, "wb")))
{
  m_writer->WriteHeader(PcapWriter::LinkType::User);
}

// Defined here because unique_ptr needs the complete PcapWriter to delete it.
PCAPDSPCaptureLogger::~PCAPDSPCaptureLogger() = default;

void PCAPDSPCaptureLogger::LogRegister(bool read, u16 address, u16 value)
{
  std::array<u8, 6> packet{PACKET_REGISTER, u8(read)};
  Put<u16>(&packet[2], address);
  Put<u16>(&packet[4], value);
  m_writer->AddPacket(packet);
}

void PCAPDSPCaptureLogger::LogDma(u16 control, u32 guest_address, u16 dsp_address, u16 length,
                                  const u8* data)
{
  std::vector<u8> packet(DMA_HEADER_SIZE + length);
  packet[0] = PACKET_DMA;
  Put<u16>(&packet[1], control);
  Put<u32>(&packet[3], guest_address);
  Put<u16>(&packet[7], dsp_address);
  Put<u16>(&packet[9], length);
  // An empty transfer gives an 11-byte packet, in which index 11 would be out of range.
  if (length != 0)
    std::memcpy(&packet[DMA_HEADER_SIZE], data, length);
  m_writer->AddPacket(packet);
}
}  // namespace DSP
