// Writes the cached interpreter's records into a window of its code region.

#pragma once

#include <algorithm>
#include <cstring>

#include "Common/CodeBlock.h"
#include "Common/CommonTypes.h"
#include "Core/PowerPC/CachedInterpreter/CachedInterpreterRecords.h"

class CachedInterpreterEmitter
{
public:
  CachedInterpreterEmitter() = default;
  CachedInterpreterEmitter(u8* start, u8* end) : m_cursor(start), m_end(end) {}

  u8* GetCodePtr() const { return m_cursor; }
  // Starts over on a new window, which also clears the failure flag.
  void SetCodePtr(u8* start, u8* end) { *this = {start, end}; }
  bool HasWriteFailed() const { return m_write_failed; }

  // A record that would reach the end of the window is not written.
  template <typename Operands>
  void Write(const Operands& operands)
  {
    constexpr s32 size = CachedRecords::RECORD_SIZE<Operands>;
    // A record that would exactly fill the window is refused too: one of 24 bytes needs at least
    // 25 left. A later, smaller record may still fit, so after a failure the output can have gaps
    // and must be dropped.
    if (m_end - m_cursor <= size)
    {
      m_write_failed = true;
      return;
    }

    const CachedRecords::Callback callback = CachedRecords::RunRecord<Operands>;
    std::memcpy(m_cursor, &callback, sizeof(callback));
    std::memcpy(m_cursor + sizeof(callback), &operands, size - sizeof(callback));
    m_cursor += size;
  }

private:
  u8* m_cursor = nullptr;
  u8* m_end = nullptr;
  bool m_write_failed = false;
};

class CachedInterpreterCodeBlock : public Common::CodeBlock<CachedInterpreterEmitter, false>
{
private:
  void PoisonMemory() override
  {
    using namespace CachedRecords;
    // PoisonCallback has no operands, so its record is one bare pointer, and execution that enters
    // the filled region at any pointer-aligned address meets a whole poison record.
    std::fill_n(reinterpret_cast<Callback*>(GetRegionStart()), GetRegionSize() / sizeof(Callback),
                RunRecord<PoisonCallback>);
  }
};
