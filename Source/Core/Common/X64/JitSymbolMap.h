// Names generated code in a map file that the `perf` profiler reads. Callers ask IsEnabled before
// they build a name.

#pragma once

#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

namespace JitSymbolMap
{
// An empty directory leaves the map off, unless the process runs under `perf`.
void Init(const std::string& directory);
void Shutdown();
bool IsEnabled();
void Register(const void* start, u32 size, std::string_view name);
}  // namespace JitSymbolMap
