// Images that hold the disc's bytes as they are: in one file, or cut into numbered parts.

#pragma once

#include "DiscIO/BlobReader.h"
#include "DiscIO/Images/FileSequence.h"

namespace DiscIO
{
class PlainFileReader final : public BlobReader
{
public:
  static std::unique_ptr<BlobReader> Create(DirectIOFile file);
  explicit PlainFileReader(DirectIOFile file);

  BlobType GetBlobType() const override { return BlobType::PLAIN; }
  std::unique_ptr<BlobReader> CopyReader() const override { return Create(m_file.Duplicate()); }
  u64 GetRawSize() const override { return m_size; }
  u64 GetDataSize() const override { return m_size; }
  bool Read(u64 offset, u64 length, u8* out) override;

private:
  DirectIOFile m_file;
  u64 m_size;
};

class SplitPlainFileReader final : public BlobReader
{
public:
  // Takes the path of the first of at least two parts, "NAME.part0.iso".
  static std::unique_ptr<BlobReader> Create(std::string_view first_path);
  explicit SplitPlainFileReader(FileSequence parts) : m_parts(std::move(parts)) {}

  BlobType GetBlobType() const override { return BlobType::SPLIT_PLAIN; }
  std::unique_ptr<BlobReader> CopyReader() const override;
  u64 GetRawSize() const override { return m_parts.GetSize(); }
  u64 GetDataSize() const override { return m_parts.GetSize(); }
  bool Read(u64 offset, u64 length, u8* out) override { return m_parts.Read(offset, length, out); }

private:
  FileSequence m_parts;
};
}  // namespace DiscIO
