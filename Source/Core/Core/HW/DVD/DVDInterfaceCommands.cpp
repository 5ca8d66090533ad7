// The drive's command set, apart from the audio commands.

#include <algorithm>

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/Analytics/CorvaneAnalytics.h"
#include "Core/Config/BootSettings.h"
#include "Core/Core.h"
#include "Core/CoreTiming.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/DVD/DVDThread.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/Movie.h"
#include "Core/System.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/Volume.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace DVD
{
namespace
{
// Commands that read no disc data complete this long after they are issued, whether they succeed
// or fail. Disc reads are timed block by block in ScheduleTimedReads instead.
constexpr u32 COMMAND_LATENCY_US = 300;
constexpr u32 BURST_CUTTING_AREA_SIZE = 64;
// What remains of a block beside its hashes.
constexpr u32 WII_BLOCK_DATA_SIZE = 0x7C00;

enum Opcode : u8
{
  INQUIRY = 0x12,
  SET_EXTENSION = 0x55,
  REPORT_KEY = 0xA4,
  READ = 0xA8,
  SEEK = 0xAB,
  READ_DVD_METADATA = 0xAD,
  READ_BURST_CUTTING_AREA = 0xDA,
  REQUEST_ERROR = 0xE0,
  AUDIO_STREAM = 0xE1,
  REQUEST_AUDIO_STATUS = 0xE2,
  STOP_MOTOR = 0xE3,
  CONFIGURE_AUDIO = 0xE4,
  SET_STATUS = 0xEE,
  DEBUG = 0xFE,
  DEBUG_UNLOCK = 0xFF,
};

enum ReadSubcommand : u8
{
  READ_SECTORS = 0x00,
  READ_DISC_ID = 0x40,
};

// Commands of the Wii's drive that are refused. We want to hear of games that use some of them.
struct WiiCommand
{
  u8 opcode;
  const char* name;
  std::optional<QuirkId> quirk = {};
};

// RefuseCommand looks here first, so an opcode in this table does not reach its switch. An entry
// without a quirk is logged but not reported.
constexpr WiiCommand WII_COMMANDS[] = {
    {0xD0, "DVDLowReadDvd"},
    {0xD1, "DVDLowReadDvdConfig"},
    {0xD2, "DVDLowStopLaser", QuirkId::UsesDVDLowStopLaser},
    {0xD9, "DVDLowOffset", QuirkId::UsesDVDLowOffset},
    {0xDB, "DVDLowRequestDiscStatus", QuirkId::UsesDVDLowRequestDiscStatus},
    {0xDC, "DVDLowRequestRetryNumber", QuirkId::UsesDVDLowRequestRetryNumber},
    {0xDD, "DVDLowSetMaximumRotation"},
    {0xDF, "DVDLowSerMeasControl", QuirkId::UsesDVDLowSerMeasControl},
};

// The three command words with which the drive's debug commands are unlocked: the maker's name, and
// then the words "DVD-GAME".
using UnlockSequence = std::array<u32, 3>;
// The first word carries the opcode as well: its top byte, 0xFF, is DEBUG_UNLOCK. The text starts
// in the low half, so in the second sequence 0x4456 is "DV" and 0x442D'4741 goes on with "D-GA".
constexpr UnlockSequence UNLOCK_SEQUENCES[] = {
    {0xFF01'4D41, 0x5453'4849, 0x5441'0200},
    {0xFF00'4456, 0x442D'4741, 0x4D45'0300},
};

// Indexed by the subcommand of READ_DVD_METADATA, so the order matters.
constexpr std::array METADATA_COMMANDS = {"DVDLowReadDvdPhysical", "DVDLowReadDvdCopyright",
                                          "DVDLowReadDvdDiscKey"};
}  // namespace

// Runs the command that the guest has put into the registers. Unless the media board serves it,
// RunCommand yields an outcome, and ConcludeCommand turns that into a scheduled completion or
// leaves it to the disc thread.
void DVDInterface::ExecuteCommand(DIReplyKind reply)
{
  if (m_system.IsTriforce() && OfferToMediaBoard())
    return;
  // REQUEST_ERROR has to report what the command before it left behind, so the code must survive
  // until RequestError has fetched it.
  if (m_command.Opcode() != REQUEST_ERROR)
    m_error_code = DVDErrorCode::None;
  ConcludeCommand(reply, RunCommand(reply));
}

// The board takes the command byte from the low byte of the first word, and hands back what it
// does not serve as a command of the drive's.
bool DVDInterface::OfferToMediaBoard()
{
  // The board works on a copy of the three words and may change them, so they are written back
  // before the drive looks at them.
  std::array<u32, 3> command = {m_command.hex, m_command_offset, m_command_length};
  const u32 result = m_system.GetMediaBoard().ExecuteCommand(command, m_immediate_data,
                                                             m_dma_address, m_dma_length);
  m_command.hex = command[0];
  m_command_offset = command[1];
  m_command_length = command[2];
  if (result != 0)
  {
    // The drive expects its opcode in the top byte. A low byte of 0xA8 becomes 0xA800'0000, which
    // is a READ whose subcommand is zero, READ_SECTORS.
    m_command.hex <<= 24;
    return false;
  }

  // A command that the board has served is finished here and now, without an event. The registers
  // are therefore brought to their final state by hand: the address moves past the transferred
  // bytes, nothing is left to transfer, and the status bit is set before the interrupt line is
  // worked out from it.
  m_control.SetStarted(false);
  m_dma_address += m_dma_length;
  m_dma_length = 0;
  m_status.hex |= Status::TRANSFER_INTERRUPT;
  RefreshInterruptLine();
  m_error_code = DVDErrorCode::None;
  return true;
}

void DVDInterface::ConcludeCommand(DIReplyKind reply, Outcome outcome)
{
  // The last chunk of a disc read carries the reply and completes the command. Scheduling a
  // completion here too would answer the guest twice.
  if (outcome == Outcome::Reading)
    return;
  // Whole ticks per microsecond, with the remainder dropped. At 486,000,000 ticks per second this
  // is 486, and the latency comes to 145,800 ticks.
  const u32 ticks_per_us = m_system.GetSystemTimers().GetTicksPerSecond() / 1'000'000;
  ScheduleCompletion(ticks_per_us * COMMAND_LATENCY_US, reply,
                     outcome == Outcome::Done ? DIInterruptKind::TransferComplete
                                              : DIInterruptKind::Error);
}

DVDInterface::Outcome DVDInterface::RunCommand(DIReplyKind reply)
{
  switch (m_command.Opcode())
  {
  case INQUIRY:
    return Inquire();
  case READ:
    return Read(reply);
  case SEEK:
    LOG_INFO(DVD, "Seek: offset={:09x} (ignoring)", CommandOffset());
    return Outcome::Done;
  case READ_BURST_CUTTING_AREA:
    return ReadBurstCuttingArea();
  case REQUEST_ERROR:
    return RequestError();
  case AUDIO_STREAM:
    return ControlAudioStream();
  case REQUEST_AUDIO_STATUS:
    return RequestAudioStatus();
  case STOP_MOTOR:
    return StopMotor();
  case CONFIGURE_AUDIO:
    return ConfigureAudio();
  case DEBUG_UNLOCK:
    return TestUnlock();
  default:
    return RefuseCommand();
  }
}

// The outcome is the same whether or not the words match, and no state records an unlock. Commands
// with the DEBUG opcode are still refused afterwards.
DVDInterface::Outcome DVDInterface::TestUnlock()
{
  const UnlockSequence words = {m_command.hex, m_command_offset, m_command_length};
  if (words == UNLOCK_SEQUENCES[0])
    LOG_INFO(DVD, "Unlock test 1 passed");
  else if (words == UNLOCK_SEQUENCES[1])
    LOG_INFO(DVD, "Unlock test 2 passed");
  else
    LOG_INFO(DVD, "Unlock test failed");
  return Outcome::Done;
}

// Leaves the code for a following REQUEST_ERROR. Any other command clears it first in
// ExecuteCommand.
DVDInterface::Outcome DVDInterface::Fail(DVDErrorCode code)
{
  m_error_code = code;
  return Outcome::Failed;
}

// Each path ends in InvalidCommand. They differ in how loudly the command is logged and in whether
// a quirk is reported or the user is alerted.
DVDInterface::Outcome DVDInterface::RefuseCommand()
{
  const u8 opcode = m_command.Opcode();
  const WiiCommand* const wii_command =
      std::ranges::find(WII_COMMANDS, opcode, &WiiCommand::opcode);

  if (wii_command != std::end(WII_COMMANDS))
  {
    if (wii_command->quirk)
      CorvaneAnalytics::Instance().ReportQuirk(*wii_command->quirk);
    LOG_ERROR(DVD, "{}", wii_command->name);
    return Fail(DVDErrorCode::InvalidCommand);
  }

  switch (opcode)
  {
  case SET_EXTENSION:
    LOG_INFO(DVD, "SetExtension");
    break;
  case REPORT_KEY:
    LOG_INFO(DVD, "DVDLowReportKey");
    break;
  case SET_STATUS:
    LOG_INFO(DVD, "SetStatus");
    break;
  case READ_DVD_METADATA:
    // Subcommands 0 to 2 have names. From 3 on the index would run past the array, so the whole
    // command word is logged instead.
    if (m_command.Subcommand() < METADATA_COMMANDS.size())
      LOG_ERROR(DVD, "{}", METADATA_COMMANDS[m_command.Subcommand()]);
    else
      LOG_ERROR(DVD, "Unknown 0xAD subcommand in {:08x}", m_command.hex);
    break;
  case DEBUG:
    LOG_ERROR(DVD, "Unsupported DVD Drive debug command {:#010x}", m_command.hex);
    break;
  default:
    LOG_ERROR(DVD, "Unknown command {:#010x} (Buffer {:#010x}, {:#x})", m_command.hex,
              m_dma_address, m_dma_length);
    ALERT_WARNING("Unknown DVD command {0:08x} - fatal error", m_command.hex);
  }
  return Fail(DVDErrorCode::InvalidCommand);
}

DVDInterface::Outcome DVDInterface::Inquire()
{
  // The revision and device code, the firmware's date, and the drive's version.
  constexpr u32 DRIVE_INFO[] = {0x0000'0002, 0x2006'0526, 0x4100'0000};

  LOG_INFO(DVD, "DVDLowInquiry (Buffer {:#010x}, {:#x})", m_dma_address, m_dma_length);
  // The words land at offsets 0, 4 and 8 of the guest's buffer.
  for (u32 i = 0; i < std::size(DRIVE_INFO); ++i)
    m_system.GetMemory().WriteU32(DRIVE_INFO[i], m_dma_address + i * sizeof(u32));
  return Outcome::Done;
}

// An image does not hold this part of a disc.
DVDInterface::Outcome DVDInterface::ReadBurstCuttingArea()
{
  // The guest gets 64 zero bytes and a successful completion, and the use is reported as a quirk.
  CorvaneAnalytics::Instance().ReportQuirk(QuirkId::UsesDVDLowReadDiskBca);
  m_system.GetMemory().Memset(m_dma_address, 0, BURST_CUTTING_AREA_SIZE);
  return Outcome::Done;
}

// The guest cannot tell the two ready states apart.
DVDInterface::Outcome DVDInterface::RequestError()
{
  // Ready is singled out, and the other states are reported one below their enumerator. The values
  // of DVDDriveState are thus visible to the guest, and reordering them changes what it reads.
  const u32 state = m_drive_state == DVDDriveState::Ready ? 0 : u32(m_drive_state) - 1;
  // The state fills the top byte and the error code the bits below. Fetching the code also clears
  // it, so a second request in a row reports no error.
  m_immediate_data = state << 24 | u32(std::exchange(m_error_code, DVDErrorCode::None));
  LOG_INFO(DVD, "Requesting error... ({:#010x})", m_immediate_data);
  return Outcome::Done;
}

DVDInterface::Outcome DVDInterface::StopMotor()
{
  LOG_INFO(DVD, "DVDLowStopMotor{}{}", m_command.Ejects() ? " eject" : "",
           m_command.Kills() ? " kill!" : "");
  // Other states are kept. After a disc change, for example, reads go on failing with
  // MediumChanged and not with MotorStopped.
  if (m_drive_state == DVDDriveState::Ready || m_drive_state == DVDDriveState::ReadyNoReadsMade ||
      m_drive_state == DVDDriveState::DiscIdNotRead)
  {
    m_drive_state = DVDDriveState::MotorStopped;
  }

  // A game stops the motor when it wants its next disc.
  const bool forced_eject = m_command.Ejects() && !m_command.Kills();
  // An automatic change takes precedence over a plain eject, because AutoChangeDisc ejects the old
  // disc itself through SwapDisc. It needs a list of discs, and the running game's own disc must
  // be in the drive.
  if (Config::Core::AutoDiscChange.Get() && !m_system.GetMovie().IsPlayingInput() &&
      m_system.GetDVDThread().IsRunningGameDisc() && !m_auto_disc_change_paths.empty())
  {
    const u32 half_a_second = m_system.GetSystemTimers().GetTicksPerSecond() / 2;
    // A forced eject starts the change at once, any other stop after half a second. The next disc
    // follows a further second later, as SwapDisc sets it.
    m_system.GetCoreTiming().ScheduleEvent(forced_eject ? 0 : half_a_second, m_auto_change_event);
    OSD::AddMessage("Changing discs automatically...", OSD::Duration::NORMAL);
  }
  else if (forced_eject)
  {
    EjectDisc(Core::CPUThreadGuard(m_system), EjectCause::Software);
  }
  return Outcome::Done;
}

// From the first read on, streaming can no longer be configured.
void DVDInterface::NoteReadMade()
{
  if (m_drive_state == DVDDriveState::ReadyNoReadsMade)
    m_drive_state = DVDDriveState::Ready;
}

DVDInterface::Outcome DVDInterface::Read(DIReplyKind reply)
{
  switch (m_command.ReadSubcommand())
  {
  case READ_SECTORS:
    LOG_INFO(DVD,
             "Read: DVDOffset={:08x}, DMABuffer = {:08x}, SrcLength = {:08x}, DMALength = {:08x}",
             CommandOffset(), m_dma_address, m_command_length, m_dma_length);
    NoteReadMade();
    return StartDiscRead(CommandOffset(), m_dma_address, m_command_length, m_dma_length,
                         DiscIO::NO_PARTITION, reply);
  case READ_DISC_ID:
    LOG_INFO(DVD, "Read DiscID: buffer {:08x}", m_dma_address);
    // This has to come before the state moves on from DiscIdNotRead. The first ID read then ends
    // in ReadyNoReadsMade, and a second one in Ready; in the reverse order the first would already
    // end in Ready. Both steps precede CanReadDisc, which would otherwise refuse the very read
    // that fetches the ID.
    NoteReadMade();
    if (m_drive_state == DVDDriveState::DiscIdNotRead)
      m_drive_state = DVDDriveState::ReadyNoReadsMade;
    return StartDiscRead(0, m_dma_address, DiscIO::DiscHeader::ID_SIZE, m_dma_length,
                         DiscIO::NO_PARTITION, reply);
  default:
    // Completes like a success: no data is transferred and no error code is set.
    LOG_ERROR(DVD, "Unknown read subcommand: {:08x}", m_command.hex);
    return Outcome::Done;
  }
}

void DVDInterface::ReadPartitionData(u32 position, u32 length, u32 address,
                                     const DiscIO::Partition& partition, DIReplyKind reply)
{
  // The position counts units of four bytes and is widened before the multiplication. A position
  // of 0x4000'0000 is the offset 0x1'0000'0000, which would wrap to zero in 32 bits. A refused
  // read still gets its reply, through ConcludeCommand.
  NoteReadMade();
  ConcludeCommand(reply,
                  StartDiscRead(u64{position} * 4, address, length, length, partition, reply));
}

// The checks run from the most basic to the most specific, and the first that fails decides the
// error code. A Triforce may read without having fetched the disc ID.
bool DVDInterface::CanReadDisc()
{
  const auto refuse = [this](const char* reason, DVDErrorCode code) {
    LOG_ERROR(DVD, "{}", reason);
    m_error_code = code;
    return false;
  };

  if (!IsDiscInside())
    return refuse("No disc inside.", DVDErrorCode::MediumNotPresent);
  if (m_drive_state == DVDDriveState::DiscChanged)
    return refuse("Disc changed (motor stopped).", DVDErrorCode::MediumChanged);
  if (m_drive_state == DVDDriveState::MotorStopped)
    return refuse("Motor stopped.", DVDErrorCode::MotorStopped);
  if (m_drive_state == DVDDriveState::DiscIdNotRead && !m_system.IsTriforce())
    return refuse("Disc id not read.", DVDErrorCode::DiscIdNotRead);
  return true;
}

DVDInterface::Outcome DVDInterface::StartDiscRead(u64 offset, u32 address, u32 length,
                                                  u32 output_length,
                                                  const DiscIO::Partition& partition,
                                                  DIReplyKind reply)
{
  if (!CanReadDisc())
    return Outcome::Failed;

  if (length > output_length)
  {
    LOG_WARNING(DVD, "Detected an attempt to read more data from the DVD than what fits inside the "
                     "out buffer. Clamping.");
    length = output_length;
  }
  // Checked after clamping, so what counts is the length that is really read. A read may end
  // exactly at the end of the disc.
  if (offset + length > m_disc_end_offset)
    return Fail(DVDErrorCode::BlockOutOfRange);

  // Reset before the first chunk is queued, so that a failure in an earlier read does not carry
  // over to this one.
  m_chunk_failed = false;
  ScheduleTimedReads(offset, length, partition, address, reply);
  return Outcome::Reading;
}

// The data reaches the guest block by block. A read of nothing is one empty chunk.
void DVDInterface::ScheduleTimedReads(u64 offset, u32 length, const DiscIO::Partition& partition,
                                      u32 address, DIReplyKind reply)
{
  DVDThread& reader = m_system.GetDVDThread();
  // With hashes, a partition's offsets count data alone, so the chunks follow steps of 0x7C00
  // bytes and not the size of an ECC block.
  const bool hashed = partition != DiscIO::NO_PARTITION && reader.DiscHasWiiHashes();
  const u64 block_size = hashed ? WII_BLOCK_DATA_SIZE : ECC_BLOCK_SIZE;

  // The timer is given the raw position on the disc, while the requests below keep the offset
  // within the partition.
  ReadTimer timer({.now = m_system.GetCoreTiming().GetTicks(),
                   .ticks_per_second = m_system.GetSystemTimers().GetTicksPerSecond(),
                   .wii_disc = reader.GetDiscPlatform() == DiscIO::VolumeType::WiiDisc,
                   .fast = Config::Core::FastDiscSpeed.Get()},
                  m_read_buffer, reader.ToRawOffset(offset, partition));
  do
  {
    // The first chunk runs to the next block boundary, and later ones start on a boundary. With
    // hashes, 0x1000 bytes from offset 0x7000 become 0xC00 bytes and then 0x400 from 0x7C00.
    const u32 chunk = u32(std::min<u64>(length, block_size - offset % block_size));
    // Only the last chunk equals what remains, so it alone carries the reply. For a read of
    // nothing, zero equals zero, and the empty chunk replies too.
    reader.QueueReadToGuest(address, offset, chunk, partition,
                            chunk == length ? reply : DIReplyKind::None, timer.NextBlock(chunk));
    address += chunk;
    offset += chunk;
    length -= chunk;
  } while (length != 0);
  timer.Finish(m_read_buffer);
}
}  // namespace DVD
