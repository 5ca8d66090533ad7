// A hand-written module for one routine, which it gets wrong in the way that r7 asks for:
//
//   addi r3, r3, 1;  stw r3, 0(r4);  stw r3, 0(r5);  b .
//
// STRAY_STORE also stores r3 at 0x100(r4). Like the stores of a run that its test has let into the
// window, it tells the journal of itself only where the journal is set, which shuts the window.
// UNDERCHARGE charges three cycles for the whole loop of
//
//   mtctr r3;  bdnz .;  nop;  b .
//
// and STORE_THROUGH_HOST, for
//
//   lwz r6, 0(r4);  addi r3, r3, 1;  stw r3, 0(r4);  b .
//
// stores the word's complement itself first, and then the word through the host.

#pragma once

#include "Common/CommonTypes.h"

namespace FaultyModule
{
constexpr u32 ROUTINE = 0x8000'4000;
constexpr u32 END = ROUTINE + 12;

enum Fault : u32
{
  NONE,
  WRONG_REGISTER,
  MISSING_STORE,
  WRONG_STORE,
  WRONG_HARDWARE_WRITE,
  MISSING_HARDWARE_WRITE,
  UNDERCHARGE,
  STRAY_STORE,
  STORE_THROUGH_HOST,
};
}  // namespace FaultyModule
