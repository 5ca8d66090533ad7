// Where a definition remembers its value together with the store version that it was read at.
// Both kinds are constant-initialised and never destroyed, so settings can be read at any time.

#pragma once

#include <atomic>
#include <cstring>
#include <optional>
#include <type_traits>

#include "Common/CommonTypes.h"

namespace ConfigDetail
{
// Values of up to 32 bits share one atomic word with their version, so a hit takes no lock.
template <typename T>
class PackedCache
{
public:
  std::optional<T> Find(u64 version) const
  {
    const u64 word = m_word.load(std::memory_order_relaxed);
    if (StampOf(word) != StampFor(version)) [[unlikely]]
      return std::nullopt;
    T value;
    std::memcpy(&value, &word, sizeof(T));
    return value;
  }

  // A value that another thread stored for the same or a later version stays, and is the answer:
  // the setting may have changed between the version's count and the read of its text, and a
  // reader must not see a value that the cache would take back at its next look.
  T Store(T value, u64 version)
  {
    u64 word = u64{StampFor(version)} << 32;
    std::memcpy(&word, &value, sizeof(T));
    u64 old_word = m_word.load(std::memory_order_relaxed);
    while (s32(StampOf(word) - StampOf(old_word)) > 0)
    {
      if (m_word.compare_exchange_weak(old_word, word, std::memory_order_relaxed))
        return value;
    }
    T kept;
    std::memcpy(&kept, &old_word, sizeof(T));
    return kept;
  }

private:
  // Off by one, so that the initial word matches no version.
  static constexpr u32 StampFor(u64 version) { return u32(version + 1); }
  static constexpr u32 StampOf(u64 word) { return u32(word >> 32); }

  std::atomic<u64> m_word{0};
};

// Texts and 64-bit numbers are copied under a spin lock.
template <typename T>
class LockedCache
{
public:
  std::optional<T> Find(u64 version) const;
  T Store(T value, u64 version);

private:
  mutable std::atomic_flag m_lock;
  u64 m_version = 0;
  T* m_value = nullptr;
};

template <typename T>
using Cache = std::conditional_t<sizeof(T) <= sizeof(u32), PackedCache<T>, LockedCache<T>>;
}  // namespace ConfigDetail
