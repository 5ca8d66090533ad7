// Dumps one input of the mixer as 16-bit stereo WAV. A file has one rate and a limited size, so the
// dump goes on in a numbered file when the rate changes or the file is full.

#pragma once

#include <array>
#include <span>
#include <string>

#include "AudioCommon/GuestFrame.h"
#include "Common/IOFile.h"

class WaveFileWriter
{
public:
  static constexpr size_t MAX_BLOCK_FRAMES = 16384;
  // With this much sound, the header's 32 bits can just tell the size of the file.
  static constexpr u32 MAX_AUDIO_SIZE = 0xFFFF'FFFF - 36;

  explicit WaveFileWriter(u32 max_audio_size = MAX_AUDIO_SIZE) : m_max_audio_size(max_audio_size) {}
  ~WaveFileWriter() { Stop(); }

  bool Start(const std::string& filename, u32 divisor);
  void Stop();
  void AddStereoSamplesBE(std::span<const GuestFrame> frames, u32 divisor, s32 left_volume,
                          s32 right_volume);

private:
  bool StartNextFile(u32 divisor);

  File::IOFile m_file;
  std::string m_base_name;
  u32 m_file_index = 0;
  u32 m_audio_size = 0;
  const u32 m_max_audio_size;
  u32 m_divisor = 0;
  std::array<s16, 2 * MAX_BLOCK_FRAMES> m_conversion_buffer;
};
