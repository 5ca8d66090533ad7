// An archive that a title install decrypts into: its node table, names and file data, walked as
// the installer unpacks it.

#include <string>

#include "Core/IOS/WFS/WFSI.h"
#include "Fuzz/Support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  IOS::HLE::ARCUnpacker unpacker;
  unpacker.AddBytes(std::span(data, size));
  size_t total = 0;
  unpacker.Extract([&](std::string_view name, std::span<const u8> contents) {
    total += name.size() + contents.size();
    return true;
  });
  return 0;
}
