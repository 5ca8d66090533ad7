// A single save outside its card, and the three file formats that hold one.

#pragma once

#include <string>
#include <vector>

#include "Core/HW/GCMemcard/CardBlocks.h"

namespace Memcard
{
struct ExportedSave
{
  DirectoryEntry entry;
  // In chain order.
  std::vector<CardBlock> blocks;
};

enum class ExportFormat
{
  GCI,
  GCS,
  SAV,
};

enum class StoreResult
{
  Stored,
  CannotOpen,
  CannotWrite,
};

// Without an extension.
std::string MakeExportFileName(const DirectoryEntry& entry);
// A file that is already there is replaced as a whole or not at all.
StoreResult StoreSaveFile(const std::string& path, const ExportedSave& save, ExportFormat format);
}  // namespace Memcard
