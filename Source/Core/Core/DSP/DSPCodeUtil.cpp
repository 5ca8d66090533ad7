/*
 * Writes a program's raw bytes to a .bin file, then decodes them to 16-bit words and writes their
 * disassembly to a .txt file beside it.
 */
#include "Core/DSP/DSPCodeUtil.h"

#include <vector>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Swap.h"
#include "Core/DSP/DSPDisassembler.h"

namespace DSP
{
bool DumpUcode(const std::string& folder, std::span<const u8> bytes, u32 hash)
{
  // The folder is joined as it stands, so it must end with a separator.
  const std::string base = folder + fmt::format("DSP_UC_{:08X}", hash);
  const std::string binary_path = base + ".bin";
  File::CreateFullPath(binary_path);
  File::IOFile binary(binary_path, "wb");
  if (!binary || !binary.WriteBytes(bytes.data(), bytes.size()))
  {
    ALERT_WARNING("Can't dump UCode to file '{}'!!", binary_path);
    return false;
  }

  std::vector<u16> words(bytes.size() / 2);
  // Guest words are big-endian: bytes 00 21 give 0x0021. An odd last byte is left out of the
  // words.
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = Common::ReadBigEndian<u16>(&bytes[2 * i]);
  // The .bin file stays even when this returns false.
  if (words.empty())
    return false;

  DisassemblerSettings settings;
  settings.show_words = true;
  settings.show_address = true;
  settings.symbolic_addresses = true;
  settings.symbolic_registers = true;
  settings.lowercase_mnemonics = true;
  std::string text;
  if (!DSPDisassembler(settings).Disassemble(words, text))
    return false;
  return File::WriteStringToFile(base + ".txt", text);
}
}  // namespace DSP
