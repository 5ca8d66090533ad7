#include "Core/PowerPC/Jit64/RegCache/Handles.h"

#include "Core/PowerPC/Jit64/RegCache/JitRegCache.h"

RCOperand& RCOperand::operator=(RCOperand&& other) noexcept
{
  Unlock();
  m_cache = other.m_cache;
  m_contents = other.m_contents;
  m_kind = std::exchange(other.m_kind, Kind::Empty);
  return *this;
}

void RCOperand::Realize() const
{
  if (m_kind == Kind::Guest)
    m_cache->Realize(m_contents);
}

void RCOperand::Unlock()
{
  if (m_kind == Kind::Guest)
    m_cache->UnlockGuest(m_contents);
  else if (m_kind == Kind::Scratch)
    m_cache->UnlockHost(X64Register(m_contents));
  m_kind = Kind::Empty;
}

X64Operand RCOperand::Location() const
{
  ASSERT(m_kind != Kind::Empty);
  if (m_kind != Kind::Guest)
    return m_kind == Kind::Immediate ? X64::Imm32(m_contents) : X64Register(m_contents);

  ASSERT(m_cache->IsRealized(m_contents));
  return m_cache->R(m_contents);
}

X64Register RCOperand::HostRegister() const
{
  return m_kind == Kind::Guest ? m_cache->RX(m_contents) : GetSimpleReg();
}
