/*
 * Writes key and value records to a disk cache file, closes it and opens it again, sometimes after
 * damaging the bytes in between. One test pins the exact bytes on disk, the other the number of
 * records that survive each kind of damage and whether the file can still grow.
 */
#include <gtest/gtest.h>

#include "Support/ScratchFolder.h"
#include "VideoCommon/Shaders/Cache/ShaderDiskCacheFile.h"

namespace
{
using Records = std::vector<std::pair<u32, std::string>>;

constexpr std::size_t HEADER_SIZE = 48;
// Length, key, a value of five bytes, number.
constexpr std::size_t RECORD_SIZE = 17;

// Returns what the file held before.
Records ReadAndAppend(const std::string& path, const Records& additions = {})
{
  Records found;
  ShaderDiskCacheFile<u32> file;
  const u32 count = file.LoadAndOpen(path, [&found](u32 key, std::span<const u8> value) {
    found.emplace_back(key, std::string(value.begin(), value.end()));
  });
  EXPECT_EQ(count, found.size());

  // Appending comes after loading, which has opened the file. The file object ends with this
  // function, so callers can read the result from disk.
  for (const auto& [key, value] : additions)
    file.AppendRecord(key, {reinterpret_cast<const u8*>(value.data()), value.size()});
  return found;
}
}  // namespace

TEST(ShaderDiskCacheFile, TheLayoutIsFixed)
{
  const Support::ScratchFolder folder;
  ReadAndAppend(folder.Path("cache"), {{0x64636261, "xy"}});

  using namespace std::string_literals;
  const std::string bytes = folder.Read("cache");
  // The s suffix keeps the zero bytes; a plain literal would end at the first of them.
  EXPECT_EQ(bytes.substr(0, 8), "DCAC\4\0\1\0"s);
  // Length 2, the key 0x64636261 in little-endian order as abcd, the value, then the record's
  // number, counted from 1.
  EXPECT_EQ(bytes.substr(HEADER_SIZE), "\2\0\0\0abcdxy\1\0\0\0"s);
}

TEST(ShaderDiskCacheFile, ADamagedFileKeepsItsIntactBeginningAndGrowsFromThere)
{
  const auto overwrite = [](std::size_t offset, std::string text) {
    return [=](std::string& bytes) { bytes.replace(offset, text.size(), text); };
  };
  const auto cut = [](std::size_t size) { return [=](std::string& bytes) { bytes.resize(size); }; };
  const struct
  {
    const char* name;
    std::function<void(std::string&)> damage;
    std::size_t survivors;
  } cases[] = {
      {"none", [](std::string&) {}, 3},
      {"rubbish after the end", [](std::string& bytes) { bytes += "??"; }, 3},
      {"wrong number of the third", overwrite(HEADER_SIZE + 3 * RECORD_SIZE - 4, "\4"), 2},
      {"third cut short", cut(HEADER_SIZE + 3 * RECORD_SIZE - 1), 2},
      {"huge length of the second", overwrite(HEADER_SIZE + RECORD_SIZE, "\xFF\xFF\xFF\xFF"), 1},
      {"another build", overwrite(HEADER_SIZE - 1, "!"), 0},
      {"another key size", overwrite(4, "\x08"), 0},
      {"half a header", cut(20), 0},
  };

  for (const auto& [name, damage, survivors] : cases)
  {
    const Support::ScratchFolder folder;
    // Each value must have five letters for RECORD_SIZE to hold. The third record then ends at 48
    // + 3 * 17 = 99, and its number starts at 95.
    Records records = {{7, "seven"}, {8, "eight"}, {3, "three"}};
    ReadAndAppend(folder.Path("cache"), records);
    std::string bytes = folder.Read("cache");
    damage(bytes);
    const std::string path = folder.Write("cache", bytes);

    records.resize(survivors);
    EXPECT_EQ(ReadAndAppend(path, {{1, "one"}}), records) << name;
    records.emplace_back(1, "one");
    // Reading again shows that the new record directly follows the survivors, with no damaged
    // bytes left between them.
    EXPECT_EQ(ReadAndAppend(path), records) << name;
  }
}
