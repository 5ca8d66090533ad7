// What the other cores ask the static-recompilation core while they run code on its behalf.

#pragma once

#include "Common/CommonTypes.h"

class StaticRecompQueries
{
public:
  virtual bool HasModule() const = 0;
  // Whether the static core wants control back at this address.
  virtual bool ClaimsAddress(u32 address) = 0;
  virtual bool IsModPatchedAddress(u32 address) const = 0;
  virtual void OnBlockCompiled(u32 address) = 0;

protected:
  ~StaticRecompQueries() = default;
};

// Null unless the static core is the one in use.
inline constinit StaticRecompQueries* g_static_recomp_core = nullptr;
