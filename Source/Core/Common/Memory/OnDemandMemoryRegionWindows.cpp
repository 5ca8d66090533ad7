#include "Common/OnDemandMemoryRegion.h"

#include <utility>

#include "Common/Align.h"
#include "Common/Assert.h"
#include "Common/Host/ErrorText.h"
#include "Common/Logging/Log.h"
#include "Common/Memory/PlaceholdersWindows.h"

// Each block is a placeholder that shows either the one shared block of zeros or its own memory.
struct OnDemandMemoryRegion::Host
{
  bool SplitIntoBlocks(u8* base, size_t count) const
  {
    for (size_t i = 0; i + 1 < count; ++i)
    {
      if (placeholders.Split(base + i * BLOCK_BYTES, BLOCK_BYTES))
        continue;

      LOG_NOTICE(MI, "Region splitting failed: {}", GetLastErrorString());
      for (size_t piece = 0; piece <= i; ++piece)
        placeholders.Release(base + piece * BLOCK_BYTES);
      return false;
    }
    return true;
  }

  bool MapZeros(u8* block) const
  {
    return placeholders.Map(zero_block, 0, block, BLOCK_BYTES, PAGE_READONLY);
  }

  void RestoreZeros(u8* block) const
  {
    if (!MapZeros(block))
      ALERT_WARNING("Failed to re-map the zero block: {}", GetLastErrorString());
  }

  // The view keeps the memory alive, so the handle is not needed beyond this call.
  bool MapFreshMemory(u8* block) const
  {
    const HANDLE section = CreateSection(BLOCK_BYTES, PAGE_READWRITE);
    if (!section)
    {
      ALERT_WARNING("CreateFileMapping() failed for writable block: {}", GetLastErrorString());
      return false;
    }

    const bool mapped = placeholders.Map(section, 0, block, BLOCK_BYTES, PAGE_READWRITE);
    if (!mapped)
      ALERT_WARNING("Failed to map the writable block: {}", GetLastErrorString());
    if (!CloseHandle(section))
      ALERT_WARNING("Failed to free the writable block: {}", GetLastErrorString());
    return mapped;
  }

  PlaceholderMemoryFunctions placeholders;
  HANDLE zero_block = nullptr;
};

OnDemandMemoryRegion::OnDemandMemoryRegion() : m_host(std::make_unique<Host>()) {}

OnDemandMemoryRegion::~OnDemandMemoryRegion()
{
  Release();
}

u8* OnDemandMemoryRegion::Create(size_t size)
{
  ASSERT(!m_memory);
  Release();
  if (size == 0 || !m_host->placeholders.IsAvailable())
    return nullptr;

  const size_t block_count = Common::DivideRoundingUp(size, BLOCK_BYTES);
  u8* base = m_host->placeholders.Reserve(block_count * BLOCK_BYTES);
  if (!base)
    LOG_NOTICE(MI, "Memory reservation of {} bytes failed.", size);
  if (!base || !m_host->SplitIntoBlocks(base, block_count))
    return nullptr;
  m_memory = base;
  m_writable_blocks.assign(block_count, false);

  m_host->zero_block = CreateSection(BLOCK_BYTES, PAGE_READONLY);
  if (!m_host->zero_block)
  {
    LOG_NOTICE(MI, "CreateFileMapping() failed for zero block: {}", GetLastErrorString());
    Release();
  }
  for (size_t index = 0; index < m_writable_blocks.size(); ++index)
  {
    if (!m_host->MapZeros(BlockAddress(index)))
    {
      LOG_NOTICE(MI, "Mapping the zero block failed: {}", GetLastErrorString());
      Release();
    }
  }
  return m_memory;
}

bool OnDemandMemoryRegion::MakeBlockWritable(size_t index)
{
  u8* block = BlockAddress(index);
  if (!m_host->placeholders.Unmap(block))
  {
    ALERT_WARNING("Failed to unmap the zero block: {}", GetLastErrorString());
    return false;
  }

  m_writable_blocks[index] = m_host->MapFreshMemory(block);
  if (!m_writable_blocks[index])
    m_host->RestoreZeros(block);
  return m_writable_blocks[index];
}

void OnDemandMemoryRegion::Clear()
{
  ASSERT(m_memory);
  for (size_t index = 0; index < m_writable_blocks.size(); ++index)
  {
    if (!m_writable_blocks[index])
      continue;

    if (!m_host->placeholders.Unmap(BlockAddress(index)))
      ALERT_WARNING("Failed to unmap the writable block: {}", GetLastErrorString());
    m_host->RestoreZeros(BlockAddress(index));
    m_writable_blocks[index] = false;
  }
}

void OnDemandMemoryRegion::Release()
{
  for (size_t index = 0; index < m_writable_blocks.size(); ++index)
  {
    m_host->placeholders.Unmap(BlockAddress(index));
    m_host->placeholders.Release(BlockAddress(index));
  }
  if (m_host->zero_block)
    CloseHandle(std::exchange(m_host->zero_block, nullptr));
  m_memory = nullptr;
  m_writable_blocks.clear();
}
