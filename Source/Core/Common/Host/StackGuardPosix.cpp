#include "Common/Host/StackGuard.h"

#include <algorithm>
#include <optional>
#include <pthread.h>
#include <sys/mman.h>

#include "Common/Align.h"

namespace Common::StackGuard
{
namespace
{
// Wide enough that no stack frame steps over it.
constexpr std::size_t ZONE_BYTES = 0x1'0000;
// The main thread's stack may have no limit at all.
constexpr std::size_t MAX_STACK_BYTES = 8 << 20;

// Kept apart from its owner, so that a signal handler can read it without constructing anything.
thread_local constinit char* t_zone = nullptr;

bool Protect(int protection)
{
  return t_zone && mprotect(t_zone, ZONE_BYTES, protection) == 0;
}

// The C library hands a finished thread's stack to the next thread, so the zone must go with it.
struct ThreadGuard
{
  ~ThreadGuard()
  {
    Lift();
    t_zone = nullptr;
  }
};

std::optional<std::uintptr_t> FindStackBottom()
{
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return std::nullopt;
  void* bottom = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attributes, &bottom, &size);
  pthread_attr_destroy(&attributes);
  return reinterpret_cast<std::uintptr_t>(bottom) + size - std::min(size, MAX_STACK_BYTES);
}
}  // namespace

bool Install(std::size_t reserve_bytes)
{
  if (t_zone)
    return true;

  const std::optional<std::uintptr_t> bottom = FindStackBottom();
  if (!bottom)
    return false;
  const std::uintptr_t zone = AlignUp(*bottom + reserve_bytes, ZONE_BYTES);
  if (zone + 2 * ZONE_BYTES > reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)))
    return false;

  thread_local ThreadGuard guard;
  t_zone = reinterpret_cast<char*>(zone);

  // The main thread's stack is mapped only as far as it has been touched.
  static_cast<void>(*static_cast<volatile char*>(t_zone - ZONE_BYTES));
  if (!Protect(PROT_NONE))
    t_zone = nullptr;
  return t_zone != nullptr;
}

bool Contains(std::uintptr_t address)
{
  return t_zone && address - reinterpret_cast<std::uintptr_t>(t_zone) < ZONE_BYTES;
}

void Lift()
{
  Protect(PROT_READ | PROT_WRITE);
}

void Restore()
{
  Protect(PROT_NONE);
}
}  // namespace Common::StackGuard
