/*
 * Reads a .gxl log into memory and checks it on the way. Load reads the fixed header, lets
 * Validate reject or complete it, and then either just overrides the memory settings or compares
 * the console's memory and goes on to the registers, texture memory and frames. A caller that
 * wants both must do the flags-only load before the console's memory is set up, since the full
 * load refuses a mismatch. File contents are read through Reader, and a failed read discards the
 * half-filled object.
 */
#include "Core/FifoPlayer/FifoDataFile.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "Common/Alert.h"
#include "Common/Config/Config.h"
#include "Common/IOFile.h"
#include "Core/Config/BootSettings.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
constexpr u32 MAGIC = 0x5C3A'7E19;
constexpr u32 LOADER_VERSION = 6;

constexpr u32 FIRST_VERSION_WITH_SOUND_EFB_COPIES = 2;
constexpr u32 FIRST_VERSION_WITH_TEXTURE_MEMORY = 4;
constexpr u32 FIRST_VERSION_WITH_MEMORY_SIZES = 5;
constexpr u32 FIRST_VERSION_WITH_GAME_ID = 6;

constexpr u32 FLAG_WII = 1 << 0;
constexpr u32 LARGEST_MEM1 = 0x0800'0000;
constexpr u32 LARGEST_MEM2 = 0x1000'0000;

// The file's records are little-endian and aligned to four bytes only.
struct FileOffset
{
  // The high half is widened first, because a u32 cannot be shifted by 32. With high 1 and low
  // 0x10 the offset is 0x1'0000'0010.
  u64 Get() const { return u64{high} << 32 | low; }

  // Two halves instead of one u64, which would usually be aligned to eight bytes and so move the
  // header's first range from byte 12 to byte 16.
  u32 low;
  u32 high;
};

struct FileRange
{
  FileOffset offset;
  u32 count;
};

struct FrameRecord
{
  FileRange fifo_data;
  u32 fifo_start;
  u32 fifo_end;
  FileRange memory_updates;
  std::array<u8, 32> reserved;
};

struct MemoryUpdateRecord
{
  u32 fifo_position;
  u32 address;
  FileRange data;
  u8 type;
  std::array<u8, 3> reserved;
};

static_assert(sizeof(FrameRecord) == 64 && sizeof(MemoryUpdateRecord) == 24);

void ReportUnreadable()
{
  ALERT_CRITICAL("Failed to read GXL file.");
}
}  // namespace

struct FifoDataFile::Header
{
  bool Validate();
  void OverrideMemorySizes() const;
  bool CheckMemorySizes() const;

  u32 magic;
  u32 version;
  u32 minimum_loader_version;
  FileRange bp_registers;
  FileRange cp_registers;
  FileRange xf_memory;
  FileRange xf_registers;
  FileRange frames;
  u32 flags;
  FileRange texture_memory;
  u32 mem1_size;
  u32 mem2_size;
  std::array<char, 8> game_id;
  std::array<u8, 24> reserved;
};

// Checks every range against the file's size before it allocates for it.
class FifoDataFile::Reader
{
public:
  // m_size is computed from m_file, so m_file must stay declared before it.
  explicit Reader(File::IOFile file) : m_file(std::move(file)), m_size(m_file.GetSize()) {}

  u64 GetSize() const { return m_size; }

  // Bytes go straight into the elements, so T must have exactly the file's layout. An empty span
  // succeeds without touching the file.
  template <typename T>
  bool Read(u64 offset, std::span<T> elements)
  {
    return Contains(offset, elements.size_bytes()) &&
           (elements.empty() ||
            (m_file.Seek(s64(offset)) && m_file.ReadArray(elements.data(), elements.size())));
  }

  template <typename T>
  bool Read(FileRange range, std::vector<T>& elements)
  {
    // The product is formed in 64 bits: 0x0400'0000 records of 64 bytes would wrap to 0 in 32 bits
    // and pass the check.
    if (!Contains(range.offset.Get(), u64{range.count} * sizeof(T)))
      return false;
    elements.resize(range.count);
    return Read(range.offset.Get(), std::span(elements));
  }

  // Words that the file lacks stay as they are, and those in excess are ignored.
  bool ReadWords(FileRange range, std::span<u32> words)
  {
    return Read(range.offset.Get(), words.first(std::min<size_t>(range.count, words.size())));
  }

private:
  bool Contains(u64 offset, u64 size) const
  {
    // Subtracting avoids a sum that could wrap for a huge offset. In a file of 100 bytes, 20 bytes
    // at offset 90 are refused, as only 10 are left. An empty range passes at any offset.
    return size == 0 || (offset <= m_size && size <= m_size - offset);
  }

  File::IOFile m_file;
  u64 m_size;
};

// Also fills in what early versions lack.
bool FifoDataFile::Header::Validate()
{
  // Header is private to FifoDataFile, so its layout is checked inside a member, where the name is
  // accessible.
  static_assert(sizeof(Header) == 128 && offsetof(Header, game_id) == 0x60);

  if (magic != MAGIC)
  {
    ALERT_CRITICAL("GXL file magic number is incorrect: got {0:08x}, expected {1:08x}", magic,
                   MAGIC);
    return false;
  }
  // What counts is the oldest loader that the file accepts, not the file's own version: version 7
  // with a minimum of 6 still loads.
  if (minimum_loader_version > LOADER_VERSION)
  {
    ALERT_CRITICAL(
        "The GXL's minimum loader version ({0}) exceeds the version of this FIFO Player ({1})",
        minimum_loader_version, LOADER_VERSION);
    return false;
  }

  // This has to come before the range check, which would otherwise judge bytes that early files do
  // not use for sizes.
  if (version < FIRST_VERSION_WITH_MEMORY_SIZES)
  {
    mem1_size = Memory::MEM1_SIZE_RETAIL;
    mem2_size = Memory::MEM2_SIZE_RETAIL;
  }
  // MEM2 may be 0, for a console that has none, but MEM1 may not.
  if (mem1_size == 0 || mem1_size > LARGEST_MEM1 || mem2_size > LARGEST_MEM2)
  {
    ReportUnreadable();
    return false;
  }
  return true;
}

void FifoDataFile::Header::OverrideMemorySizes() const
{
  SetVolatileSetting(Config::Core::RAMOverrideEnable, true);
  SetVolatileSetting(Config::Core::MEM1Size, mem1_size);
  SetVolatileSetting(Config::Core::MEM2Size, mem2_size);
}

bool FifoDataFile::Header::CheckMemorySizes() const
{
  const Memory::MemoryManager& memory = Core::System::GetInstance().GetMemory();
  const u32 mem1 = memory.GetRamSizeReal();
  const u32 mem2 = memory.GetExRamSizeReal();
  if (mem1 == mem1_size && mem2 == mem2_size)
    return true;

  ALERT_CRITICAL("Emulated memory size mismatch!\n"
                 "Current: MEM1 {0:08X} ({1} MiB), MEM2 {2:08X} ({3} MiB)\n"
                 "GXL: MEM1 {4:08X} ({5} MiB), MEM2 {6:08X} ({7} MiB)",
                 mem1, mem1 >> 20, mem2, mem2 >> 20, mem1_size, mem1_size >> 20, mem2_size,
                 mem2_size >> 20);
  return false;
}

std::unique_ptr<FifoDataFile> FifoDataFile::Load(const std::string& path, bool flags_only)
{
  File::IOFile stream(path, "rb");
  if (!stream)
    return nullptr;

  Reader reader(std::move(stream));
  if (reader.GetSize() == 0)
  {
    ALERT_CRITICAL("GXL file size is 0; corrupt/incomplete file?");
    return nullptr;
  }

  Header header;
  if (!reader.Read(0, std::span(&header, 1)))
  {
    ReportUnreadable();
    return nullptr;
  }
  if (!header.Validate())
    return nullptr;

  auto file = std::make_unique<FifoDataFile>();
  file->m_version = header.version;
  file->m_flags = header.flags;
  // The field need not end in a null, as find stops at the first one or at the field's end: six
  // letters and two nulls give six letters, and eight letters are all kept. Older logs keep the
  // default ID.
  if (header.version >= FIRST_VERSION_WITH_GAME_ID)
    file->m_game_id.assign(header.game_id.begin(), std::ranges::find(header.game_id, '\0'));

  if (flags_only)
  {
    header.OverrideMemorySizes();
    return file;
  }

  if (!header.CheckMemorySizes())
    return nullptr;
  if (!file->ReadInitialState(reader, header) || !file->ReadFrames(reader, header))
  {
    ReportUnreadable();
    return nullptr;
  }
  return file;
}

// Texture memory is always whole, whatever size the header gives it.
bool FifoDataFile::ReadInitialState(Reader& reader, const Header& header)
{
  // Logs before version 4 carry no texture memory and are left with zeros.
  m_texture_memory.resize(TMEM_SIZE);
  return reader.ReadWords(header.bp_registers, m_bp_registers) &&
         reader.ReadWords(header.cp_registers, m_cp_registers) &&
         reader.ReadWords(header.xf_memory, m_xf_memory) &&
         reader.ReadWords(header.xf_registers, m_xf_registers) &&
         (header.version < FIRST_VERSION_WITH_TEXTURE_MEMORY ||
          reader.Read(header.texture_memory.offset.Get(), std::span(m_texture_memory)));
}

bool FifoDataFile::ReadFrames(Reader& reader, const Header& header)
{
  std::vector<FrameRecord> records;
  if (!reader.Read(header.frames, records))
    return false;

  for (const FrameRecord& record : records)
  {
    FifoLogFrame frame = {{}, record.fifo_start, record.fifo_end, {}};
    std::vector<MemoryUpdateRecord> updates;
    if (!reader.Read(record.fifo_data, frame.fifo_data) ||
        !reader.Read(record.memory_updates, updates))
    {
      return false;
    }

    for (const MemoryUpdateRecord& update : updates)
    {
      // Appended with empty data first, so that the bytes are then read straight into their final
      // place.
      frame.memory_updates.push_back({update.fifo_position, update.address, {}, update.type});
      if (!reader.Read(update.data, frame.memory_updates.back().data))
        return false;
    }
    AppendFrame(std::move(frame));
  }
  return true;
}

bool FifoDataFile::IsWii() const
{
  return (m_flags & FLAG_WII) != 0;
}

bool FifoDataFile::IsLegacyVersion() const
{
  return m_version < FIRST_VERSION_WITH_SOUND_EFB_COPIES;
}
