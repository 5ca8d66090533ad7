/*
 * Carries out what a handle does with its hold on a register: hand it on, realize it, release it
 * and turn it into an operand. Guest registers are passed on to the cache, which keeps the locks
 * and the requests, while scratch registers and immediates are answered from the handle itself.
 */
#include "Core/PowerPC/Jit64/RegCache/Handles.h"

#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

RCOperand& RCOperand::operator=(RCOperand&& other) noexcept
{
  // The old hold goes first, and `other` ends up empty, so that its destructor does not release
  // the lock a second time.
  Unlock();
  m_cache = std::exchange(other.m_cache, nullptr);
  m_contents = other.m_contents;
  m_kind = std::exchange(other.m_kind, Kind::Empty);
  return *this;
}

void RCOperand::Realize() const
{
  if (m_kind == Kind::Guest)
    m_cache->Realize(u32(m_contents));
}

void RCOperand::Unlock()
{
  JitRegCache* const rc = m_cache;
  switch (m_kind)
  {
  case Kind::Guest:
    ASSERT(rc);
    rc->UnlockGuest(u32(m_contents));
    break;
  case Kind::Scratch:
    // A handle from FromHostRegister has no cache and holds no lock.
    if (rc)
      rc->UnlockHost(X64Register(m_contents));
    break;
  case Kind::Empty:
  case Kind::Immediate:
    ASSERT(!rc);
    break;
  }
  // Makes a second Unlock(), such as the destructor's, do nothing.
  m_kind = Kind::Empty;
  m_cache = nullptr;
}

X64Operand RCOperand::Location() const
{
  switch (m_kind)
  {
  case Kind::Guest:
  {
    const JitRegCache* const rc = m_cache;
    const u32 preg = u32(m_contents);
    ASSERT(rc->IsRealized(preg));
    return rc->R(preg);
  }
  case Kind::Scratch:
    return X64Register(m_contents);
  case Kind::Immediate:
    return X64::Imm32(u32(m_contents));
  case Kind::Empty:
    break;
  }
  ASSERT(false);
  return {};
}

X64Register RCOperand::HostRegister() const
{
  switch (m_kind)
  {
  case Kind::Guest:
  {
    const JitRegCache* const rc = m_cache;
    const u32 preg = u32(m_contents);
    ASSERT(rc->IsRealized(preg));
    return rc->RX(preg);
  }
  case Kind::Scratch:
    return X64Register(m_contents);
  case Kind::Immediate:
  case Kind::Empty:
    break;
  }
  ASSERT(false);
  return X64::RAX;
}
