/*
 * Writes one save to a file of its own in any of three formats. The formats differ only in the
 * header: MakeHeader builds it from the directory entry, and StoreSaveFile puts the blocks behind
 * it unchanged. Everything goes through an AtomicFile, whose Commit decides the result.
 */
#include "Core/HW/GCMemcard/SaveExport.h"

#include <cstring>

#include <fmt/format.h>

#include "Common/AtomicFile.h"
#include "Common/FileUtil.h"
#include "Common/NandPaths.h"

namespace Memcard
{
namespace
{
constexpr size_t GCS_ENTRY_OFFSET = 0x110;
constexpr size_t SAV_ENTRY_OFFSET = 0x80;
constexpr size_t SAV_EXCHANGED_PAIRS[] = {0x06, 0x2C, 0x2E, 0x30, 0x32, 0x34,
                                          0x36, 0x38, 0x3A, 0x3C, 0x3E};

std::string MakeHeader(std::string signature, size_t entry_offset, const DirectoryEntry& entry)
{
  // Pads the signature with zeros up to where the entry belongs; for GCI, with offset 0, the
  // header is the entry alone.
  signature.resize(entry_offset, '\0');
  return signature.append(reinterpret_cast<const char*>(&entry), sizeof(entry));
}

// Empty for a format that does not exist.
std::string MakeHeader(DirectoryEntry entry, ExportFormat format)
{
  switch (format)
  {
  case ExportFormat::GCI:
    return MakeHeader("", 0, entry);
  case ExportFormat::GCS:
    // Changes this function's own copy, so the caller's entry keeps its count. All blocks still
    // follow the header.
    entry.block_count = 1;
    return MakeHeader("GCSAVE", GCS_ENTRY_OFFSET, entry);
  case ExportFormat::SAV:
  {
    std::string header = MakeHeader("DATELGC_SAVE", SAV_ENTRY_OFFSET, entry);
    // Swaps the two bytes of each pair within the entry: offset 0x06 exchanges header bytes 0x86
    // and 0x87.
    for (const size_t offset : SAV_EXCHANGED_PAIRS)
      std::swap(header[SAV_ENTRY_OFFSET + offset], header[SAV_ENTRY_OFFSET + offset + 1]);
    return header;
  }
  }
  return {};
}
}  // namespace

std::string MakeExportFileName(const DirectoryEntry& entry)
{
  return EscapeNandFileName(
      fmt::format("{}-{}-{}", entry.MakerCodeText(), entry.GameCodeText(), entry.FileName()));
}

StoreResult StoreSaveFile(const std::string& path, const ExportedSave& save, ExportFormat format)
{
  const std::string header = MakeHeader(save.entry, format);
  if (header.empty())
    return StoreResult::CannotWrite;
  if (File::IsWriteProtected(path))
    return StoreResult::CannotOpen;

  File::AtomicFile file(path);
  if (!file.IsOpen())
    return StoreResult::CannotOpen;
  file.WriteString(header);
  // The block count in the entry is not compared with the blocks here; WriteSave does that before
  // it calls.
  file.WriteArray(save.blocks.data(), save.blocks.size());
  return file.Commit() ? StoreResult::Stored : StoreResult::CannotWrite;
}
}  // namespace Memcard
