// The disc drive's states, errors and ways of answering. The numbers are seen by the guest or
// stored in save states.

#pragma once

#include "Common/CommonTypes.h"

namespace DVD
{
enum class DIInterruptKind : u32
{
  Error,
  TransferComplete,
  Break,
  Cover,
};

// Who is waiting for a command or a read.
enum class DIReplyKind : u32
{
  // A chunk of a longer read, other than the last.
  None,
  Interrupt,
  IOS,
  DTK,
};

enum class DVDDriveState : u8
{
  Ready = 0,
  ReadyNoReadsMade = 1,
  CoverOpen = 2,
  DiscChanged = 3,
  MotorStopped = 5,
  DiscIdNotRead = 6,
};

enum class DVDErrorCode : u32
{
  None = 0,
  MotorStopped = 0x02'0400,
  DiscIdNotRead = 0x02'0401,
  MediumNotPresent = 0x02'3A00,
  UnrecoveredRead = 0x03'1100,
  InvalidCommand = 0x05'2000,
  AudioBufferNotSet = 0x05'2001,
  BlockOutOfRange = 0x05'2100,
  InvalidAudioCommand = 0x05'2401,
  InvalidPeriod = 0x05'2402,
  MediumChanged = 0x06'2800,
};

enum class EjectCause
{
  User,
  Software,
};
}  // namespace DVD
