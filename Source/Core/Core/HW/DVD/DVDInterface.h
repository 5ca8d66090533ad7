// The disc drive as the guest sees it: ten registers, a command set, the drive's state and error
// code, the cover, and audio streamed from the disc. The reading itself is the DVD thread's.

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Register.h"
#include "Core/HW/DVD/DTKDecoder.h"
#include "Core/HW/DVD/DVDTypes.h"
#include "Core/HW/DVD/DiscTiming.h"

class PointerWrap;

namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core
namespace CoreTiming
{
struct EventType;
}
namespace DiscIO
{
struct Partition;
class Volume;
}  // namespace DiscIO
namespace MMIO
{
class Mapping;
}

namespace DVD
{
class DVDInterface
{
public:
  explicit DVDInterface(Core::System& system) : m_system(system) {}
  DVDInterface(const DVDInterface&) = delete;
  DVDInterface& operator=(const DVDInterface&) = delete;

  void Init();
  void Shutdown();
  void DoState(PointerWrap& p);
  void RegisterMMIO(MMIO::Mapping* mmio, u32 base, bool is_wii);

  void ResetDriveState(bool spin_up);
  void ChangeDriveState(DVDDriveState state) { m_drive_state = state; }
  void SetErrorCode(DVDErrorCode code) { m_error_code = code; }
  void AudioBufferConfig(bool enabled, u8 buffer_length);

  // Of these three, only RaiseInterrupt refreshes the interrupt line.
  void RaiseInterrupt(DIInterruptKind kind);
  void ClearInterrupt(DIInterruptKind kind);
  void SetInterruptMask(DIInterruptKind kind, bool enabled);

  // Carries out the command in the command registers.
  void ExecuteCommand(DIReplyKind reply);
  // For a Wii's system software. The position counts units of four bytes.
  void ReadPartitionData(u32 position, u32 length, u32 address, const DiscIO::Partition& partition,
                         DIReplyKind reply);
  // Ends a command, or one chunk of a read, which comes with its data.
  void CompleteCommand(DIReplyKind reply, DIInterruptKind interrupt, s64 cycles_late,
                       std::span<const u8> data = {});

  bool IsDiscInside() const;
  // Inserts a disc at once; null removes it. Without a list, the earlier one stays.
  void SetDisc(std::unique_ptr<DiscIO::Volume> disc,
               std::optional<std::vector<std::string>> auto_disc_change_paths = std::nullopt);
  void EjectDisc(const Core::CPUThreadGuard& guard, EjectCause cause);
  // The drive is empty for one second in between.
  void SwapDisc(const Core::CPUThreadGuard& guard, const std::string& path);
  // Swaps to the next disc of the list; false when there is no list.
  bool AutoChangeDisc(const Core::CPUThreadGuard& guard);
  bool UpdateRunningGameMetadata(std::optional<u64> title_id = std::nullopt);

private:
  struct Status : Register32
  {
    static constexpr u32 BREAK_REQUEST = Mask<0, 1>();
    // Each interrupt's mask is the bit below it, here and in the cover register.
    static constexpr u32 ERROR_INTERRUPT = Mask<2, 1>();
    static constexpr u32 TRANSFER_INTERRUPT = Mask<4, 1>();
    static constexpr u32 BREAK_INTERRUPT = Mask<6, 1>();
    static constexpr u32 INTERRUPTS = ERROR_INTERRUPT | TRANSFER_INTERRUPT | BREAK_INTERRUPT;
  };

  struct Cover : Register32
  {
    static constexpr u32 INTERRUPT = Mask<2, 1>();

    constexpr bool IsOpen() const { return Bit<0>(); }
    constexpr void SetOpen(bool open) { SetBit<0>(open); }
  };

  struct Control : Register32
  {
    static constexpr u32 WRITABLE_BITS = Mask<0, 3>();

    constexpr bool Started() const { return Bit<0>(); }
    constexpr void SetStarted(bool started) { SetBit<0>(started); }
  };

  struct CommandWord : Register32
  {
    constexpr u8 Opcode() const { return u8(Bits<24, 8>()); }
    constexpr u8 Subcommand() const { return u8(Bits<16, 8>()); }
    constexpr u8 ReadSubcommand() const { return u8(Bits<0, 8>()); }
    constexpr bool Ejects() const { return Bit<17>(); }
    constexpr bool Kills() const { return Bit<20>(); }
    constexpr bool EnablesStreaming() const { return Bit<16>(); }
    constexpr u8 StreamBufferLength() const { return u8(Bits<0, 4>()); }
  };

  struct Track
  {
    u64 End() const { return start + length; }

    u64 start = 0;
    u32 length = 0;
  };

  struct AudioStream
  {
    void DoState(PointerWrap& p);

    bool active = false;
    bool stop_at_track_end = false;
    // The disc offset of the next block to read.
    u64 position = 0;
    Track current;
    Track next;
    // How many blocks the step under way lasts.
    u32 pending_blocks = 0;
    bool enabled = false;
    u8 buffer_length = 0;
  };

  enum class Outcome
  {
    Done,
    Failed,
    // The last chunk of the read will end the command.
    Reading,
  };

  // DVDInterface.cpp
  void WriteControl(u32 value);
  std::pair<u32&, u32> InterruptBit(DIInterruptKind kind);
  void RefreshInterruptLine();
  void ScheduleCompletion(s64 ticks, DIReplyKind reply, DIInterruptKind interrupt);

  // DVDInterfaceCommands.cpp
  bool OfferToMediaBoard();
  Outcome RunCommand(DIReplyKind reply);
  void ConcludeCommand(DIReplyKind reply, Outcome outcome);
  Outcome Fail(DVDErrorCode code);
  Outcome RefuseCommand();
  Outcome TestUnlock();
  Outcome Inquire();
  Outcome Read(DIReplyKind reply);
  Outcome ReadBurstCuttingArea();
  Outcome RequestError();
  Outcome StopMotor();
  bool CanReadDisc();
  void NoteReadMade();
  Outcome StartDiscRead(u64 offset, u32 address, u32 length, u32 output_length,
                        const DiscIO::Partition& partition, DIReplyKind reply);
  void ScheduleTimedReads(u64 offset, u32 length, const DiscIO::Partition& partition, u32 address,
                          DIReplyKind reply);
  u64 CommandOffset() const { return u64{m_command_offset} * 4; }

  // DVDInterfaceAudio.cpp
  Outcome ControlAudioStream();
  void QueueTrack(const Track& track);
  void StartNextTrack();
  Outcome RequestAudioStatus();
  Outcome ConfigureAudio();
  void DTKStreamingCallback(DIInterruptKind interrupt, std::span<const u8> data, s64 cycles_late);
  void PlayPendingBlocks(std::span<const u8> data);
  Track TakeStreamBlocks(u32 max_blocks);

  // DVDInterfaceDisc.cpp
  void RegisterDiscEvents();
  void InsertPendingDisc();

  Status m_status;
  Cover m_cover;
  CommandWord m_command;
  u32 m_command_offset = 0;
  u32 m_command_length = 0;
  u32 m_dma_address = 0;
  u32 m_dma_length = 0;
  Control m_control;
  u32 m_immediate_data = 0;
  u32 m_configuration = 0;

  DTKDecoder m_decoder;
  AudioStream m_stream;

  DVDDriveState m_drive_state = DVDDriveState::CoverOpen;
  DVDErrorCode m_error_code = DVDErrorCode::None;
  // An earlier chunk of the read under way could not be read.
  bool m_chunk_failed = false;
  u64 m_disc_end_offset = 0;
  ReadAheadBuffer m_read_buffer;

  std::string m_disc_path_to_insert;
  std::vector<std::string> m_auto_disc_change_paths;
  size_t m_auto_disc_change_index = 0;

  CoreTiming::EventType* m_finish_event = nullptr;
  CoreTiming::EventType* m_auto_change_event = nullptr;
  CoreTiming::EventType* m_eject_event = nullptr;
  CoreTiming::EventType* m_insert_event = nullptr;
  Core::System& m_system;
};
}  // namespace DVD
