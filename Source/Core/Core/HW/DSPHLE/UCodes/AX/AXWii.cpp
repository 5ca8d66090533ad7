// The Wii's versions and command lists.

#include "Core/HW/DSPHLE/UCodes/AX/AXWii.h"

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"

namespace DSP::HLE
{
namespace
{
enum class Action
{
  InitBuffers,
  AddToMainLR,
  AddToMainLRNegated,
  AddLeftSubtractRight,
  SetVoiceList,
  RenderVoices,
  RenderVoicesAt,
  MixAux,
  UploadAuxAndMix,
  Compressor,
  OutputMain,
  OutputMainAndAuxC,
  OutputRemotes,
  EndList,
};

enum Aux : u32
{
  AUX_A,
  AUX_B,
  AUX_C,
};

// Relies on the channels of the three aux buses following one another: aux C begins two buses
// after AUX_A_LEFT.
constexpr u32 FirstChannelOf(u32 aux)
{
  return AUX_A_LEFT + aux * AX_BUS_CHANNELS;
}
}  // namespace

struct AXWiiUCode::Command
{
  bool IsOutput() const
  {
    return action == Action::OutputMain || action == Action::OutputMainAndAuxC;
  }

  Action action;
  // For the output commands, without the volume that some versions put first.
  u32 parameter_words;
  Aux aux = AUX_A;
};

namespace
{
// Guest word 53 lands on host word 58, so host words 53 to 57, the update schedule, stay zero. The
// block is 53 + 97 = 150 words in the guest, or 300 bytes.
constexpr WordRun LAYOUT[] = {{0, 0, 53}, {53, 58, 97}};
constexpr WordRun LAYOUT_WITH_UPDATES[] = {{0, 0, 106}, {106, 112, 43}};
// Steps over guest words 101 to 105 and leaves host words 53 to 57 and 106 to 111 zero: 298 bytes,
// as above, but without updates.
constexpr WordRun LAYOUT_WITH_GAP[] = {{0, 0, 53}, {53, 58, 48}, {106, 112, 43}};

constexpr AXWiiUCode::Version VERSIONS[] = {
    {.crc = 0x7699'AF32, .layout = LAYOUT_WITH_UPDATES, .is_old = true, .has_output_volume = false},
    {.crc = 0xFA45'0138, .layout = LAYOUT_WITH_UPDATES, .is_old = true, .has_output_volume = false},
    {.crc = 0xD9C4'BF34, .layout = LAYOUT_WITH_GAP, .has_output_volume = false},
    {.crc = 0xADBC'06BD, .layout = LAYOUT_WITH_GAP},
    {.crc = 0x3471'12BA, .layout = LAYOUT, .has_filters = true},
    {.crc = 0x4CC5'2064, .layout = LAYOUT, .has_filters = true},
    {.crc = 0x2EA3'6CE6},
    {.crc = 0x5EF5'6DA3},
};

// Both by opcode.
constexpr AXWiiUCode::Command OLD_COMMANDS[] = {
    {Action::InitBuffers, 2},
    {Action::AddToMainLR, 2},
    {Action::AddToMainLRNegated, 2},
    {Action::AddLeftSubtractRight, 2},
    {Action::SetVoiceList, 2},
    {Action::RenderVoices, 0},
    {Action::MixAux, 5, AUX_A},
    {Action::MixAux, 5, AUX_B},
    {Action::MixAux, 5, AUX_C},
    {Action::UploadAuxAndMix, 13, AUX_A},
    {Action::UploadAuxAndMix, 13, AUX_B},
    {Action::Compressor, 4},
    {Action::OutputMain, 4},
    {Action::OutputMainAndAuxC, 4},
    {Action::OutputRemotes, 8},
    {Action::EndList, 0},
};
// Opcode 4 brings the list's address along, so each opcode after it is one lower than above:
// OutputMain is 11 here and 12 there.
constexpr AXWiiUCode::Command COMMANDS[] = {
    {Action::InitBuffers, 2},
    {Action::AddToMainLR, 2},
    {Action::AddToMainLRNegated, 2},
    {Action::AddLeftSubtractRight, 2},
    {Action::RenderVoicesAt, 2},
    {Action::MixAux, 5, AUX_A},
    {Action::MixAux, 5, AUX_B},
    {Action::MixAux, 5, AUX_C},
    {Action::UploadAuxAndMix, 13, AUX_A},
    {Action::UploadAuxAndMix, 13, AUX_B},
    {Action::Compressor, 4},
    {Action::OutputMain, 4},
    {Action::OutputMainAndAuxC, 4},
    {Action::OutputRemotes, 8},
    {Action::EndList, 0},
};
}  // namespace

bool AXWiiUCode::Knows(u32 crc)
{
  return FindVersion(VERSIONS, crc);
}

AXWiiUCode::AXWiiUCode(DSPHLE& dsphle, u32 crc)
    : AXUCode(dsphle, crc, FRAME_SAMPLES), m_version{crc}
{
  LOG_INFO(DSPHLE, "Instantiating AXWiiUCode: crc={:08x}", crc);
  // A CRC outside the table, which the factory passes here as a last resort, keeps Version's
  // defaults: the newer commands, an output volume and no filters.
  if (const Version* const known = FindVersion(VERSIONS, crc))
    m_version = *known;
  if (m_version.layout.empty())
  {
    m_version.layout = LAYOUT;
    LOG_WARNING(DSPHLE, "The voice layout of AXWii {:08x} is not known, assuming {} bytes", crc,
                GuestSize(LAYOUT));
  }

  // Appended in the order of the channel numbers, by which the mixing code indexes: aux C, then
  // main and aux of each remote in turn.
  m_channels.insert(m_channels.end(), m_aux_c.begin(), m_aux_c.end());
  for (u32 remote = 0; remote < AX_REMOTES; ++remote)
    m_channels.insert(m_channels.end(), {m_remote_main[remote], m_remote_aux[remote]});
}

void AXWiiUCode::HandleCommandList()
{
  const auto commands = m_version.is_old ? std::span<const Command>(OLD_COMMANDS) : COMMANDS;
  u32 voice_list = 0;
  while (const std::optional<AXParameters> head = TakeWords(1))
  {
    const u16 opcode = (*head)[0];
    // Only this word is skipped; the next one is read as an opcode.
    if (opcode >= commands.size())
      continue;

    const Command& command = commands[opcode];
    // The volume adds a word, so OutputMain takes 5 words with it and 4 without. A command whose
    // parameters are cut short is not run, and ends the list.
    const bool has_volume = command.IsOutput() && m_version.has_output_volume;
    const std::optional<AXParameters> parameters = TakeWords(command.parameter_words + has_volume);
    if (!parameters || command.action == Action::EndList)
      return;

    // The address is forgotten at the end of the list. Until it is set it is 0, which renders
    // nothing.
    if (command.action == Action::SetVoiceList)
      voice_list = parameters->Address(0);
    else if (command.action == Action::RenderVoices)
      RenderVoiceList(voice_list);
    else
      RunCommand(command, *parameters);
  }
}

void AXWiiUCode::RunCommand(const Command& command, AXParameters parameters)
{
  switch (command.action)
  {
  case Action::InitBuffers:
    return InitBuffers(parameters.Address(0));
  case Action::AddToMainLR:
    return AddToMainLR(parameters.Address(0), AX_UNITY_VOLUME);
  case Action::AddToMainLRNegated:
    return AddToMainLR(parameters.Address(0), -AX_UNITY_VOLUME);
  case Action::AddLeftSubtractRight:
    return AddLeftSubtractRight(parameters.Address(0));
  case Action::RenderVoicesAt:
    return RenderVoiceList(parameters.Address(0));
  case Action::MixAux:
    return MixAux(command.aux, parameters);
  case Action::UploadAuxAndMix:
    return UploadAuxAndMix(command.aux, parameters);
  case Action::Compressor:
    return Compress(parameters[0], parameters[1], parameters.Address(2));
  case Action::OutputMain:
  case Action::OutputMainAndAuxC:
    return OutputMain(parameters, command.action == Action::OutputMainAndAuxC);
  case Action::OutputRemotes:
    return OutputRemotes(parameters);
  default:
    return;
  }
}

// The first gain is already one step on from the previous volume, so that the last one arrives at
// the new: from 0 to 960 the step is 10, and the gains are 10, 20 and so on up to 960. As
// `previous` is replaced at once, a second call with the same volume gives a flat ramp.
AXWiiUCode::VolumeRamp AXWiiUCode::BuildVolumeRamp(u16& previous, u16 next)
{
  const float step = float(next - previous) / FRAME_SAMPLES;
  float volume = std::exchange(previous, next);
  VolumeRamp ramp;
  for (u16& gain : ramp)
    gain = u16(s32(volume += step));
  return ramp;
}

// The channel must hold a whole frame, which the remotes' shorter buffers do not. The product
// needs 64 bits, as sample and gain can take up to 48 together.
void AXWiiUCode::AddWithRamp(u32 channel, std::span<const s32> samples, const VolumeRamp& ramp)
{
  const std::span<s32> buffer = m_channels[channel];
  for (size_t i = 0; i < FRAME_SAMPLES; ++i)
    buffer[i] = s32(buffer[i] + ((s64{samples[i]} * ramp[i]) >> AX_VOLUME_SHIFT));
}

void AXWiiUCode::AddToMainLR(u32 address, s32 volume)
{
  const Download samples = Fetch(address);
  Add(MAIN_LEFT, samples[0], volume);
  Add(MAIN_RIGHT, samples[0], volume);
}

void AXWiiUCode::AddLeftSubtractRight(u32 address)
{
  const Download samples = Fetch(address, 2);
  Add(MAIN_LEFT, samples[0]);
  Subtract(MAIN_RIGHT, samples[1]);
}

void AXWiiUCode::MixAux(u32 aux, AXParameters parameters)
{
  const VolumeRamp ramp = BuildVolumeRamp(m_previous_aux_volumes[aux], parameters[0]);
  // Words 1 and 2 say where the bus goes, and 0 there means that it is not uploaded. Words 3 and 4
  // say where the samples to mix come from.
  if (const u32 write_address = parameters.Address(1))
    Upload(write_address, FirstChannelOf(aux), AX_BUS_CHANNELS);

  const Download samples = Fetch(parameters.Address(3), AX_BUS_CHANNELS);
  for (const AXChannel channel : {MAIN_LEFT, MAIN_RIGHT, MAIN_SURROUND})
    AddWithRamp(channel, samples[channel], ramp);
}

// Four channels a bus, for matrix surround: aux C lends one of its own to each of the other buses.
void AXWiiUCode::UploadAuxAndMix(u32 aux, AXParameters parameters)
{
  Upload(parameters.Address(1), FirstChannelOf(aux), AX_BUS_CHANNELS);
  Upload(parameters.Address(3), aux == AUX_A ? AUX_C_RIGHT : AUX_C_SURROUND);

  const VolumeRamp ramp = BuildVolumeRamp(m_previous_aux_volumes[aux], parameters[0]);
  // The downloads pass through the bus's own left buffer, which loses its samples here, so the
  // upload above has to come first.
  const std::span<s32> scratch = m_channels[FirstChannelOf(aux)];
  // Word 0 is the volume and words 1 to 4 are the two upload addresses; the four download
  // addresses take words 5 to 12.
  size_t next_address = 5;
  for (const AXChannel channel : {MAIN_LEFT, MAIN_RIGHT, MAIN_SURROUND, AUX_C_LEFT})
  {
    CopyFromEmuByteSwapped(m_memory, scratch, parameters.Address(next_address));
    AddWithRamp(channel, scratch, ramp);
    next_address += 2;
  }
}

void AXWiiUCode::OutputMain(AXParameters parameters, bool upload_aux_c)
{
  const u16 volume = m_version.has_output_volume ? parameters[0] : AX_UNITY_VOLUME;
  const AXParameters addresses{parameters.words.last(4)};

  Upload(addresses.Address(0), MAIN_SURROUND);
  // Aux C's left buffer serves as the fourth main channel. It goes right behind the surround, 96
  // samples of 4 bytes or 384 bytes further on.
  if (upload_aux_c)
    Upload(addresses.Address(0) + FRAME_SAMPLES * sizeof(s32), AUX_C_LEFT);

  // A version without an output volume ramps from unity to unity, which leaves only the clamping.
  // The result stays in the main buffers for OutputStereo.
  const VolumeRamp ramp = BuildVolumeRamp(m_previous_main_volume, volume);
  for (const std::span<s32> buffer : {m_channels[MAIN_LEFT], m_channels[MAIN_RIGHT]})
  {
    for (size_t i = 0; i < FRAME_SAMPLES; ++i)
      buffer[i] = ClampToSample((s64{buffer[i]} * ramp[i]) >> AX_VOLUME_SHIFT);
  }
  OutputStereo(addresses.Address(2));
  // Comes last, so that the game is told only after the frame has been put out.
  m_mail_queue.PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
}

void AXWiiUCode::OutputRemotes(AXParameters parameters)
{
  // An address takes two words, so remote 3 has words 6 and 7. Only the main buffers go out, 18
  // samples each.
  for (u32 remote = 0; remote < AX_REMOTES; ++remote)
  {
    std::array<s16, REMOTE_FRAME_SAMPLES> samples;
    std::ranges::transform(m_remote_main[remote], samples.begin(), ClampToSample<s32>);
    CopyToEmuByteSwapped(m_memory, parameters.Address(2 * remote), samples);
  }
}

void AXWiiUCode::DoState(PointerWrap& p)
{
  // The version is not saved, as the constructor derives it from the CRC. The order of the fields
  // is part of the state's format.
  AXUCode::DoState(p);
  p.Do(m_aux_c, m_remote_main, m_remote_aux, m_previous_main_volume, m_previous_aux_volumes);
}
}  // namespace DSP::HLE
