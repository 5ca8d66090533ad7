/*
 * Loads a save from its file in two stages, the directory entry first and the blocks when they are
 * wanted. The entry's block count decides how large the file must be, so the entry has to be
 * filled in before the blocks are read.
 */
#include "Core/HW/GCMemcard/GCIFile.h"

#include <algorithm>

#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"

namespace Memcard
{
bool GCIFile::ReadEntry()
{
  File::IOFile file;
  if (path.empty() || !file.Open(path, "rb"))
    return false;

  LOG_INFO(EXI, "Reading header from disk for {}", path);
  if (!file.ReadArray(&entry, 1))
  {
    LOG_ERROR(EXI, "Failed to read header for {}", path);
    return false;
  }
  return true;
}

GCIFile::ReadResult GCIFile::ReadBlocks()
{
  if (!blocks.empty())
    return ReadResult::Loaded;
  if (path.empty())
    return ReadResult::NotInFile;
  File::IOFile file(path, "rb");
  if (!file || !File::IsFile(path))
    return ReadResult::Unreadable;

  LOG_INFO(EXI, "Reading savedata from disk for {}", path);
  // A file of another size counts as not holding the save, so ProvideBlocks then supplies erased
  // blocks without marking them unreadable.
  if (file.GetSize() != ExpectedFileSize())
  {
    LOG_ERROR(EXI,
              "{}\nwas not loaded because it is an invalid GCI.\n File size ({:#x}) does not "
              "match the size recorded in the header ({:#x})",
              path, file.GetSize(), ExpectedFileSize());
    return ReadResult::NotInFile;
  }

  blocks.resize(entry.block_count);
  if (!file.Seek(sizeof(entry)) || !file.ReadArray(blocks.data(), blocks.size()))
  {
    LOG_ERROR(EXI, "Failed to read data from GCI file {}", path);
    // Blocks left here after a failed read would count as loaded at the next call.
    DropBlocks();
    return ReadResult::Unreadable;
  }
  return ReadResult::Loaded;
}

void GCIFile::ProvideBlocks()
{
  if (ReadBlocks() == ReadResult::Unreadable)
  {
    LOG_ERROR(EXI, "Failed to load data of {}", path);
    unreadable = true;
  }
  // Also fits blocks loaded earlier to a count that has changed since, and caps a count that no
  // card could hold.
  blocks.resize(std::min<u16>(entry.block_count, MAX_BLOCKS));
}

void GCIFile::DropBlocks()
{
  blocks = std::vector<CardBlock>();
  unreadable = false;
}

int GCIFile::IndexOfBlock(u16 block) const
{
  const auto found = std::ranges::find(block_numbers, block);
  // The position is within the save: with block numbers 5, 6 and 9, block 9 gives 2.
  return found == block_numbers.end() ? -1 : int(found - block_numbers.begin());
}

void GCIFile::DoState(PointerWrap& p)
{
  // A state cannot tell stand-ins from real blocks.
  if (unreadable)
    DropBlocks();
  p.Do(entry, dirty, path, blocks, block_numbers);
}
}  // namespace Memcard
