/*
 * Puts one device on the high-speed port: nothing, extra audio RAM or a Game Boy Player.
 * CreateDevice makes it from the setting at Init, or from the type in a state when that differs
 * from the current one. It returns a device in every case, so the manager can forward calls
 * without a null check.
 */
#include "Core/HW/HSP/HSP.h"

#include <bit>
#include <cstring>

#include "Common/Align.h"
#include "Common/Logging/Log.h"
#include "Common/MemoryUtil.h"
#include "Common/PointerWrap.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/HW/HSP/HSP_DeviceGBPlayer.h"

namespace HSP
{
namespace
{
class NullDevice final : public HighSpeedPortDevice
{
public:
  HSPDeviceType GetDeviceType() const override { return HSPDeviceType::None; }
  // Leaves the caller's buffer as it was.
  void Read(u32, Block) override {}
  void Write(u32, ConstBlock) override {}
};

// More audio RAM. Its size is a power of two, at which addresses wrap.
class ARAMExpansionDevice final : public HighSpeedPortDevice
{
public:
  ARAMExpansionDevice(UniquePages memory, u32 size) : m_memory(std::move(memory)), m_size(size) {}

  HSPDeviceType GetDeviceType() const override { return HSPDeviceType::ARAMExpansion; }
  void Read(u32 address, Block to) override { std::memcpy(to.data(), At(address), BLOCK_SIZE); }
  void Write(u32 address, ConstBlock from) override
  {
    std::memcpy(At(address), from.data(), BLOCK_SIZE);
  }
  void DoState(PointerWrap& p) override { p.DoBytes(m_memory.get(), m_size); }

private:
  // Wraps first and then aligns: with a size of 0x0100'0000, address 0x0100'0025 becomes 0x20. As
  // the size is a power of two of at least one block, the 32 bytes from there always fit.
  u8* At(u32 address) const { return &m_memory[Common::AlignDown(address % m_size, BLOCK_SIZE)]; }

  UniquePages m_memory;
  u32 m_size;
};

u32 ConfiguredExpansionSize()
{
  // The largest power of two in a u32; std::bit_ceil has no result for anything above it. Sizes in
  // between are rounded up, so 3 MiB becomes 4 MiB.
  constexpr u32 MAX_SIZE = 0x8000'0000;
  const u32 size = GetSetting(Config::Core::ARAMExpansionSize);
  if (size >= BLOCK_SIZE && size <= MAX_SIZE)
    return std::bit_ceil(size);

  const u32 default_size = Config::Core::ARAMExpansionSize.GetDefault();
  LOG_ERROR(HSP, "An ARAM expansion cannot have {} bytes; using {}.", size, default_size);
  return default_size;
}

std::unique_ptr<HighSpeedPortDevice> CreateDevice(Core::System& system, HSPDeviceType type)
{
  if (type == HSPDeviceType::GameBoyPlayer)
    return std::make_unique<GBPlayerDevice>(system);

  if (type == HSPDeviceType::ARAMExpansion)
  {
    const u32 size = ConfiguredExpansionSize();
    if (UniquePages memory = MakeUniquePages(size))
      return std::make_unique<ARAMExpansionDevice>(std::move(memory), size);
  }
  // Also reached if the memory for the expansion could not be had.
  return std::make_unique<NullDevice>();
}
}  // namespace

void HighSpeedPortManager::Init()
{
  m_device = CreateDevice(m_system, GetSetting(Config::Core::HSPDevice));
}

void HighSpeedPortManager::DoState(PointerWrap& p)
{
  HSPDeviceType type = m_device->GetDeviceType();
  p.Do(type);
  // When a state is being saved, type keeps its value and the device stays. When one is loaded,
  // the device must be swapped before its own data is read.
  if (type != m_device->GetDeviceType())
    m_device = CreateDevice(m_system, type);
  m_device->DoState(p);
}
}  // namespace HSP
