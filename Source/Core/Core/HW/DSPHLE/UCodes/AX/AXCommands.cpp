// AX's command lists, and the arithmetic on the mixing buffers. Sums wrap in 32 bits; only the
// final output is clamped.

#include "Common/Assert.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/HW/DSPHLE/UCodes/AX/AX.h"

namespace DSP::HLE
{
namespace
{
// Commands are walked as a word stream: each opcode is followed by the number of parameter words
// that PARAMETER_WORDS gives it. HandleCommandList keeps the state of the walk, which is the voice
// list's address and the count of continuations, and hands the mixing commands to
// RunMixingCommand. Those work on m_channels, the buffers that voices are also rendered into, so
// the order of commands in the list decides what each one hears. Upload and Fetch move whole
// channels to and from main memory, and Add does the summing with a 1.15 volume.
enum class Command : u16
{
  InitBuffers,
  AddBuffersWithVolume,
  SetVoiceList,
  RenderVoices,
  MixAuxA,
  MixAuxB,
  UploadMain,
  SetMainMono,
  ReportUnimplemented,
  AddToMain,
  // Opcodes 0x0A to 0x0C have no name here. They take no parameters, and RunMixingCommand passes
  // over them.
  ContinueList = 0x0D,
  OutputMain,
  EndList,
  MixAuxBStereo,
  SetMainInverted,
  Compressor,
  SendAuxAndMix,
};

// By opcode.
constexpr std::array<u8, 0x14> PARAMETER_WORDS = {2, 5, 2, 0, 4, 4, 2, 2, 10, 2,
                                                  0, 0, 0, 3, 4, 0, 4, 2, 4,  12};

// A list may continue into itself, so without a bound the walk might never return.
constexpr u32 MAX_CONTINUATIONS = 1024;

// The compressor's table has a row of gains for each frame of its attack, and then its release.
constexpr u32 COMPRESSOR_ATTACK_ROWS = 11;
}  // namespace

void AXUCode::HandleCommandList()
{
  u32 voice_list = 0;
  u32 continuations = 0;
  while (const std::optional<AXParameters> head = TakeWords(1))
  {
    const u16 opcode = (*head)[0];
    // The length of an unknown command is unknown too, so the next opcode cannot be found and the
    // rest of the list is dropped.
    if (opcode >= PARAMETER_WORDS.size())
    {
      LOG_ERROR(DSPHLE, "Unknown command in AX command list: {:04x}", opcode);
      return;
    }
    // Taking all the words before the dispatch lets the handlers index their parameters without
    // checks. A command cut off by the end of the buffer is not run at all.
    const std::optional<AXParameters> parameters = TakeWords(PARAMETER_WORDS[opcode]);
    if (!parameters)
      return;

    switch (Command(opcode))
    {
    case Command::EndList:
      return;
    case Command::ContinueList:
      // The count covers the whole walk: 1024 continuations are followed, and the 1025th ends it.
      if (++continuations > MAX_CONTINUATIONS)
      {
        LOG_ERROR(DSPHLE, "AX command list is continued without end");
        return;
      }
      CopyCommandList(parameters->Address(0), (*parameters)[2]);
      break;
    case Command::SetVoiceList:
      voice_list = parameters->Address(0);
      break;
    case Command::RenderVoices:
      RenderVoiceList(voice_list);
      break;
    case Command::Compressor:
      ASSERT(m_crc != 0x4e8a8b21);
      Compress((*parameters)[0], (*parameters)[1], parameters->Address(2));
      break;
    default:
      RunMixingCommand(opcode, *parameters);
    }
  }
}

// An address takes two words, so a second address starts at index 2. The caller has already taken
// the parameters, so an opcode that is ignored here does not disturb the walk.
void AXUCode::RunMixingCommand(u16 opcode, AXParameters parameters)
{
  switch (Command(opcode))
  {
  case Command::InitBuffers:
    return InitBuffers(parameters.Address(0));
  case Command::AddBuffersWithVolume:
    return AddBuffersWithVolume(parameters);
  case Command::MixAuxA:
    return MixAux(AUX_A_LEFT, parameters.Address(0), parameters.Address(2));
  case Command::MixAuxB:
    return MixAux(AUX_B_LEFT, parameters.Address(0), parameters.Address(2));
  case Command::UploadMain:
    return Upload(parameters.Address(0), MAIN_LEFT, AX_BUS_CHANNELS);
  case Command::SetMainMono:
    return SetMain(parameters.Address(0), false);
  case Command::SetMainInverted:
    return SetMain(parameters.Address(0), true);
  case Command::ReportUnimplemented:
    return CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesUnimplementedAXCommand);
  case Command::AddToMain:
    return AddToMain(parameters.Address(0));
  // Surround goes out as raw 32-bit samples, while left and right are clamped to 16 bits and
  // interleaved.
  case Command::OutputMain:
    Upload(parameters.Address(0), MAIN_SURROUND);
    return OutputStereo(parameters.Address(2));
  case Command::MixAuxBStereo:
    return MixAuxBStereo(parameters.Address(0), parameters.Address(2));
  case Command::SendAuxAndMix:
    return SendAuxAndMix(parameters);
  default:
    return;
  }
}

// A buffer starts as a slope, by which the game fades out the voices that it has cut off.
void AXUCode::InitBuffers(u32 table_address)
{
  constexpr size_t ROW_WORDS = 3;
  std::array<u16, (FIRST_REMOTE + AX_REMOTE_CHANNELS) * ROW_WORDS> table{};
  CopyFromEmuByteSwapped(m_memory, std::span(table).first(m_channels.size() * ROW_WORDS),
                         table_address);

  for (size_t channel = 0; channel < m_channels.size(); ++channel)
  {
    const AXParameters row{std::span(table).subspan(channel * ROW_WORDS)};
    u32 value = JoinHalves(row[0], row[1]);
    // A buffer that starts at zero stays silent whatever its delta. Otherwise a start of 100 with
    // a delta of 0xFFFF, which is -1, gives 100, 99, 98 and so on; the slope does not stop at
    // zero.
    const s16 delta = value == 0 ? 0 : row[2];
    for (s32& sample : m_channels[channel])
      sample = s32(std::exchange(value, value + delta));
  }
}

// All three buses get the same samples.
void AXUCode::AddBuffersWithVolume(AXParameters parameters)
{
  constexpr size_t FIRST_VOLUME = 2;
  const Download samples = Fetch(parameters.Address(0), AX_BUS_CHANNELS);
  // Word 2 holds the volume of main, 3 that of aux A and 4 that of aux B. Channel 7, the right of
  // aux B, thus takes samples[1] and word 4.
  for (u32 channel = 0; channel < m_buffers.size(); ++channel)
  {
    Add(channel, samples[channel % AX_BUS_CHANNELS],
        parameters[FIRST_VOLUME + channel / AX_BUS_CHANNELS]);
  }
}

void AXUCode::AddToMain(u32 address)
{
  const Download samples = Fetch(address, AX_BUS_CHANNELS);
  for (const AXChannel channel : {MAIN_LEFT, MAIN_RIGHT, MAIN_SURROUND})
    Add(channel, samples[channel]);
}

// A write address of zero skips the sending, but the return is mixed regardless. It goes to main,
// whichever bus was sent.
void AXUCode::MixAux(AXChannel bus, u32 write_address, u32 read_address)
{
  if (write_address != 0)
    Upload(write_address, bus, AX_BUS_CHANNELS);
  AddToMain(read_address);
}

// The returned pair replaces aux B's left and right as well as joining main, so the upload has to
// come first.
void AXUCode::MixAuxBStereo(u32 upload_address, u32 download_address)
{
  Upload(upload_address, AUX_B_LEFT, 2);
  const Download samples = Fetch(download_address, 2);
  for (const u32 side : {0, 1})
  {
    std::ranges::copy(samples[side], m_channels[AUX_B_LEFT + side].begin());
    Add(MAIN_LEFT + side, samples[side]);
  }
}

// Only the surround of aux B is sent; its left and right take in samples instead, as main's do.
void AXUCode::SendAuxAndMix(AXParameters parameters)
{
  Upload(parameters.Address(0), AUX_A_LEFT, AX_BUS_CHANNELS);
  Upload(parameters.Address(2), AUX_B_SURROUND);
  Add(MAIN_LEFT, Fetch(parameters.Address(4))[0]);
  Add(MAIN_RIGHT, Fetch(parameters.Address(6))[0]);
  Add(AUX_B_LEFT, Fetch(parameters.Address(8))[0]);
  Add(AUX_B_RIGHT, Fetch(parameters.Address(10))[0]);
}

// One mono channel feeds both sides, and surround is left silent.
void AXUCode::SetMain(u32 address, bool invert_left)
{
  const Download samples = Fetch(address);
  for (const AXChannel channel : {MAIN_LEFT, MAIN_RIGHT, MAIN_SURROUND})
    std::ranges::fill(m_channels[channel], 0);
  Add(MAIN_LEFT, samples[0], invert_left ? -AX_UNITY_VOLUME : AX_UNITY_VOLUME);
  Add(MAIN_RIGHT, samples[0]);
}

void AXUCode::Compress(u16 threshold, u16 release_frames, u32 table_address)
{
  // Widened first, because the absolute value of the lowest s32 does not fit 32 bits.
  const auto is_loud = [threshold](s32 sample) { return std::abs(s64{sample}) > threshold; };
  const std::span<s32> left = m_channels[MAIN_LEFT];
  const std::span<s32> right = m_channels[MAIN_RIGHT];

  // A loud frame uses the row at the current position and resets the position to release_frames; a
  // quiet one counts down through the release rows. With release_frames at 3, a first loud frame
  // takes row 0, a second row 3, and the quiet ones after it rows 13, 12 and 11. After that the
  // samples are left alone.
  u32 row;
  if (std::ranges::any_of(left, is_loud) || std::ranges::any_of(right, is_loud))
    row = std::exchange(m_compressor_position, release_frames);
  else if (m_compressor_position != 0)
    row = COMPRESSOR_ATTACK_ROWS + --m_compressor_position;
  else
    return;

  std::array<u16, MAX_FRAME_SAMPLES> storage{};
  const std::span gains = std::span(storage).first(left.size());
  // A row has one gain for each sample of the frame, so its size follows the frame's length.
  CopyFromEmuByteSwapped(m_memory, gains, u32(table_address + row * gains.size_bytes()));
  for (size_t i = 0; i < gains.size(); ++i)
  {
    left[i] = s32((s64{left[i]} * gains[i]) >> AX_VOLUME_SHIFT);
    right[i] = s32((s64{right[i]} * gains[i]) >> AX_VOLUME_SHIFT);
  }
}

// Channels are laid end to end in memory, as Fetch expects them.
void AXUCode::Upload(u32 address, u32 first_channel, u32 count)
{
  for (const std::span<s32> channel : std::span(m_channels).subspan(first_channel, count))
  {
    CopyToEmuByteSwapped(m_memory, address, channel);
    address += u32(channel.size_bytes());
  }
}

// A Download has room for AX_BUS_CHANNELS channels, so count must not exceed that.
AXUCode::Download AXUCode::Fetch(u32 address, u32 count) const
{
  Download download{m_channels[MAIN_LEFT].size()};
  CopyFromEmuByteSwapped(m_memory, std::span(download.samples).first(count * download.length),
                         address);
  return download;
}

// Samples must be at least as long as the channel. The shift rounds down: at volume 0x4000, 100
// adds 50, but -1 still adds -1.
void AXUCode::Add(u32 channel, std::span<const s32> samples, s32 volume)
{
  const std::span<s32> buffer = m_channels[channel];
  for (size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = s32(buffer[i] + ((s64{samples[i]} * volume) >> AX_VOLUME_SHIFT));
}

// At minus unity the shift loses nothing, so this exactly undoes an Add at unity volume.
void AXUCode::Subtract(u32 channel, std::span<const s32> samples)
{
  Add(channel, samples, -AX_UNITY_VOLUME);
}

// The audio DMA wants the right sample first.
void AXUCode::OutputStereo(u32 address)
{
  const size_t frames = m_channels[MAIN_LEFT].size();
  // Sized for the longest frame; only the part that is filled gets copied out.
  std::array<Common::BigEndian<s16>, 2 * MAX_FRAME_SAMPLES> output;
  for (size_t i = 0; i < frames; ++i)
  {
    output[2 * i] = ClampToSample(m_channels[MAIN_RIGHT][i]);
    output[2 * i + 1] = ClampToSample(m_channels[MAIN_LEFT][i]);
  }
  m_memory.CopyToEmu(address, output.data(), 2 * frames * sizeof(s16));
}
}  // namespace DSP::HLE
