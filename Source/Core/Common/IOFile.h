// A buffered file with a sticky good flag: any failure clears it and only a new Open sets it again,
// so a whole sequence of reads or writes can be tested once at its end.

#pragma once

#include <cstdio>
#include <ios>
#include <string>
#include <string_view>
#include <type_traits>

#include "Common/CommonTypes.h"

namespace File
{
// What other openers of the file may do. It has no effect on Linux.
enum class FileShareMode
{
  Default,
  AllowRead,
};

enum class SeekOrigin
{
  Begin,
  Current,
  End,
};

class IOFile
{
public:
  IOFile() = default;
  IOFile(std::string_view path, const char* mode, FileShareMode share = FileShareMode::Default);
  IOFile(IOFile&& other) noexcept;
  IOFile& operator=(IOFile&& other) noexcept;
  ~IOFile();

  void Swap(IOFile& other) noexcept;

  // The mode is that of fopen.
  bool Open(std::string_view path, const char* mode, FileShareMode share = FileShareMode::Default);
  bool Close();

  bool IsOpen() const { return m_stream != nullptr; }
  bool IsGood() const { return m_good; }
  explicit operator bool() const { return IsOpen() && IsGood(); }

  // Forgets earlier failures, for a caller that has dealt with them.
  void ClearError();

  template <typename T>
  bool ReadArray(T* elements, std::size_t count, std::size_t* count_read = nullptr)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return ReadElements(elements, sizeof(T), count, count_read);
  }

  template <typename T>
  bool WriteArray(const T* elements, std::size_t count)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return WriteBytes(elements, count * sizeof(T));
  }

  bool ReadBytes(void* data, std::size_t size, std::size_t* size_read = nullptr);
  bool WriteBytes(const void* data, std::size_t size);
  bool WriteString(std::string_view text) { return WriteBytes(text.data(), text.size()); }

  bool Seek(s64 offset, SeekOrigin origin = SeekOrigin::Begin);
  bool Flush();
  bool Resize(u64 size);

  // Without an open file the position is all ones and the size is 0.
  u64 Tell() const;
  u64 GetSize() const;

  std::FILE* GetStream() { return m_stream; }

private:
  bool ReadElements(void* data, std::size_t element_size, std::size_t count,
                    std::size_t* count_read);
  bool Record(bool succeeded);

  std::FILE* m_stream = nullptr;
  bool m_good = true;
};

// The stream's state tells whether it opened.
void OpenStreamUtf8(std::ofstream& stream, std::string_view path, std::ios_base::openmode mode);
void OpenStreamUtf8(std::ifstream& stream, std::string_view path, std::ios_base::openmode mode);
}  // namespace File
