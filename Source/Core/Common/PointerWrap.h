// The save-state serializer. Each part of the machine has one DoState function that hands its
// fields to Do in a fixed order; the mode decides whether that saves, loads or only measures them.
// The stream is the plain concatenation of the fields, little-endian and without alignment.

#pragma once

#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Common/CommonTypes.h"

namespace Common
{
class WorkerCrew;
}

class PointerWrap
{
public:
  // A pass has succeeded when it ends in the mode that it began in. Running out of buffer switches
  // to Measure and refusing a state to Verify; neither of these copies anything.
  enum class Mode : u32
  {
    Read,
    Write,
    Measure,
    Verify,
  };

  static constexpr u32 DEFAULT_MARKER = 0x42;

  PointerWrap(std::span<u8> buffer, Mode mode) : m_buffer(buffer), m_mode(mode) {}

  // A writing pass into a buffer that holds only zeros, as a new one does. It leaves out the pages
  // of zeros in large blocks, such as the unused parts of guest RAM, which halves their cost, and
  // shares out the largest blocks with the crew, if given one.
  static PointerWrap ToZeroedBuffer(std::span<u8> buffer, Common::WorkerCrew* crew = nullptr)
  {
    PointerWrap p(buffer, Mode::Write);
    p.m_target_is_zeroed = true;
    p.m_crew = crew;
    return p;
  }
  // How many threads a crew needs to copy at the speed of the host's memory.
  static std::size_t UsefulCopyThreads();

  Mode GetMode() const { return m_mode; }
  bool IsReading() const { return m_mode == Mode::Read; }
  bool IsWriting() const { return m_mode == Mode::Write; }
  bool IsMeasuring() const { return m_mode == Mode::Measure; }

  // The bytes passed so far. It goes on counting beyond the buffer, and so ends as the size needed.
  std::size_t Position() const { return m_position; }
  std::size_t BytesLeft() const
  {
    return m_position < m_buffer.size() ? m_buffer.size() - m_position : 0;
  }

  // Refuses the state being loaded. It has no effect on a save.
  void FailLoad()
  {
    if (IsReading())
      m_mode = Mode::Verify;
  }

  void DoBytes(void* data, std::size_t size)
  {
    if (size > BytesLeft()) [[unlikely]]
      m_mode = Mode::Measure;
    else if (IsReading() && size != 0)
      std::memcpy(data, m_buffer.data() + m_position, size);
    else if (IsWriting() && m_target_is_zeroed && size >= SPARSE_WRITE_SIZE)
      WriteNonZeroPages(static_cast<const u8*>(data), size);
    else if (IsWriting() && size != 0)
      std::memcpy(m_buffer.data() + m_position, data, size);
    m_position += size;
  }

  // For a block that is made straight into the stream instead of being copied there: passes over
  // `size` bytes and, in a writing pass, gives their place in the buffer, which holds zeros. In any
  // other mode, also once the buffer has run out, it gives nothing.
  std::span<u8> WriteInPlace(std::size_t size)
  {
    if (size > BytesLeft()) [[unlikely]]
      m_mode = Mode::Measure;
    std::span<u8> place;
    if (IsWriting())
    {
      place = m_buffer.subspan(m_position, size);
      if (!m_target_is_zeroed)
        std::memset(place.data(), 0, size);
    }
    m_position += size;
    return place;
  }

  // Transfers anything with a DoState member, numbers, enumerations, plain records (their padding
  // as zeros), atomics, pairs, optionals, fixed arrays (without a count), and strings, vectors,
  // deques, sets and maps (after a 32-bit count).
  template <typename T>
  void Do(T& value)
  {
    if constexpr (HAS_DO_STATE<T>)
      value.DoState(*this);
    else if constexpr (std::is_same_v<T, bool>)
      DoBool(value);
    else if constexpr (IS_ATOMIC<T>)
      DoAtomic(value);
    else if constexpr (IS_PAIR<T>)
      Do(value.first, value.second);
    else if constexpr (IS_OPTIONAL<T>)
      DoOptional(value);
    else if constexpr (requires { typename T::key_type; })
      DoOrdered(value);
    else if constexpr (
        requires { value.emplace_back(); } || requires { value.c_str(); })
      DoSequence(value);
    else if constexpr (IS_ARRAY<T>)
      DoArray(std::data(value), std::size(value));
    else
      DoPlain(&value, 1);
  }

  template <typename First, typename Second, typename... Rest>
  void Do(First& first, Second& second, Rest&... rest)
  {
    Do(first);
    Do(second, rest...);
  }

  template <typename T>
  void DoArray(T* elements, std::size_t count)
  {
    if constexpr (IS_PLAIN<T>)
    {
      DoPlain(elements, count);
    }
    else
    {
      for (T& element : std::span(elements, count))
        Do(element);
    }
  }

  template <typename Vector>
  void DoByteVector(Vector& bytes)
  {
    static_assert(sizeof(typename Vector::value_type) == 1);
    DoSequence(bytes);
  }

  // For a value that serves as a size, an index or a divisor: one that is not acceptable fails the
  // load and never reaches the machine.
  template <typename T, typename Predicate>
  void DoChecked(T& value, Predicate is_acceptable)
  {
    T stored = value;
    Do(stored);
    if (IsReading() && is_acceptable(std::as_const(stored)))
      value = std::move(stored);
    else
      FailLoad();
  }

  // Both limits are acceptable.
  template <typename T>
  void DoInRange(T& value, std::type_identity_t<T> lowest, std::type_identity_t<T> highest)
  {
    DoChecked(value, [&](T stored) { return stored >= lowest && stored <= highest; });
  }

  // Transfers the element count of a container and returns it. As no element is smaller than
  // `element_size`, a stored count that the rest of the buffer cannot hold is an overrun, and 0 is
  // returned in its place.
  u32 DoCount(std::size_t current_count, std::size_t element_size = 1)
  {
    u32 count = u32(current_count);
    Do(count);
    if (IsReading() && count > BytesLeft() / element_size) [[unlikely]]
    {
      m_mode = Mode::Measure;
      return 0;
    }
    return count;
  }

  // Ends a section, so that a load that has lost its place is noticed early.
  void DoMarker(std::string_view section, u32 marker = DEFAULT_MARKER);
  // Reports a stored value that is not the expected one, and gives up the load.
  void RejectMarker(std::string_view section, u32 found, u32 marker);

private:
  static constexpr std::size_t SPARSE_WRITE_SIZE = 64 * 1024;
  // One thread alone draws on only part of the host's memory bandwidth, and while a save copies
  // guest RAM the guest waits; so blocks this large are shared out among a few threads.
  static constexpr std::size_t SHARED_WRITE_SIZE = 4 * 1024 * 1024;
  // More threads than this gain nothing: together they already reach the host's memory bandwidth.
  static constexpr std::size_t MAX_COPY_THREADS = 4;

  void WriteNonZeroPages(const u8* data, std::size_t size);

  template <typename T>
  static constexpr bool HAS_DO_STATE = requires(T& value, PointerWrap& p)
  {
    value.DoState(p);
  };
  template <typename T>
  static constexpr bool IS_ATOMIC = requires(T& value)
  {
    value.exchange(value.load());
  };
  template <typename T>
  static constexpr bool IS_PAIR = requires
  {
    typename T::second_type;
  };
  template <typename T>
  static constexpr bool IS_OPTIONAL = requires(T& value)
  {
    value.value_or(*value);
  };
  template <typename T>
  static constexpr bool IS_ARRAY = requires(T& value)
  {
    std::span(std::data(value), std::size(value));
  };
  template <typename T>
  static constexpr bool IS_PLAIN =
      std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool> && !HAS_DO_STATE<T> &&
      !IS_ATOMIC<T> && !IS_PAIR<T> && !IS_OPTIONAL<T> && !IS_ARRAY<T>;

  template <typename T>
  void DoPlain(T* elements, std::size_t count)
  {
    static_assert(std::is_trivially_copyable_v<T>, "this type needs a DoState member");
    static_assert(!std::is_pointer_v<T>, "an address means nothing to another process");
    // Clang lacks the builtin; its builds are for fuzzing, which compares no states.
#if __has_builtin(__builtin_clear_padding)
    if constexpr (std::is_class_v<T> && !std::has_unique_object_representations_v<T>)
    {
      for (std::size_t i = 0; IsWriting() && i < count; ++i)
        __builtin_clear_padding(elements + i);
    }
#endif
    DoBytes(elements, count * sizeof(T));
  }

  void DoBool(bool& value)
  {
    u8 byte = value;
    Do(byte);
    if (IsReading())
      value = byte != 0;
  }

  template <typename Atomic>
  void DoAtomic(Atomic& atomic)
  {
    auto value = atomic.load();
    Do(value);
    if (IsReading())
      atomic.store(value);
  }

  template <typename Optional>
  void DoOptional(Optional& optional)
  {
    bool present = optional.has_value();
    Do(present);
    if (!present)
      optional.reset();
    else
      Do(optional ? *optional : optional.emplace());
  }

  template <typename Sequence>
  void DoSequence(Sequence& sequence)
  {
    using Element = typename Sequence::value_type;
    const u32 count = DoCount(sequence.size(), IS_PLAIN<Element> ? sizeof(Element) : 1);
    if constexpr (IS_PLAIN<Element> && IS_ARRAY<Sequence>)
    {
      if (IsReading())
        sequence.resize(count);
      DoPlain(sequence.data(), sequence.size());
    }
    else if (IsReading())
    {
      sequence.clear();
      for (u32 i = 0; i < count && IsReading(); ++i)
        Do(sequence.emplace_back());
    }
    else
    {
      for (Element& element : sequence)
        Do(element);
    }
  }

  template <typename Ordered>
  void DoOrdered(Ordered& container)
  {
    static_assert(
        requires { typename Ordered::key_compare; }, "a state needs a fixed order");
    const u32 count = DoCount(container.size());
    if (IsReading())
    {
      container.clear();
      for (u32 i = 0; i < count && IsReading(); ++i)
        ReadEntry(container);
      return;
    }
    for (auto& entry : container)
    {
      if constexpr (requires { typename Ordered::mapped_type; })
      {
        auto key = entry.first;
        Do(key, entry.second);
      }
      else
      {
        auto key = entry;
        Do(key);
      }
    }
  }

  template <typename Ordered>
  void ReadEntry(Ordered& container)
  {
    typename Ordered::key_type key{};
    Do(key);
    if constexpr (requires { typename Ordered::mapped_type; })
    {
      typename Ordered::mapped_type value{};
      Do(value);
      if (IsReading())
        container.emplace(std::move(key), std::move(value));
    }
    else if (IsReading())
    {
      container.emplace(std::move(key));
    }
  }

  std::span<u8> m_buffer;
  std::size_t m_position = 0;
  Mode m_mode;
  bool m_target_is_zeroed = false;
  Common::WorkerCrew* m_crew = nullptr;
};
