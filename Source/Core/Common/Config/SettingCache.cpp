#include "Common/Config/SettingCache.h"

#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ConfigDetail
{
namespace
{
class SpinGuard
{
public:
  explicit SpinGuard(std::atomic_flag& flag) : m_flag(flag)
  {
    while (m_flag.test_and_set(std::memory_order_acquire))
      std::this_thread::yield();
  }
  ~SpinGuard() { m_flag.clear(std::memory_order_release); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

private:
  std::atomic_flag& m_flag;
};

// The values belong to a pool that lasts as long as the process, which spares the definitions a
// destructor.
template <typename T>
T* NewValue()
{
  struct Pool
  {
    std::mutex mutex;
    std::deque<T> values;
  };
  static Pool& pool = *new Pool;
  std::lock_guard lock(pool.mutex);
  return &pool.values.emplace_back();
}
}  // namespace

template <typename T>
std::optional<T> LockedCache<T>::Find(u64 version) const
{
  SpinGuard guard(m_lock);
  if (!m_value || m_version < version)
    return std::nullopt;
  return *m_value;
}

template <typename T>
T LockedCache<T>::Store(T value, u64 version)
{
  SpinGuard guard(m_lock);
  if (!m_value)
    m_value = NewValue<T>();
  else if (m_version >= version)
    return *m_value;
  *m_value = std::move(value);
  m_version = version;
  return *m_value;
}

template class LockedCache<std::string>;
template class LockedCache<u64>;
}  // namespace ConfigDetail
