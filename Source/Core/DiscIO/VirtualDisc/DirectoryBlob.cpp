#include "DiscIO/VirtualDisc/DirectoryBlob.h"

#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"

namespace DiscIO
{
bool IsExtractedDiscPath(const std::string& dol_path, std::string* partition_root,
                         std::string* disc_root)
{
  constexpr std::string_view DOL_SUFFIX = "/sys/main.dol";
  const std::string forward_path = ReplaceAll(dol_path, "\\", "/");
  if (!forward_path.ends_with(DOL_SUFFIX))
    return false;

  const size_t root_separator = dol_path.size() - DOL_SUFFIX.size();
  const std::string root = dol_path.substr(0, root_separator + 1);
  if (File::GetSize(root + "sys/boot.bin") < DiscHeader::ID_SIZE)
    return false;

  if (partition_root)
    *partition_root = root;
  if (disc_root)
    *disc_root = root.substr(0, forward_path.substr(0, root_separator).rfind('/') + 1);
  return true;
}

std::unique_ptr<BlobReader> DirectoryBlobReader::Create(const std::string& dol_path)
{
  std::string partition_root, disc_root;
  if (!IsExtractedDiscPath(dol_path, &partition_root, &disc_root))
    return nullptr;
  auto game = VirtualPartition::FromFolder(partition_root, VirtualPartition::DiscType::Detect);
  if (!game)
    return nullptr;

  auto reader = std::make_unique<DirectoryBlobReader>();
  if (!game->is_wii)
    reader->BecomeGameCubeDisc(std::move(*game));
  else if (!reader->BecomeWiiDiscFromFolders(std::move(*game), disc_root))
    return nullptr;
  return reader;
}

std::unique_ptr<BlobReader> DirectoryBlobReader::CreateFromVolume(std::unique_ptr<Volume> volume,
                                                                  const RebuildHooks& hooks)
{
  if (!volume)
    return nullptr;
  auto reader = std::make_unique<DirectoryBlobReader>(std::move(volume));
  const Volume& source = *reader->m_wrapped_volume;
  auto game = VirtualPartition::FromVolume(source, source.GetGamePartition(),
                                           VirtualPartition::DiscType::Detect, hooks, *reader);
  if (!game)
    return nullptr;

  if (!game->is_wii)
    reader->BecomeGameCubeDisc(std::move(*game));
  else if (!reader->BecomeWiiDiscFromVolume(std::move(*game)))
    return nullptr;
  return reader;
}

DirectoryBlobReader::DirectoryBlobReader(std::unique_ptr<Volume> wrapped_volume)
    : m_wrapped_volume(std::move(wrapped_volume)), m_encryption_cache(*this)
{
}

void DirectoryBlobReader::BecomeGameCubeDisc(VirtualPartition game)
{
  m_disc.contents = std::move(game.contents);
  m_disc.size = game.data_size;
}

std::unique_ptr<BlobReader> DirectoryBlobReader::CopyReader() const
{
  auto copy = std::make_unique<DirectoryBlobReader>();
  copy->m_disc = m_disc;
  if (m_wrapped_volume)
  {
    copy->m_wrapped_volume = CreateDiscFromBlob(m_wrapped_volume->GetBlobReader().CopyReader());
    if (!copy->m_wrapped_volume)
      return nullptr;
  }
  return copy;
}

bool DirectoryBlobReader::Read(u64 offset, u64 length, u8* out)
{
  return RangeFits(offset, length, m_disc.size) && m_disc.contents.Read(offset, length, out, *this);
}

bool DirectoryBlobReader::SupportsReadWiiDecrypted(u64 offset, u64 length,
                                                   u64 partition_data_offset) const
{
  const auto found = m_disc.partitions_by_data_offset.find(partition_data_offset);
  return found != m_disc.partitions_by_data_offset.end() &&
         RangeFits(offset, length, found->second.data_size);
}

bool DirectoryBlobReader::ReadWiiDecrypted(u64 offset, u64 length, u8* out,
                                           u64 partition_data_offset)
{
  return SupportsReadWiiDecrypted(offset, length, partition_data_offset) &&
         m_disc.partitions_by_data_offset.at(partition_data_offset)
             .contents.Read(offset, length, out, *this);
}

bool DirectoryBlobReader::ReadSource(const PartitionSource& source, u64 position, u64 length,
                                     u8* out)
{
  const auto found = m_disc.partitions_by_data_offset.find(source.partition_data_offset);
  if (found == m_disc.partitions_by_data_offset.end())
    return false;

  const auto& [data_offset, partition] = *found;
  if (!m_disc.encrypted)
    return partition.contents.Read(source.offset + position, length, out, *this);
  return m_encryption_cache.ReadEncrypted(source.offset + position, length, out,
                                          {data_offset, partition.data_size, partition.title_key});
}

bool DirectoryBlobReader::ReadSource(const VolumeSource& source, u64 position, u64 length, u8* out)
{
  return m_wrapped_volume &&
         m_wrapped_volume->Read(source.offset + position, length, out, source.partition);
}
}  // namespace DiscIO
