/*
 * Opens a disc image by path and picks its reader from the first four bytes. A recognised magic
 * settles the choice: whatever that format's Create returns is the result, with no second try as a
 * plain image.
 */
#include "DiscIO/BlobReader.h"

#include "Common/DirectIOFile.h"
#include "DiscIO/Images/CISOBlob.h"
#include "DiscIO/Images/CompressedBlob.h"
#include "DiscIO/Images/NFSBlob.h"
#include "DiscIO/Images/PlainBlob.h"
#include "DiscIO/Images/TGCBlob.h"
#include "DiscIO/Images/WbfsBlob.h"
#include "DiscIO/VirtualDisc/DirectoryBlob.h"
#include "DiscIO/WIA/WIABlob.h"

namespace DiscIO
{
std::unique_ptr<BlobReader> CreateBlobReader(const std::string& path)
{
  DirectIOFile file(path, DirectIOFile::AccessMode::Read);
  u32 magic;
  // A file too short to hold the magic gives null, before the path is looked at.
  if (!file.IsOpen() || !file.OffsetRead(0, &magic, sizeof(magic)))
    return nullptr;

  switch (magic)
  {
  case WIAFileReader::MAGIC:
    return WIAFileReader::Create(std::move(file), path);
  case RVZFileReader::MAGIC:
    return RVZFileReader::Create(std::move(file), path);
  case CISOFileReader::MAGIC:
    return CISOFileReader::Create(std::move(file));
  case WbfsFileReader::MAGIC:
    return WbfsFileReader::Create(std::move(file), path);
  case NFSFileReader::MAGIC:
    return NFSFileReader::Create(std::move(file), path);
  case TGCFileReader::MAGIC:
    return TGCFileReader::Create(std::move(file));
  case CompressedBlobReader::MAGIC:
    return CompressedBlobReader::Create(std::move(file), path);
  }

  // These two forms are recognised by path, so they must be tried before the plain reader, which
  // would otherwise take the file. The handle has not been moved yet at this point.
  if (IsExtractedDiscPath(path))
    return DirectoryBlobReader::Create(path);
  if (auto split = SplitPlainFileReader::Create(path))
    return split;
  return PlainFileReader::Create(std::move(file));
}
}  // namespace DiscIO
