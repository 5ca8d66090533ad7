/*
 * Serves a memory card from an image in memory while a thread brings the changes to one file. The
 * constructor loads or formats the image, and starts FlushLoop only if the file may be written.
 * Write, Erase and DoState work on m_image under m_flush_mutex and flag the blocks they change.
 * Flush takes those blocks into m_flush_copy under the same mutex, then writes the copy to disk
 * without holding it. The destructor ends the thread, which flushes once more on its way out.
 */
#include "Core/HW/GCMemcard/GCMemcardRaw.h"

#include <algorithm>
#include <limits>

#include "Common/Alert.h"
#include "Common/AtomicFile.h"
#include "Common/FileUtil.h"
#include "Common/IOFile.h"
#include "Common/PointerWrap.h"
#include "Common/Timer.h"
#include "Core/Config/SessionSettings.h"
#include "Core/Core.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/GCMemcard/GCMemcard.h"

namespace Memcard
{
GCMemcardRaw::GCMemcardRaw(std::string path, SlotId slot, u16 megabits, const SRAM& sram,
                           std::chrono::milliseconds flush_period)
    : MemoryCardStore(slot, megabits), m_path(std::move(path))
{
  bool readable = true;
  if (File::IsMissing(m_path))
  {
    FormatImage(sram);
    LOG_INFO(EXI, "No memory card found. A new one was created instead.");
  }
  else if (!LoadImage())
  {
    ALERT_WARNING("Could not read memory card file {0}.\n\nThe file is left as it is. The game "
                  "gets a blank card instead, and nothing that it saves there will be kept.",
                  m_path);
    FormatImage(sram);
    readable = false;
  }

  m_flush_copy = m_image;
  // Rounded up, so that a shorter last block has a flag too: an image of two and a half blocks
  // gets three.
  m_changed_blocks.assign((m_image.size() + BLOCK_SIZE - 1) / BLOCK_SIZE, false);
  // Without the thread nothing reaches the disk. Reads and writes still work on the image, but its
  // changes end with this object.
  if (readable && Config::Session::SaveDataWritable.Get())
  {
    // Done before the thread starts, so that it cannot meet a temporary file of a flush in
    // progress. Links are followed as in Flush, which writes next to the target and not next to
    // the link.
    File::DeleteLeftTemporary(File::FollowLinks(m_path));
    m_flush_thread = std::thread(&GCMemcardRaw::FlushLoop, this, flush_period);
  }
}

GCMemcardRaw::~GCMemcardRaw()
{
  // The trigger comes before the join, as FlushLoop leaves its wait early only for that. The
  // thread uses the members, so it has to end before they are destroyed.
  m_exit_trigger.Set();
  if (m_flush_thread.joinable())
    m_flush_thread.join();
}

bool GCMemcardRaw::LoadImage()
{
  File::IOFile file(m_path, "rb");
  if (!file || !File::IsFile(m_path) || file.GetSize() > std::numeric_limits<u32>::max())
    return false;

  LOG_INFO(EXI, "Reading memory card {}", m_path);
  m_image.resize(file.GetSize());
  if (!file.ReadBytes(m_image.data(), m_image.size()))
    return false;
  // The size of the file replaces the one passed to the constructor. This happens only after a
  // complete read, so a card formatted after a failure still has the requested size.
  m_megabits = u16(m_image.size() / BYTES_PER_MEGABIT);
  return true;
}

// The flash ID is that of slot A in either slot.
void GCMemcardRaw::FormatImage(const SRAM& sram)
{
  const u64 now = u64(Common::Timer::LocalTimeSeconds()) - ExpansionInterface::CEXIIPL::GC_EPOCH;
  m_image = GCMemcard::FormatImage(MakeCardHeaderData(sram.flash_ids[0], m_megabits,
                                                      m_path.contains(".JAP.raw"), sram.clock_bias,
                                                      sram.language, now));
}

s32 GCMemcardRaw::Read(u32 address, u32 length, u8* destination)
{
  if (!Contains(address, length))
  {
    ALERT_WARNING("MemoryCard: Read called with invalid source address ({0:#x})", address);
    return -1;
  }
  std::copy_n(m_image.begin() + address, length, destination);
  return length;
}

s32 GCMemcardRaw::Write(u32 address, u32 length, const u8* source)
{
  if (!Contains(address, length))
  {
    ALERT_WARNING("MemoryCard: Write called with invalid destination address ({0:#x})", address);
    return -1;
  }
  // Keeps the bytes, their block flags and m_dirty in step: Flush sees all three from before this
  // write or all three from after it.
  const std::lock_guard lock(m_flush_mutex);
  std::copy_n(source, length, m_image.begin() + address);
  MarkChanged(address, length);
  m_dirty.Set();
  return length;
}

void GCMemcardRaw::ClearBlock(u32 address)
{
  if (address % BLOCK_SIZE == 0 && Contains(address, BLOCK_SIZE))
    Erase(address, BLOCK_SIZE);
  else
    ALERT_WARNING("MemoryCard: ClearBlock called on invalid address ({0:#x})", address);
}

void GCMemcardRaw::ClearAll()
{
  Erase(0, m_image.size());
}

void GCMemcardRaw::Erase(size_t address, size_t length)
{
  const std::lock_guard lock(m_flush_mutex);
  std::fill_n(m_image.begin() + address, length, ERASED);
  MarkChanged(address, length);
  m_dirty.Set();
}

void GCMemcardRaw::MarkChanged(size_t address, size_t length)
{
  // With a length of 0 at address 0, the subtraction below would wrap around.
  if (length == 0)
    return;
  // The end is one past the block of the last byte. Two bytes at BLOCK_SIZE - 1 flag blocks 0 and
  // 1, while a whole block at address 0 flags only block 0.
  const auto first = m_changed_blocks.begin() + address / BLOCK_SIZE;
  std::fill(first, m_changed_blocks.begin() + (address + length - 1) / BLOCK_SIZE + 1, true);
}

// A state with a card of another size, or for another slot, is refused. The slot is read into a
// copy, as the flush thread reads the store's own.
void GCMemcardRaw::DoState(PointerWrap& p)
{
  const u32 own_size = u32(m_image.size());
  SlotId slot = m_slot;
  u32 size = own_size;
  p.DoInRange(slot, m_slot, m_slot);
  p.DoInRange(size, own_size, own_size);

  const std::lock_guard lock(m_flush_mutex);
  p.DoBytes(m_image.data(), m_image.size());
  // A loaded state can differ anywhere, so the next flush has to copy the whole image.
  if (p.IsReading())
    MarkChanged(0, m_image.size());
}

void GCMemcardRaw::FlushLoop(std::chrono::milliseconds period)
{
  NameFlushThread();
  while (!m_exit_trigger.WaitFor(period))
  {
    if (m_dirty.IsSet() && Flush())
      Core::DisplayMessage(fmt::format("Wrote to Memory Card {}", SlotLetter(m_slot)), 4000);
  }
  // Runs whether or not m_dirty is set, which also brings a newly formatted card to the disk if
  // the guest never wrote to it.
  Flush();
}

bool GCMemcardRaw::Flush()
{
  // The CPU thread waits only while the blocks that it has changed are copied.
  {
    const std::lock_guard lock(m_flush_mutex);
    // Cleared before the copy and under the mutex, so a write that comes during the slow part
    // below sets it again for the next round.
    m_dirty.Clear();
    for (size_t block = 0; block < m_changed_blocks.size(); ++block)
    {
      if (!m_changed_blocks[block])
        continue;
      m_changed_blocks[block] = false;
      const size_t offset = block * BLOCK_SIZE;
      std::copy_n(m_image.begin() + offset, std::min<size_t>(BLOCK_SIZE, m_image.size() - offset),
                  m_flush_copy.begin() + offset);
    }
  }

  if (File::CreateFullPath(m_path) && !File::IsWriteProtected(m_path) &&
      File::WriteFileAtomically(File::FollowLinks(m_path), m_flush_copy))
  {
    m_failure_reported = false;
    return true;
  }

  // Only the flag is set again. The block flags can stay clear, because m_flush_copy already holds
  // those blocks and each attempt writes the copy as a whole.
  m_dirty.Set();
  // Retries go on every period, but the warning shows once until a flush succeeds and resets the
  // flag.
  if (!std::exchange(m_failure_reported, true))
  {
    ALERT_WARNING(
        "Could not write memory card file {0}.\n\nAre you running Corvane from a CD/DVD, or is the "
        "save file maybe write protected?\n\nAre you receiving this after moving the emulator "
        "directory?\nIf so, then you may need to re-specify your memory card location in the "
        "options.",
        m_path);
  }
  return false;
}
}  // namespace Memcard
