// A guest program as a DOL or an ELF file: its sections, its entry point and its symbols.

#include <vector>

#include "Core/Boot/ExecutableReader.h"
#include "Fuzz/Support/FuzzInput.h"

namespace
{
void Inspect(const ExecutableReader& reader)
{
  if (!reader.IsValid())
    return;
  reader.IsWii();
  // Each section's bytes must lie within the file, which the sanitizer sees when they are read.
  volatile u8 sum = 0;
  for (const ExecutableReader::Section& section : reader.GetSections())
  {
    for (const u8 byte : section.bytes)
      sum = sum + byte;
  }
  reader.ReadSymbols();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  Inspect(DolReader(std::vector<u8>(data, data + size)));
  Inspect(ElfReader(std::vector<u8>(data, data + size)));
  return 0;
}
