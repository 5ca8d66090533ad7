/*
 * Passes reads straight through to one file or to a FileSequence of parts. The split reader's
 * Create finds the parts by counting upwards from the first path until a file cannot be opened.
 */
#include "DiscIO/Images/PlainBlob.h"

#include <fmt/core.h>

namespace DiscIO
{
std::unique_ptr<BlobReader> PlainFileReader::Create(DirectIOFile file)
{
  return file.IsOpen() ? std::make_unique<PlainFileReader>(std::move(file)) : nullptr;
}

PlainFileReader::PlainFileReader(DirectIOFile file)
    : m_file(std::move(file)), m_size(m_file.GetSize())
{
}

bool PlainFileReader::Read(u64 offset, u64 length, u8* out)
{
  return m_file.OffsetRead(offset, out, length);
}

std::unique_ptr<BlobReader> SplitPlainFileReader::Create(std::string_view first_path)
{
  constexpr std::string_view FIRST_SUFFIX = ".part0.iso";
  if (!first_path.ends_with(FIRST_SUFFIX))
    return nullptr;
  const std::string_view stem = first_path.substr(0, first_path.size() - FIRST_SUFFIX.size());

  FileSequence parts;
  for (;;)
  {
    DirectIOFile part(fmt::format("{}.part{}.iso", stem, parts.GetFileCount()),
                      DirectIOFile::AccessMode::Read);
    // The first gap ends the search, so a part numbered after it is ignored.
    if (!part.IsOpen())
      break;
    if (part.GetSize() == 0)
      return nullptr;
    parts.Append(std::move(part));
  }
  // A lone ".part0.iso" is not treated as split, so this returns null for it.
  if (parts.GetFileCount() < 2)
    return nullptr;
  return std::make_unique<SplitPlainFileReader>(std::move(parts));
}

std::unique_ptr<BlobReader> SplitPlainFileReader::CopyReader() const
{
  return std::make_unique<SplitPlainFileReader>(m_parts);
}
}  // namespace DiscIO
