// The dispatcher: the generated loop that advances time, finds the block at pc, has missing blocks
// compiled, and leaves when the CPU stops.

#pragma once

#include "Core/PowerPC/Jit64/Support/CommonAsmRoutines.h"

class Jit64AsmRoutineManager final : public CommonAsmRoutines
{
public:
  // Answers whether another core wants to run the code at an address.
  using AddressClaim = bool (*)(u32 address);

  // Where a predicted call leaves its return marker, above the host's return address.
  static constexpr X64Operand RETURN_MARKER = X64::Mem(X64::RSP, 8);

  using CommonAsmRoutines::CommonAsmRoutines;

  void Init(AddressClaim claims_address);
  // May be called from the host routines that the dispatcher calls.
  void Regenerate();

  // Drops the predicted returns.
  static void ResetStack(X64Emitter& emitter);

private:
  void Generate();
  void GenerateDispatcher();
  void GenerateEntryMapLookup(const u8* compile);
  void GenerateFallbackTableLookup(const u8* compile);

  AddressClaim m_claims_address = nullptr;
};
