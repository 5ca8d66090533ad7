// Logs which file of the disc a game is reading, each time it moves on to another.

#pragma once

#include <string_view>

#include "Common/CommonTypes.h"

namespace DiscIO
{
struct Partition;
class Volume;
}  // namespace DiscIO

namespace FileMonitor
{
bool IsAudioFileName(std::string_view path);

class DiscReadLogger
{
public:
  void Log(const DiscIO::Volume& volume, const DiscIO::Partition& partition, u64 offset);

private:
  // No partition has this offset.
  u64 m_previous_partition = ~u64{0};
  u64 m_previous_file_offset = 0;
};
}  // namespace FileMonitor
