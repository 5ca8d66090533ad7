/*
 * Turns mails into mixing steps. The CPU announces where the parameter block is, asks for a first
 * voice, which clears the output buffer, then for further ones, which add to it, and finally has
 * the buffer copied to guest memory. For each voice the block is read, mixed through the
 * accelerator and written back, so that the block carries the playback position from one buffer to
 * the next. The block address and the latest block stay here between mails.
 */
#include "Core/HW/DSPHLE/UCodes/AESnd.h"

#include "Common/Alert.h"
#include "Common/PointerWrap.h"
#include "Core/HW/DSPHLE/DSPHLE.h"
#include "Core/HW/DSPHLE/UCodes/Toolkit.h"
#include "Core/System.h"

namespace DSP::HLE
{
struct AESndUCode::Version
{
  u32 crc;
  // The older versions know no unsigned samples, and use that bit to pause.
  bool is_old = false;
  bool swaps_channels = false;
  bool terminates = false;
  bool lacks_formats = false;
};

namespace
{
constexpr AESndUCode::Version VERSIONS[] = {
    {.crc = 0x0083'66AF, .is_old = true, .swaps_channels = true},
    {.crc = 0x0780'66AB, .is_old = true},
    {.crc = 0x002E'5E41, .terminates = true},
    {.crc = 0x2E5E'4100, .terminates = true},
    {.crc = 0x5AD4'D933, .lacks_formats = true},
    {.crc = 0x84C6'80A9},
    {.crc = 0xA02A'6131},
};

enum Mail : u32
{
  MAIL_MIX_FIRST_VOICE = 0xFACE'0010,
  MAIL_MIX_NEXT_VOICE = 0xFACE'0020,
  MAIL_BLOCK_ADDRESS_NEXT = 0xFACE'0080,
  MAIL_SEND_BUFFER = 0xFACE'0100,
  MAIL_TERMINATE = 0xFACE'DEAD,
};

enum VoiceFlag : u32
{
  STEREO = 1 << 0,
  WIDE = 1 << 1,
  UNSIGNED = 1 << 2,
  OLD_PAUSED = 1 << 2,
  PAUSED = 1 << 3,
  PROCESSED = 1 << 20,
  ACTIVE = 1 << 30,
};

// Under these the accelerator passes a word unchanged, and makes a byte the sample's upper half.
constexpr u16 WORD_FORMAT = 0x0A;
constexpr s16 WORD_GAIN = 0x800;
constexpr u16 BYTE_FORMAT = 0x19;
constexpr s16 BYTE_GAIN = 0x100;
constexpr std::array<s16, 16> NO_PREDICTION{};

constexpr int VOLUME_SHIFT = 8;
}  // namespace

// Both registers get the values they already hold, so it is the act of writing that counts, not a
// change of value.
void AESndAccelerator::OnSampleEnd()
{
  SetYn2(GetYn2());
  SetPredScale(GetPredScale());
}

// The same swap serves for loading and storing, as doing it twice restores the block. The step is
// an array of bytes, so it is reversed by hand; MixFrame then reads it as a host integer.
void AESndUCode::VoiceBlock::SwapByteOrder()
{
  SwapFields(output_address, sample_start, sample_end, sample_current, yn1, yn2, pred_scale,
             step_fraction, current_ch1, current_ch0, volume_ch1, volume_ch0, delay, flags);
  std::ranges::reverse(step);
}

bool AESndUCode::Knows(u32 crc)
{
  return FindVersion(VERSIONS, crc);
}

// The checksum must be one that Knows accepts, because the version found is dereferenced without a
// test.
AESndUCode::AESndUCode(DSPHLE& dsphle, u32 crc)
    : InsistentUCode(dsphle, crc), m_version(*FindVersion(VERSIONS, crc)),
      m_accelerator(dsphle.GetSystem().GetDSP())
{
}

void AESndUCode::HandleMail(u32 mail)
{
  // Boot parameters and block addresses can have any value, so both are recognised by the state
  // that precedes them, before the mail is compared with tasks or commands.
  if (m_boot_setup_active)
  {
    AcceptBootMail(mail);
  }
  else if (std::exchange(m_block_address_next, false))
  {
    m_block_address = mail;
    LOG_INFO(DSPHLE, "AESndUCode - Parameter block is at {:08x}", mail);
  }
  else if (IsTaskMail(mail))
  {
    HandleTaskMail(mail, "AESndUCode");
  }
  else
  {
    RunCommand(mail);
  }
}

void AESndUCode::RunCommand(u32 mail)
{
  switch (mail)
  {
  case MAIL_MIX_FIRST_VOICE:
    m_output = {};
    return ProcessVoice();
  case MAIL_MIX_NEXT_VOICE:
    return ProcessVoice();
  case MAIL_BLOCK_ADDRESS_NEXT:
    m_block_address_next = true;
    return;
  case MAIL_SEND_BUFFER:
    // The destination comes from the voice processed last, which is why m_block has to stay in
    // host byte order after it is stored.
    CopyToEmuByteSwapped(m_memory, m_block.output_address, m_output);
    return m_mail_queue.PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
  case MAIL_TERMINATE:
    return Terminate(mail);
  default:
    LOG_WARNING(DSPHLE, "AESndUCode - unknown command: {:08x}", mail);
  }
}

void AESndUCode::Terminate(u32 mail)
{
  LOG_INFO(DSPHLE, "AESndUCode - MAIL_TERMINATE: {:08x}", mail);
  // The version only decides whether to warn; the CPU gets the same reply either way.
  if (!m_version.terminates)
  {
    LOG_WARNING(DSPHLE, "AESndUCode - MAIL_TERMINATE is broken in this version of the uCode; this "
                        "will hang on real hardware or with DSP LLE");
  }
  m_mail_queue.PushMail(MAIL_UCODE_DONE, Interrupt::Yes);
}

void AESndUCode::ProcessVoice()
{
  // The guest's block is 44 bytes long and this one 64, so the rest is zeroed here and never
  // copied back.
  m_block = {};
  m_memory.CopyFromEmu(&m_block, m_block_address, GUEST_BLOCK_SIZE);
  m_block.SwapByteOrder();

  const bool paused = m_block.flags & (m_version.is_old ? OLD_PAUSED : PAUSED);
  if (!paused && (m_block.flags & ACTIVE) && m_block.sample_start != 0)
    MixVoice();
  // A voice that was skipped is marked and stored too, and the CPU gets its reply all the same.
  m_block.flags |= PROCESSED;

  VoiceBlock stored = m_block;
  stored.SwapByteOrder();
  m_memory.CopyToEmu(m_block_address, &stored, GUEST_BLOCK_SIZE);
  m_mail_queue.PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
}

void AESndUCode::MixVoice()
{
  // In an old version the unsigned bit is clear by now: it would have paused the voice.
  const u32 format = m_block.flags & (STEREO | WIDE | UNSIGNED);
  WarnOfFormat(format);
  LoadAccelerator(format);

  // The ucode miscounts a delay: the voice starts a frame early, and also ends a frame early.
  const u32 delay = std::min(m_block.delay, FRAMES);
  // With a delay of 10, the 86 frames from 9 to 94 are mixed and frame 95 gets nothing. With a
  // delay of 200, no frame is mixed and 104 remain for the next buffer.
  const u32 first_frame = delay == 0 ? 0 : delay - 1;
  m_block.delay -= delay;
  for (u32 i = 0; i < FRAMES - delay; ++i)
    MixFrame(first_frame + i, format);

  m_block.sample_current = m_accelerator.GetCurrentAddress();
  m_block.yn1 = m_accelerator.GetYn1();
  m_block.yn2 = m_accelerator.GetYn2();
  m_block.pred_scale = m_accelerator.GetPredScale();
}

void AESndUCode::WarnOfFormat(u32 format)
{
  // These are all mono formats, and unsigned 16-bit stereo. The exchange stands last in the
  // condition below, so the one warning is not used up by a format that works.
  const bool is_lacking = !(format & STEREO) || format == (STEREO | WIDE | UNSIGNED);
  if (m_version.lacks_formats && is_lacking && !std::exchange(m_warned_of_format, true))
  {
    ALERT_WARNING("EDuke32 Wii aesndlib uCode does not correctly handle this sample format: {} "
                  "(flags: {:08x})",
                  format, m_block.flags);
  }
}

void AESndUCode::LoadAccelerator(u32 format)
{
  m_accelerator.SetSampleFormat(format & WIDE ? WORD_FORMAT : BYTE_FORMAT);
  m_accelerator.SetGain(format & WIDE ? WORD_GAIN : BYTE_GAIN);
  m_accelerator.SetStartAddress(m_block.sample_start);
  m_accelerator.SetEndAddress(m_block.sample_end);
  // The position and history come from the block and return to it after mixing, since the next
  // voice uses the same accelerator.
  m_accelerator.SetCurrentAddress(m_block.sample_current);
  m_accelerator.SetYn1(m_block.yn1);
  m_accelerator.SetYn2(m_block.yn2);
  m_accelerator.SetPredScale(m_block.pred_scale);
}

// What is read here is heard in the next frame.
void AESndUCode::MixFrame(u32 frame, u32 format)
{
  m_output[2 * frame] = ClampToSample(m_output[2 * frame] + m_block.current_ch0);
  m_output[2 * frame + 1] = ClampToSample(m_output[2 * frame + 1] + m_block.current_ch1);

  // The upper half is the number of source frames to read now. A step of 1.5 (0x18000) with a
  // fraction of 0x8000 gives 0x20000: two frames are read and the fraction becomes 0. At zero the
  // current samples are held.
  const u32 position = m_block.step_fraction + std::bit_cast<u32>(m_block.step);
  m_block.step_fraction = LowerHalf(position);
  if (UpperHalf(position) == 0)
    return;

  // Flipping the top bit makes an unsigned sample signed: the midpoint 0x8000 becomes 0.
  const u16 sign_flip = format & UNSIGNED ? 0x8000 : 0;
  s16 first = 0;
  s16 second = 0;
  for (u32 i = 0; i < UpperHalf(position); ++i)
  {
    first = m_accelerator.ReadSample(NO_PREDICTION) ^ sign_flip;
    second = format & STEREO ? m_accelerator.ReadSample(NO_PREDICTION) ^ sign_flip : first;
  }
  if (m_version.swaps_channels)
    std::swap(first, second);
  // A volume of 256 leaves a sample unchanged. The product of a signed and an unsigned 16-bit
  // number still fits in an int, so only the result needs clamping.
  m_block.current_ch1 = ClampToSample((first * m_block.volume_ch1) >> VOLUME_SHIFT);
  m_block.current_ch0 = ClampToSample((second * m_block.volume_ch0) >> VOLUME_SHIFT);
}

void AESndUCode::DoState(PointerWrap& p)
{
  DoStateCommon(p);
  p.Do(m_block_address_next, m_block_address, m_block, m_output, m_accelerator);
}
}  // namespace DSP::HLE
