// The hooks through which the lockstep checker records and replays what the CPU does to memory and
// to the hardware. They belong to the CPU thread; a null function is a hook that is not installed.

#pragma once

#include "Common/CommonTypes.h"

namespace PowerPC
{
template <typename Result, typename... Arguments>
struct AccessHook
{
  explicit operator bool() const { return function != nullptr; }
  Result operator()(Arguments... arguments) const { return function(arguments..., context); }

  Result (*function)(Arguments..., void* context) = nullptr;
  void* context = nullptr;
};

// Called with (offset in the region, size) before the bytes change.
using StoreObserver = AccessHook<void, u32, u32>;

struct MMUAccessHooks
{
  bool ObservesStores() const
  {
    return bool(mem1_observer) | bool(locked_cache_observer) | bool(fake_vmem_observer);
  }

  StoreObserver mem1_observer;
  StoreObserver locked_cache_observer;
  StoreObserver fake_vmem_observer;

  // These take the place of the EFB, the registers and the gather pipe. They are called with
  // (physical address, size) and (physical address, value, size).
  AccessHook<u32, u32, u32> hardware_read;
  AccessHook<void, u32, u32, u32> hardware_write;

  bool override_time_base = false;
  u64 time_base = 0;
};

inline constinit MMUAccessHooks g_lockstep_hooks;
}  // namespace PowerPC
