#include "Common/PcapWriter.h"

#include <chrono>

namespace
{
struct FileHeader
{
  u32 magic = 0xA1B2C3D4;
  u16 major_version = 2;
  u16 minor_version = 4;
  s32 time_zone_correction = 0;
  u32 time_stamp_accuracy = 0;
  u32 snapshot_length = 0xFFFF;
  PcapWriter::LinkType link_type;
};
static_assert(sizeof(FileHeader) == 24);

struct RecordHeader
{
  u32 seconds;
  u32 microseconds;
  u32 captured_length;
  u32 original_length;
};
static_assert(sizeof(RecordHeader) == 16);
}  // namespace

void PcapWriter::WriteHeader(LinkType link_type)
{
  const FileHeader header{.link_type = link_type};
  m_file.WriteArray(&header, 1);
}

void PcapWriter::AddPacket(std::span<const u8> packet)
{
  using namespace std::chrono;
  const auto now = duration_cast<microseconds>(system_clock::now().time_since_epoch());
  const RecordHeader header{u32(now / 1s), u32((now % 1s).count()), u32(packet.size()),
                            u32(packet.size())};
  m_file.WriteArray(&header, 1);
  m_file.WriteBytes(packet.data(), packet.size());
}
