// The folder tree of one disc partition. Entries point into their file system and must not outlive
// it.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace DiscIO
{
class Volume;
struct Partition;

class FileInfo
{
public:
  class ChildIterator
  {
  public:
    explicit ChildIterator(std::unique_ptr<FileInfo> entry) : m_entry(std::move(entry)) {}

    const FileInfo& operator*() const { return *m_entry; }
    const FileInfo* operator->() const { return m_entry.get(); }
    ChildIterator& operator++()
    {
      m_entry->Advance();
      return *this;
    }
    bool operator==(const ChildIterator& other) const
    {
      return m_entry->EntryIdentity() == other.m_entry->EntryIdentity();
    }

  private:
    std::unique_ptr<FileInfo> m_entry;
  };

  virtual ~FileInfo() = default;
  virtual std::unique_ptr<FileInfo> Clone() const = 0;

  // The direct children, in the disc's order. A file has none.
  ChildIterator begin() const { return ChildIterator(FirstChild()); }
  ChildIterator end() const { return ChildIterator(EndChild()); }

  virtual bool IsRoot() const = 0;
  virtual bool IsDirectory() const = 0;

  // Where a file's bytes lie in the partition.
  virtual u64 GetOffset() const = 0;
  virtual u32 GetSize() const = 0;

  // The entries at any depth below a directory.
  virtual u32 GetTotalChildren() const = 0;

  virtual std::string GetName() const = 0;
  virtual bool NameEqualsIgnoringCase(std::string_view name) const = 0;
  // No path starts with a slash; that of a directory ends with one.
  virtual std::string GetPath() const = 0;

protected:
  virtual std::unique_ptr<FileInfo> FirstChild() const = 0;
  virtual std::unique_ptr<FileInfo> EndChild() const = 0;
  virtual const void* EntryIdentity() const = 0;
  // Becomes the next sibling.
  virtual void Advance() = 0;
};

class FileSystem
{
public:
  virtual ~FileSystem() = default;

  virtual bool IsValid() const = 0;
  virtual const FileInfo& GetRoot() const = 0;

  // The file that holds this byte of the partition. Calls from several threads need a lock.
  virtual std::unique_ptr<FileInfo> FindByOffset(u64 offset) const = 0;
  // Only the case of ASCII letters is ignored.
  virtual std::unique_ptr<FileInfo> FindByPath(std::string_view path) const = 0;
};

// Visits the files at any depth below a directory.
void ForEachFile(const FileInfo& directory, const std::function<void(const FileInfo&)>& visit);

// Both return the number of bytes read, which is 0 after any failure.
u64 ReadFile(const Volume& volume, const Partition& partition, const FileInfo* file, u8* out,
             u64 max_length, u64 offset_in_file = 0);
u64 ReadFile(const Volume& volume, const Partition& partition, std::string_view path, u8* out,
             u64 max_length, u64 offset_in_file = 0);
}  // namespace DiscIO
