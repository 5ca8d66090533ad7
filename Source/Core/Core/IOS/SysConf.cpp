/*
 * Reads the settings file into a vector of entries and writes the vector back as a whole image.
 * The constructor runs Parse once, lookups and edits then work on memory alone, and Save, which
 * the destructor also calls, turns the entries into bytes through Serialize. Parse and Serialize
 * share the layout constants and LengthFieldSize, so a change to the layout has to be made on both
 * sides.
 */
#include "Core/IOS/SysConf.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Common/Swap.h"
#include "Core/IOS/FS/FileSystem.h"

namespace
{
constexpr std::string_view SYSCONF_PATH = "/shared2/sys/SYSCONF";
constexpr std::string_view HEADER_MAGIC = "SCv0";
constexpr std::string_view FOOTER_MAGIC = "SCed";
constexpr size_t COUNT_OFFSET = 4;
constexpr size_t OFFSETS_OFFSET = 6;
constexpr size_t FOOTER_OFFSET = SysConf::FILE_SIZE - FOOTER_MAGIC.size();
// The descriptor byte: the type in the top three bits, the name's length less one below.
constexpr u8 TYPE_SHIFT = 5;
constexpr u8 NAME_LENGTH_MASK = 0x1F;

// Zero also marks the fixed-size types, which store no length; Serialize uses that to tell arrays
// from the rest.
size_t LengthFieldSize(SysConf::Entry::Type type)
{
  return type == SysConf::Entry::BigArray ? 2 : type == SysConf::Entry::SmallArray ? 1 : 0;
}

size_t MaximumArrayLength(SysConf::Entry::Type type)
{
  return type == SysConf::Entry::BigArray ? 0xFFFF : 0xFF;
}

// There is no bounds check here, so the caller must have checked the image's size first.
bool HasMagic(std::span<const u8> image, size_t offset, std::string_view magic)
{
  return std::equal(magic.begin(), magic.end(), image.begin() + offset);
}

std::optional<SysConf::Entry> ParseEntry(std::span<const u8> bytes)
{
  if (bytes.empty())
    return std::nullopt;
  const auto type = SysConf::Entry::Type(bytes[0] >> TYPE_SHIFT);
  // The stored length is one less than the real one, so five bits cover 1 to 32 characters. For
  // example, 0x65 is type 3, a Byte, with a name of 5 + 1 = 6 characters.
  const size_t name_length = (bytes[0] & NAME_LENGTH_MASK) + 1;
  if (type < SysConf::Entry::BigArray || type > SysConf::Entry::Bool)
    return std::nullopt;

  size_t at = 1 + name_length;
  const size_t length_field = LengthFieldSize(type);
  // This check covers the name as well as the length field, and has to pass before either is read.
  if (bytes.size() < at + length_field)
    return std::nullopt;
  size_t data_size = GetSysConfEntrySize(type);
  if (length_field == 2)
    data_size = Common::ReadBigEndian<u16>(&bytes[at]);
  else if (length_field == 1)
    data_size = bytes[at];
  at += length_field;
  // Bytes left over after the data are ignored, so an entry may be followed by padding.
  if (bytes.size() < at + data_size)
    return std::nullopt;

  return SysConf::Entry{type, std::string(bytes.begin() + 1, bytes.begin() + 1 + name_length),
                        std::vector<u8>(bytes.begin() + at, bytes.begin() + at + data_size)};
}
}  // namespace

size_t GetSysConfEntrySize(SysConf::Entry::Type type)
{
  switch (type)
  {
  case SysConf::Entry::Byte:
  case SysConf::Entry::Bool:
    return 1;
  case SysConf::Entry::Short:
    return 2;
  case SysConf::Entry::Long:
    return 4;
  case SysConf::Entry::LongLong:
    return 8;
  default:
    return 0;
  }
}

SysConf::SysConf(std::shared_ptr<IOS::HLE::FS::FileSystem> fs) : m_fs(std::move(fs))
{
  const std::optional<std::vector<u8>> image =
      IOS::HLE::FS::ReadWholeFile(*m_fs, 0, 0, SYSCONF_PATH);
  if (!image)
    return;
  // One bad entry makes Parse reject the whole file, so no partly read list is ever kept. The
  // empty list that remains is what the destructor saves.
  if (std::optional<std::vector<Entry>> entries = Parse(*image))
    m_entries = std::move(*entries);
  else
    LOG_ERROR(CORE, "SYSCONF is damaged, and starts afresh");
}

SysConf::~SysConf()
{
  if (!Save())
    LOG_ERROR(CORE, "Failed to save SYSCONF");
}

// The pointer goes into the vector, so adding an entry can invalidate it.
SysConf::Entry* SysConf::GetEntry(std::string_view name)
{
  const auto found = std::ranges::find(m_entries, name, &Entry::name);
  return found != m_entries.end() ? &*found : nullptr;
}

const SysConf::Entry* SysConf::GetEntry(std::string_view name) const
{
  const auto found = std::ranges::find(m_entries, name, &Entry::name);
  return found != m_entries.end() ? &*found : nullptr;
}

// An entry that already exists is returned as it is, and the type asked for is then ignored. The
// reference holds only until the next entry is added.
SysConf::Entry& SysConf::GetOrAddEntry(std::string_view name, Entry::Type type)
{
  if (Entry* entry = GetEntry(name))
    return *entry;
  return m_entries.emplace_back(
      Entry{type, std::string(name), std::vector<u8>(GetSysConfEntrySize(type))});
}

std::optional<std::vector<u8>> SysConf::Serialize() const
{
  std::vector<u8> image(FILE_SIZE);
  std::ranges::copy(HEADER_MAGIC, image.begin());
  std::ranges::copy(FOOTER_MAGIC, image.begin() + FOOTER_OFFSET);
  if (m_entries.size() > 0xFFFF)
    return std::nullopt;
  Common::WriteBigEndian<u16>(&image[COUNT_OFFSET], u16(m_entries.size()));

  // The table has one offset more than there are entries, and the last marks the end of the data.
  // With one entry the data starts at 6 + 2 * 2 = 10; a Byte entry with a six-letter name takes 1
  // + 6 + 1 = 8 bytes, so the table holds 10 and 18.
  size_t at = OFFSETS_OFFSET + (m_entries.size() + 1) * sizeof(u16);
  for (size_t i = 0; i < m_entries.size(); ++i)
  {
    const Entry& entry = m_entries[i];
    const size_t length_field = LengthFieldSize(entry.type);
    const bool is_array = length_field != 0;
    if (entry.name.empty() || entry.name.size() > MAX_NAME_LENGTH ||
        (is_array ? entry.bytes.size() > MaximumArrayLength(entry.type)
                  : entry.bytes.size() != GetSysConfEntrySize(entry.type)))
    {
      return std::nullopt;
    }
    const size_t size = 1 + entry.name.size() + length_field + entry.bytes.size();
    // Passing this also proves that the offset table lies inside the image and that each offset
    // fits in 16 bits, as nothing goes past 0x3FFC.
    if (at + size > FOOTER_OFFSET)
      return std::nullopt;

    Common::WriteBigEndian<u16>(&image[OFFSETS_OFFSET + i * sizeof(u16)], u16(at));
    image[at++] = u8(entry.type << TYPE_SHIFT | (entry.name.size() - 1));
    at = std::ranges::copy(entry.name, image.begin() + at).out - image.begin();
    if (length_field == 2)
      Common::WriteBigEndian<u16>(&image[at], u16(entry.bytes.size()));
    else if (length_field == 1)
      image[at] = u8(entry.bytes.size());
    at += length_field;
    at = std::ranges::copy(entry.bytes, image.begin() + at).out - image.begin();
  }
  Common::WriteBigEndian<u16>(&image[OFFSETS_OFFSET + m_entries.size() * sizeof(u16)], u16(at));
  return image;
}

std::optional<std::vector<SysConf::Entry>> SysConf::Parse(std::span<const u8> image)
{
  // The size is compared first, since HasMagic relies on it.
  if (image.size() != FILE_SIZE || !HasMagic(image, 0, HEADER_MAGIC) ||
      !HasMagic(image, FOOTER_OFFSET, FOOTER_MAGIC))
  {
    return std::nullopt;
  }
  const size_t count = Common::ReadBigEndian<u16>(&image[COUNT_OFFSET]);
  // The whole table must end before the footer, which allows at most 8186 entries: 6 + 8187 * 2 =
  // 0x3FFC.
  const size_t first = OFFSETS_OFFSET + (count + 1) * sizeof(u16);
  if (first > FOOTER_OFFSET)
    return std::nullopt;

  std::vector<Entry> entries;
  for (size_t i = 0; i < count; ++i)
  {
    const size_t begin = Common::ReadBigEndian<u16>(&image[OFFSETS_OFFSET + i * sizeof(u16)]);
    const size_t end = Common::ReadBigEndian<u16>(&image[OFFSETS_OFFSET + (i + 1) * sizeof(u16)]);
    // An entry may not reach back into the header or the table, end before it begins, or touch the
    // footer. Its end is the next one's beginning, so the offsets can never decrease.
    if (begin < first || end < begin || end > FOOTER_OFFSET)
      return std::nullopt;
    std::optional<Entry> entry = ParseEntry(image.subspan(begin, end - begin));
    if (!entry)
      return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

bool SysConf::Save() const
{
  const std::optional<std::vector<u8>> image = Serialize();
  return image && IOS::HLE::FS::WriteWholeFile(*m_fs, 0, 0, SYSCONF_PATH, *image) ==
                      IOS::HLE::FS::ResultCode::Success;
}
