// A raw memory card image: its header, both copies of the directory and of the allocation table,
// and each save that an export would take from it.

#include "Core/HW/GCMemcard/GCMemcard.h"
#include "Fuzz/Support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  auto [validity, card] = Memcard::GCMemcard::Open(Fuzz::AsFile({data, size}, ".raw"));
  if (!card)
    return 0;
  for (size_t index = 0; index < Memcard::DIRECTORY_ENTRIES; ++index)
  {
    card->EntryFirstBlock(index);
    card->EntryBlockCount(index);
    card->ExtractSave(index);
  }
  return 0;
}
