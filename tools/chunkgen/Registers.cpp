/*
 * Merges an instruction's GPR masks with its use of CTR and the carry into one set.
 */
#include "Registers.h"

namespace ChunkGen
{
Registers ReadBy(const Slot& slot)
{
  Registers read = Registers::FromMask(slot.op.gprs_read.Mask());
  // Counting down needs the old value, so CTR is both read and written.
  read.Set(CTR, slot.DecrementsCTR());
  read.Set(CA, NamesCarry(slot, FL_READS_CA));
  return read;
}

Registers WrittenBy(const Slot& slot)
{
  Registers written = Registers::FromMask(slot.op.gprs_written.Mask());
  written.Set(CTR, slot.DecrementsCTR());
  written.Set(CA, NamesCarry(slot, FL_WRITES_CA));
  return written;
}

bool NamesCarry(const Slot& slot, u64 flag)
{
  return slot.operation.kind != Operation::Kind::Untranslated && slot.op.info->Has(flag);
}
}  // namespace ChunkGen
