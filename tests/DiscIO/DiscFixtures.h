// Access to what make_fixtures.py has written, and to changed copies of it.

#pragma once

#include <random>

#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volume.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace DiscIO
{
inline std::string Fixture(std::string_view name)
{
  return Support::BuildPath("fixtures/discs/").append(name);
}

inline std::string Contents(std::string_view name)
{
  std::string bytes;
  EXPECT_TRUE(File::ReadFileToString(Fixture(name), bytes)) << name;
  return bytes;
}

// The string is taken by value, so the caller's copy stays unchanged. T sets the width that is
// overwritten: 0u changes four bytes, u8{1} one, and a u64 two neighbouring words. The offset plus
// that width must lie inside the string.
template <typename T>
std::string WithBigEndian(std::string bytes, size_t offset, T value)
{
  Common::WriteBigEndian<T>(&bytes[offset], value);
  return bytes;
}

inline u32 WordAt(const std::string& bytes, size_t offset)
{
  return Common::ReadBigEndian<u32>(&bytes[offset]);
}

inline std::optional<std::string> ReadRange(BlobReader& reader, u64 offset, u64 length)
{
  // The filler is not zero, so a reader that reports success without filling the buffer is not
  // mistaken for one that read zeros.
  std::string bytes(length, '?');
  if (!reader.Read(offset, length, reinterpret_cast<u8*>(bytes.data())))
    return std::nullopt;
  return bytes;
}

inline std::string ReadWholeFile(const Volume& volume, std::string_view path)
{
  // A file longer than 8 MiB comes back cut to that size; the count from ReadFile trims the
  // filler.
  std::string bytes(8 << 20, '?');
  bytes.resize(ReadFile(volume, volume.GetGamePartition(), path,
                        reinterpret_cast<u8*>(bytes.data()), bytes.size()));
  return bytes;
}

// Reads everything at once, then in odd steps, then at random.
inline void ExpectSameBytes(BlobReader& reader, const std::string& disc)
{
  const auto same = [&](u64 offset, u64 length) {
    // A failed read gives nullopt, which equals no string, so it fails the comparison as well.
    return ReadRange(reader, offset, length) == std::string_view(disc).substr(offset, length);
  };
  ASSERT_TRUE(same(0, disc.size()));
  for (u64 offset = 0; offset < disc.size(); offset += 10007)
    ASSERT_TRUE(same(offset, std::min<u64>(10007, disc.size() - offset))) << offset;

  std::mt19937 random(1);
  for (int i = 0; i < 20; ++i)
  {
    const u64 offset = random() % disc.size();
    // The limit doubles each round, from 4 bytes to 2 MiB, and a length of 0 can come up.
    const u64 length = std::min<u64>(random() % (4 << i), disc.size() - offset);
    ASSERT_TRUE(same(offset, length)) << offset << " + " << length;
  }
}

class DiscTest : public testing::Test
{
protected:
  // The array type counts the terminating null, so a literal must have exactly 16 characters to
  // compile.
  static IOS::HLE::AESKey Key(const char (&text)[17])
  {
    IOS::HLE::AESKey key;
    std::copy_n(text, key.size(), key.begin());
    return key;
  }

  DiscTest()
  {
    using enum IOS::HLE::IOSC::CommonKey;
    // The keys are shared by the whole process. GoogleTest builds a new fixture object for each
    // test, so setting them here restores what an earlier test removed.
    IOS::HLE::IOSC::SetCommonKey(Standard, Key("standard key 000"));
    IOS::HLE::IOSC::SetCommonKey(Korean, Key("korean key 11111"));
  }

  // Each gets a file of its own, since an earlier one may still be open.
  std::string Store(const std::string& bytes)
  {
    return m_scratch.Write("image" + std::to_string(m_stored++) + ".bin", bytes);
  }

  // Returns the copy's sys/main.dol.
  std::string CopyFolder(std::string_view fixture, std::string_view name)
  {
    EXPECT_TRUE(File::CreateFullPath(m_scratch.Path(name)));
    EXPECT_TRUE(File::Copy(Fixture(fixture), m_scratch.Path(name)));
    return m_scratch.Path(name) + "/sys/main.dol";
  }

  Support::ScratchFolder m_scratch;
  Support::LogCapture m_log;
  int m_stored = 0;
};
}  // namespace DiscIO
