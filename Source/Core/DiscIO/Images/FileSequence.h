// Several files read as if they were joined end to end. A copy has handles of its own.

#pragma once

#include <vector>

#include "Common/DirectIOFile.h"

namespace DiscIO
{
class FileSequence
{
public:
  // The file stands for `size` bytes of the sequence.
  void Append(DirectIOFile file, u64 size);
  void Append(DirectIOFile file);

  size_t GetFileCount() const { return m_parts.size(); }
  u64 GetSize() const { return m_size; }

  bool Read(u64 offset, u64 length, void* out) const;

private:
  struct Part
  {
    DirectIOFile file;
    u64 start;
    u64 end;
  };

  std::vector<Part> m_parts;
  u64 m_size = 0;
};
}  // namespace DiscIO
