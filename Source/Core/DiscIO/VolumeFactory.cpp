/*
 * Recognises an image by the magic numbers near its start and builds the matching volume around
 * it. Callers pass a path or an open reader; a path is opened first, and every route ends in
 * CreateDiscFromBlob or in the CreateWAD that takes a reader. Both return null for a missing
 * reader or an unknown format, so callers have one result to check.
 */
#include "Common/Config/Config.h"
#include "Core/Config/BootSettings.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/Images/CachedBlob.h"
#include "DiscIO/Volume.h"
#include "DiscIO/Volumes/VolumeGC.h"
#include "DiscIO/Volumes/VolumeWad.h"
#include "DiscIO/Volumes/VolumeWii.h"

namespace DiscIO
{
namespace
{
bool HoldsWiiDisc(BlobReader& reader)
{
  // A failed read gives an empty optional, which equals no magic number, so a file that is too
  // short simply fails the test.
  return reader.ReadSwapped<u32>(DiscHeader::WII_MAGIC) == WII_DISC_MAGIC;
}

bool HoldsDisc(BlobReader& reader)
{
  return HoldsWiiDisc(reader) ||
         reader.ReadSwapped<u32>(DiscHeader::GAMECUBE_MAGIC) == GAMECUBE_DISC_MAGIC;
}

// The low half of the header's size, 0x20, followed by the type "Is" or "ib".
bool HoldsWAD(BlobReader& reader)
{
  const std::optional<u32> signature = reader.ReadSwapped<u32>(2);
  return signature == 0x0020'4973u || signature == 0x0020'6962u;
}
}  // namespace

std::unique_ptr<Volume> CreateDiscFromBlob(std::unique_ptr<BlobReader> reader)
{
  if (!reader || !HoldsDisc(*reader))
    return nullptr;
  if (HoldsWiiDisc(*reader))
    return std::make_unique<VolumeWii>(std::move(reader));
  return std::make_unique<VolumeGC>(std::move(reader));
}

std::unique_ptr<Volume> CreateDisc(const std::string& path)
{
  std::unique_ptr<BlobReader> reader = CreateBlobReader(path);
  // HoldsDisc runs before the wrap, so only discs are cached and scrubbed; anything else goes on
  // unwrapped and is refused by CreateDiscFromBlob.
  if (reader && GetSettingBool(Config::Core::LoadGameIntoMemory) && HoldsDisc(*reader))
    reader = CachedBlobReader::Wrap(std::move(reader), CachedBlobReader::Scrub::Yes);
  return CreateDiscFromBlob(std::move(reader));
}

std::unique_ptr<Volume> CreateWAD(std::unique_ptr<BlobReader> reader)
{
  if (!reader || !HoldsWAD(*reader))
    return nullptr;
  return std::make_unique<VolumeWAD>(std::move(reader));
}

std::unique_ptr<Volume> CreateWAD(const std::string& path)
{
  return CreateWAD(CreateBlobReader(path));
}

std::unique_ptr<Volume> CreateVolume(std::unique_ptr<BlobReader> reader)
{
  if (reader && HoldsDisc(*reader))
    return CreateDiscFromBlob(std::move(reader));
  return CreateWAD(std::move(reader));
}

std::unique_ptr<Volume> CreateVolume(const std::string& path)
{
  return CreateVolume(CreateBlobReader(path));
}
}  // namespace DiscIO
