// Copies of the program's constant tables inside the code space, where RIP-relative operands reach.

#pragma once

#include <map>
#include <span>

#include "Common/CommonTypes.h"

class ConstantPool
{
public:
  void Init(std::span<u8> region);
  void Clear();
  void Shutdown() { Init({}); }

  // The copy is aligned for SSE. Tables are told apart by address, so they must be static.
  const u8* GetConstant(const void* table, size_t size);

private:
  std::span<u8> m_region;
  size_t m_used = 0;
  std::map<const void*, std::span<u8>> m_copies;
};
