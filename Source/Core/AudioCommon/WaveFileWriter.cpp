/*
 * Writes guest frames to a WAV file behind a provisional header, which Stop replaces once the real
 * sizes are known. AddStereoSamplesBE moves on to a numbered file through StartNextFile when the
 * divisor changes or a block would not fit. The base name and the file index outlive each file,
 * while the size and the divisor belong to the current one.
 */
#include "AudioCommon/WaveFileWriter.h"

#include <algorithm>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"

namespace
{
constexpr u32 FRAME_SIZE = 2 * sizeof(s16);

// The sizes start out large, so that a dump which is never finished can be played all the same.
struct WaveHeader
{
  char riff_tag[4] = {'R', 'I', 'F', 'F'};
  u32 riff_size = 100'000'000;
  char wave_tag[4] = {'W', 'A', 'V', 'E'};
  char format_tag[4] = {'f', 'm', 't', ' '};
  u32 format_size = 16;
  u16 encoding = 1;
  u16 channels = 2;
  u32 sample_rate;
  // Can use sample_rate because members are initialised in order of declaration: 48000 gives
  // 192000 bytes a second.
  u32 byte_rate = sample_rate * FRAME_SIZE;
  u16 block_align = FRAME_SIZE;
  u16 bits_per_sample = 16;
  char data_tag[4] = {'d', 'a', 't', 'a'};
  u32 audio_size = 99'999'968;
};
static_assert(sizeof(WaveHeader) == 44);

bool MakeRoomFor(const std::string& filename)
{
  if (!File::Exists(filename))
    return true;
  // In silent mode the existing file is deleted without a question. A refusal makes Start fail
  // before anything is opened.
  if (!Config::DSP::DumpAudioSilent.Get() &&
      !ASK_YES_NO("Delete the existing file '{0}'?", filename))
  {
    return false;
  }
  File::Delete(filename);
  return true;
}
}  // namespace

bool WaveFileWriter::Start(const std::string& filename, u32 divisor)
{
  if (m_file.IsOpen())
  {
    ALERT_WARNING("The file {0} was already open, the file header will not be written.", filename);
    return false;
  }
  if (!MakeRoomFor(filename))
    return false;
  if (!m_file.Open(filename, "wb"))
  {
    ALERT_WARNING("The file {0} could not be opened for writing. Please check if it's already "
                  "opened by another program.",
                  filename);
    return false;
  }

  m_audio_size = 0;
  m_divisor = divisor;
  // Kept from the first file, so that dump.wav is followed by dump1.wav and dump2.wav. Taking it
  // anew from dump1.wav would make the next name dump12.wav.
  if (m_base_name.empty())
    SplitPath(filename, nullptr, &m_base_name, nullptr);

  const WaveHeader header{.sample_rate = SAMPLE_RATE_DIVIDEND / divisor};
  m_file.WriteArray(&header, 1);
  if (m_file.Tell() != sizeof(header))
    ALERT_WARNING("Wrong offset: {}", m_file.Tell());
  return true;
}

// Writes are buffered, so only the file itself knows how much of the sound has arrived.
void WaveFileWriter::Stop()
{
  if (!m_file.IsOpen())
    return;

  m_file.Flush();
  m_file.ClearError();
  // The lower bound keeps the subtraction from wrapping when not even the header has arrived.
  const u64 arrived = std::max<u64>(m_file.GetSize(), sizeof(WaveHeader)) - sizeof(WaveHeader);
  WaveHeader header{.sample_rate = SAMPLE_RATE_DIVIDEND / m_divisor};
  // Counts whole frames that were both submitted and stored: 1003 bytes arrived become 1000.
  header.audio_size = u32(std::min<u64>(m_audio_size, arrived - arrived % FRAME_SIZE));
  // The RIFF size leaves out the first 8 of the header's 44 bytes, so 1000 bytes of sound give
  // 1036.
  header.riff_size = header.audio_size + sizeof(header) - offsetof(WaveHeader, wave_tag);

  m_file.Seek(0);
  m_file.WriteArray(&header, 1);
  m_file.Close();
}

bool WaveFileWriter::StartNextFile(u32 divisor)
{
  // Has to come first: Start refuses while a file is open, and the old header still needs the old
  // divisor.
  Stop();
  return Start(fmt::format("{}{}{}.wav", File::GetUserPath(UserPathIndex::DumpAudioDir),
                           m_base_name, ++m_file_index),
               divisor);
}

void WaveFileWriter::AddStereoSamplesBE(std::span<const GuestFrame> frames, u32 divisor,
                                        s32 left_volume, s32 right_volume)
{
  if (!m_file)
  {
    LOG_ERROR(Audio, "WaveFileWriter - file not open.");
    return;
  }
  // A block that is too long for the conversion buffer is dropped whole.
  if (frames.size() > MAX_BLOCK_FRAMES)
  {
    LOG_ERROR(Audio, "WaveFileWriter - buffer too small (count = {}).", frames.size());
    return;
  }

  const u32 size = u32(frames.size() * FRAME_SIZE);
  // Added in 64 bits, as the sum could wrap in 32. A block is not split: with a limit of 1000
  // bytes and 900 written, 50 frames (200 bytes) all go to the next file.
  const bool fits = u64{m_audio_size} + size <= m_max_audio_size;
  if ((divisor != m_divisor || !fits) && !StartNextFile(divisor))
    return;

  for (size_t i = 0; i < frames.size(); ++i)
  {
    m_conversion_buffer[2 * i] = s16(frames[i].left * left_volume / UNITY_INPUT_VOLUME);
    m_conversion_buffer[2 * i + 1] = s16(frames[i].right * right_volume / UNITY_INPUT_VOLUME);
  }
  m_file.WriteBytes(m_conversion_buffer.data(), size);
  m_audio_size += size;
}
