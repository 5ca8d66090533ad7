// The high-speed port, which audio RAM transfers reach at addresses beyond the end of audio RAM.

#pragma once

#include <memory>
#include <span>

#include "Common/CommonTypes.h"
#include "Core/HW/HSP/HSPDeviceType.h"

class PointerWrap;
namespace Core
{
class System;
}

namespace HSP
{
// Part of the span types below, so a buffer of another fixed length does not compile.
constexpr u32 BLOCK_SIZE = 32;
using Block = std::span<u8, BLOCK_SIZE>;
using ConstBlock = std::span<const u8, BLOCK_SIZE>;

class HighSpeedPortDevice
{
public:
  virtual ~HighSpeedPortDevice() = default;
  virtual HSPDeviceType GetDeviceType() const = 0;
  virtual void Read(u32 address, Block destination) = 0;
  virtual void Write(u32 address, ConstBlock source) = 0;
  // Empty for devices that have nothing to keep in a state.
  virtual void DoState(PointerWrap&) {}
};

class HighSpeedPortManager
{
public:
  explicit HighSpeedPortManager(Core::System& system) : m_system(system) {}

  void Init();
  void Shutdown() { m_device.reset(); }
  void DoState(PointerWrap& p);

  void Read(u32 address, Block destination) { m_device->Read(address, destination); }
  void Write(u32 address, ConstBlock source) { m_device->Write(address, source); }

private:
  // Null before Init and after Shutdown. Read, Write and DoState go straight through it, so they
  // may only be called between the two.
  std::unique_ptr<HighSpeedPortDevice> m_device;
  Core::System& m_system;
};
}  // namespace HSP
