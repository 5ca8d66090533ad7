/*
 * Mixes voices into an output buffer as mails ask for it; the lower half of a mail selects the
 * command. A voice's block is loaded from guest memory, mixed and stored again, so its position,
 * rate counter and queued buffer last from one output buffer to the next. Source data passes
 * through a copy of one 32-byte block, which has to be fetched anew whenever the position enters
 * another block. The block loaded last also says where the finished output goes.
 */
#include "Core/HW/DSPHLE/UCodes/ASnd.h"

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/DSPHLE/UCodes/Toolkit.h"

namespace DSP::HLE
{
namespace
{
// The masks under which a version finds its voice flags. Bit 2 means loop in the old layout but
// belongs to the format in the new one, so flags must be tested through the version's own masks.
struct FlagLayout
{
  u32 format;
  u32 loop;
  u32 pause;
};
constexpr FlagLayout OLD_FLAGS{.format = 3, .loop = 0x004, .pause = 0x020};
constexpr FlagLayout NEW_FLAGS{.format = 7, .loop = 0x100, .pause = 0x200};
}  // namespace

struct ASndUCode::Version
{
  u32 crc;
  FlagLayout flags = NEW_FLAGS;
  bool swaps_channels = false;
  bool terminates = true;
};

namespace
{
constexpr ASndUCode::Version VERSIONS[] = {
    {.crc = 0x8D69'A19B, .flags = OLD_FLAGS, .swaps_channels = true, .terminates = false},
    {.crc = 0xCC2F'D441, .flags = OLD_FLAGS, .swaps_channels = true},
    {.crc = 0xA815'82E2, .swaps_channels = true},
    {.crc = 0xBAD8'76EF, .swaps_channels = true},
    {.crc = 0xDBBE'EB61, .swaps_channels = true},
    {.crc = 0x373A'950E},
    {.crc = 0x5DBF'8BF1},
    {.crc = 0x614D'D145},
    {.crc = 0xFA9C'576F},
};

enum Command : u16
{
  MAIL_MIX_FIRST_VOICE = 0x0111,
  MAIL_INPUT_SAMPLES_2 = 0x0112,
  MAIL_VOICE_ADDRESS_NEXT = 0x0123,
  MAIL_MIX_NEXT_VOICE = 0x0222,
  MAIL_SEND_BUFFER = 0x0666,
  MAIL_ROM_DUMP_WORD = 0x0777,
  MAIL_TEST = 0x0888,
  MAIL_TERMINATE = 0x0999,
};
constexpr u32 TEST_REPLY = 0x2264'0000;

enum FormatBit : u32
{
  WIDE = 1 << 0,
  STEREO = 1 << 1,
  // Unsigned bytes, or little-endian words.
  FOREIGN = 1 << 2,
};

constexpr u32 OUTPUT_RATE = 48000;
constexpr u32 SOURCE_BLOCK_SIZE = 32;
constexpr u32 SOURCE_BLOCK_WORDS = SOURCE_BLOCK_SIZE / 2;
constexpr int VOLUME_SHIFT = 8;
}  // namespace

void ASndUCode::VoiceBlock::SwapByteOrder()
{
  SwapFields(output_address, delay, flags, current_address, end_address, frequency, current_ch1,
             current_ch0, counter, volume_ch1, volume_ch0, next_start, next_end, next_volume_ch1,
             next_volume_ch0, start_address, reserved[0], reserved[1], reserved[2]);
}

bool ASndUCode::Knows(u32 crc)
{
  return FindVersion(VERSIONS, crc);
}

// The checksum must be one that Knows accepts, because the version found is dereferenced without a
// test.
ASndUCode::ASndUCode(DSPHLE& dsphle, u32 crc)
    : InsistentUCode(dsphle, crc), m_version(*FindVersion(VERSIONS, crc))
{
}

void ASndUCode::HandleMail(u32 mail)
{
  // Boot parameters and voice addresses can have any value, so the state that precedes them has to
  // be checked before the mail itself is looked at.
  if (m_boot_setup_active)
  {
    AcceptBootMail(mail);
  }
  else if (std::exchange(m_voice_address_next, false))
  {
    m_voice_address = mail;
    LOG_INFO(DSPHLE, "ASndUCode - Voice data is at {:08x}", mail);
  }
  else if (IsTaskMail(mail))
  {
    HandleTaskMail(mail, "ASndUCode");
  }
  else
  {
    RunCommand(mail);
  }
}

void ASndUCode::RunCommand(u32 mail)
{
  switch (LowerHalf(mail))
  {
  case MAIL_MIX_FIRST_VOICE:
    LoadVoice();
    m_output = {};
    return MixAndStoreVoice();
  case MAIL_INPUT_SAMPLES_2:
    LOG_WARNING(DSPHLE, "ASndUCode - MAIL_INPUT_SAMPLES_2: {:08x} - not normally used", mail);
    // The voice comes first, because its output_address says where the samples to mix onto are.
    LoadVoice();
    CopyFromEmuByteSwapped(m_memory, m_output, m_block.output_address);
    return MixAndStoreVoice();
  case MAIL_VOICE_ADDRESS_NEXT:
    m_voice_address_next = true;
    return;
  case MAIL_MIX_NEXT_VOICE:
    LoadVoice();
    return MixAndStoreVoice();
  case MAIL_SEND_BUFFER:
    CopyToEmuByteSwapped(m_memory, m_block.output_address, m_output);
    return m_mail_queue.PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
  case MAIL_ROM_DUMP_WORD:
    LOG_WARNING(DSPHLE, "ASndUCode - MAIL_ROM_DUMP_WORD: {:08x} - not normally used", mail);
    return m_mail_queue.PushMail(0, Interrupt::No);
  case MAIL_TEST:
    LOG_WARNING(DSPHLE, "ASndUCode - MAIL_TEST: {:08x} - not normally used", mail);
    return m_mail_queue.PushMail(TEST_REPLY, Interrupt::No);
  case MAIL_TERMINATE:
    return Terminate(mail);
  default:
    LOG_WARNING(DSPHLE, "ASndUCode - unknown command: {:08x}", mail);
    // Even an unknown command is answered, so a CPU that waits for the sync mail can go on.
    return m_mail_queue.PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
  }
}

void ASndUCode::Terminate(u32 mail)
{
  if (m_version.terminates)
    LOG_INFO(DSPHLE, "ASndUCode - MAIL_TERMINATE: {:08x}", mail);
  else
    LOG_WARNING(DSPHLE, "ASndUCode - MAIL_TERMINATE is not supported in this version: {:08x}",
                mail);
  m_mail_queue.PushMail(m_version.terminates ? MAIL_UCODE_DONE : MAIL_UCODE_SYNC, Interrupt::Yes);
}

void ASndUCode::LoadVoice()
{
  m_block = {};
  m_memory.CopyFromEmu(&m_block, m_voice_address, sizeof(m_block));
  m_block.SwapByteOrder();
}

void ASndUCode::MixAndStoreVoice()
{
  // A paused voice is still stored and answered; it just adds nothing to the output.
  if (!(m_block.flags & m_version.flags.pause))
    MixVoice();

  // The swap is done on a copy, since MAIL_SEND_BUFFER later needs output_address in host byte
  // order.
  VoiceBlock stored = m_block;
  stored.SwapByteOrder();
  m_memory.CopyToEmu(m_voice_address, &stored, sizeof(stored));
  m_mail_queue.PushMail(MAIL_UCODE_SYNC, Interrupt::Yes);
}

void ASndUCode::MixVoice()
{
  // Address 0 means that no buffer is playing, so the queued one is tried. If that is 0 as well,
  // the voice adds nothing.
  if (m_block.current_address == 0)
    ChangeBuffers();
  if (m_block.current_address == 0)
    return;

  FetchSourceBlock(m_block.current_address);
  // Any delay at all costs the whole buffer, and is counted down by one frame less than that.
  if (m_block.delay != 0)
  {
    m_block.current_ch1 = m_block.current_ch0 = 0;
    // A delay of 1500 silences this buffer and leaves 477, which silences the next one too and
    // leaves 0.
    m_block.delay -= std::min(m_block.delay, FRAMES - 1);
    return;
  }

  for (u32 frame = 0; frame < FRAMES; ++frame)
  {
    m_output[2 * frame] = ClampToSample(m_output[2 * frame] + m_block.current_ch0);
    m_output[2 * frame + 1] = ClampToSample(m_output[2 * frame + 1] + m_block.current_ch1);
    // The counter gains the source rate per output frame, and the source moves on at each 48000.
    // At 32000 it goes 32000, 64000 (step, 16000 left), 48000 (step, 0 left): two source frames
    // for three output frames.
    m_block.counter += m_block.frequency;
    if (m_block.counter >= OUTPUT_RATE)
      StepSource();
  }
  if (m_block.current_address == 0)
    ChangeBuffers();
}

void ASndUCode::StepSource()
{
  AdvanceAddress();
  // This is remembered because ChangeBuffers replaces both addresses, and the new buffer needs a
  // fetch wherever in a block it starts.
  const bool has_ended = m_block.current_address >= m_block.end_address;
  if (has_ended)
    ChangeBuffers();
  if (has_ended && m_block.current_address == 0)
  {
    // Without this the last sample would be held for the rest of the output. When next_end was 0
    // too, every later step finds the end again and stays silent.
    m_block.current_ch1 = m_block.current_ch0 = 0;
    return;
  }
  // An offset of 0 or 1 means that the position has just entered a new block.
  if (has_ended || m_block.current_address % SOURCE_BLOCK_SIZE < sizeof(u16))
    FetchSourceBlock(m_block.current_address);

  auto [first, second] = ReadSourceFrame();
  if (m_version.swaps_channels)
    std::swap(first, second);
  // A volume of 256 leaves a sample unchanged.
  m_block.current_ch1 = s16((first * m_block.volume_ch1) >> VOLUME_SHIFT);
  m_block.current_ch0 = s16((second * m_block.volume_ch0) >> VOLUME_SHIFT);
}

// A fast voice fetches at every block start that it steps on. Only the last of those matters, and
// the pattern of the address's low bits repeats after as many steps as a block has bytes.
void ASndUCode::AdvanceAddress()
{
  const bool is_fast = m_block.frequency > OUTPUT_RATE;
  // Above 48000 Hz one output frame can skip several source frames: a counter of 144000 gives
  // three steps and leaves 0.
  const u32 steps = is_fast ? m_block.counter / OUTPUT_RATE : 1;
  const u32 frame_size = UpperHalf(m_block.flags);
  m_block.counter -= steps * OUTPUT_RATE;
  m_block.current_address += steps * frame_size;

  for (u32 back = 0; is_fast && back < std::min(steps, SOURCE_BLOCK_SIZE); ++back)
  {
    // Looks back from the newest position for a block start. Three steps of 4 bytes from 0x101C
    // reach 0x1028; going back over 0x1024 finds 0x1020, whose block is fetched. StepSource would
    // not do it, as 0x1028 is 8 bytes into the block.
    const u32 address = m_block.current_address - back * frame_size;
    if (address % SOURCE_BLOCK_SIZE == 0)
      return FetchSourceBlock(address);
  }
}

void ASndUCode::ChangeBuffers()
{
  m_block.volume_ch1 = m_block.next_volume_ch1;
  m_block.volume_ch0 = m_block.next_volume_ch0;
  m_block.end_address = m_block.next_end;
  m_block.current_address = m_block.start_address = m_block.next_start;
  // A looping voice keeps its queued buffer and so plays it again and again. Otherwise the slot is
  // emptied, which the CPU can see once the block is stored.
  if (!(m_block.flags & m_version.flags.loop))
    m_block.next_start = m_block.next_end = 0;
}

void ASndUCode::FetchSourceBlock(u32 address)
{
  // Fetches start at a multiple of 32, so the low bits of an address can index the copy directly.
  CopyFromEmuByteSwapped(m_memory, std::span(m_input_block).first<SOURCE_BLOCK_WORDS>(),
                         Common::AlignDown(address, SOURCE_BLOCK_SIZE));
}

std::pair<s16, s16> ASndUCode::ReadSourceFrame() const
{
  // The old layout's mask leaves out the FOREIGN bit, so its loop flag can't be mistaken for a
  // format.
  const u32 format = m_block.flags & m_version.flags.format;
  const auto read = [&](u32 address) -> s16 {
    // The index wraps within the block, so the second sample of a frame is taken from the same 32
    // bytes as the first.
    const u16 word = m_input_block[address / 2 % SOURCE_BLOCK_WORDS];
    if (format & WIDE)
      return format & FOREIGN ? Common::ByteSwap(word) : word;
    // Words were swapped to host order on fetching, so the byte at an even address is the upper
    // half.
    const u8 byte = address % 2 ? word : word >> 8;
    // The byte becomes the sample's upper half. Unsigned 0x80 gives 0, and signed 0xFF gives
    // 0xFF00, which is -256.
    return (format & FOREIGN ? byte - 128 : byte) << 8;
  };

  const u32 address = m_block.current_address;
  const s16 first = read(address);
  if (!(format & STEREO))
    return {first, first};
  return {first, read(address + (format & WIDE ? 2 : 1))};
}

void ASndUCode::DoState(PointerWrap& p)
{
  DoStateCommon(p);
  // The version is not saved, as the constructor finds it again from the checksum.
  p.Do(m_voice_address_next, m_voice_address, m_block, m_input_block, m_output);
}
}  // namespace DSP::HLE
