// Where the static-recompilation core finds its module, and how it asks the mods about an address.

#pragma once

#include <string>

#include "Common/CommonTypes.h"

struct CPUState;
struct StaticRecompModuleInfo;

struct StaticRecompModuleSource
{
  enum class Kind : u32
  {
    None = 0,
    Path = 1,
    Record = 2,
  };

  Kind kind = Kind::None;
  std::string path{};
  const StaticRecompModuleInfo* record = nullptr;

  // Any of the three may be null.
  bool (*hook_handler)(CPUState* state, u32 address, void* user_data) = nullptr;
  bool (*address_predicate)(u32 address, void* user_data) = nullptr;
  bool (*chunk_predicate)(u32 start, u32 end, void* user_data) = nullptr;
  void* user_data = nullptr;
};
