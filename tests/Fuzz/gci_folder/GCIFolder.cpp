// A card made of a folder that holds one GCI file: the file's directory entry, the blocks that it
// claims, and the card that the guest reads from them.

#include <array>
#include <filesystem>
#include <fstream>

#include "Core/HW/GCMemcard/CardHeaderData.h"
#include "Core/HW/GCMemcard/GCIFolder.h"
#include "Core/HW/GCMemcard/GCMemcardDirectory.h"
#include "Fuzz/Support/FuzzInput.h"

namespace
{
constexpr u16 CARD_MEGABITS = 16;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  const std::string folder = Fuzz::EmptyFolder() + "/";
  std::ofstream(folder + "01-GQZE-save.gci", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));

  Memcard::GCMemcardDirectory card(folder, ExpansionInterface::SlotId::A,
                                   MakeCardHeaderData({}, CARD_MEGABITS, false, 0, 0, 0),
                                   Memcard::GameNumberOf("GQZE4K"));
  static std::array<u8, Memcard::BLOCK_SIZE> block;
  for (u32 address = 0; address < CARD_MEGABITS * Memcard::BYTES_PER_MEGABIT;
       address += Memcard::BLOCK_SIZE)
    card.Read(address, Memcard::BLOCK_SIZE, block.data());
  return 0;
}
