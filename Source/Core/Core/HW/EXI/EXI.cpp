#include "Core/HW/EXI/EXI.h"

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Common/Register.h"
#include "Common/Timer.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/Config/RegionPaths.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/EXI/Devices/MemoryCard.h"
#include "Core/HW/EXI/EXIChannel.h"
#include "Core/HW/EXI/EXINames.h"
#include "Core/HW/EXI/SRAM.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/System.h"

namespace ExpansionInterface
{
namespace
{
constexpr BusAddress BOOT_ROM_ADDRESS = {0, 1};
constexpr std::array<BusAddress, 4> SLOT_ADDRESSES = {{{0, 0}, {1, 0}, {0, 2}, {2, 0}}};

// The user data of the event that changes a device.
struct DeviceChange : Register64
{
  static constexpr DeviceChange Of(u32 channel, u32 device_number, EXIDeviceKind kind)
  {
    DeviceChange change;
    change.SetBits<0, 8>(device_number);
    change.SetBits<16, 8>(kind);
    change.SetBits<32, 32>(channel);
    return change;
  }

  constexpr u32 DeviceNumber() const { return u32(Bits<0, 8>()); }
  constexpr EXIDeviceKind Kind() const { return EXIDeviceKind(Bits<16, 8>()); }
  constexpr u32 Channel() const { return u32(Bits<32, 32>()); }
};

u16 ConfiguredCardMegabits()
{
  const s32 code = Config::Core::MemoryCardSize.Get();
  return code >= 0 && code <= 4 ? u16(4 << code) : 128;
}
}  // namespace

BusAddress AddressOfSlot(SlotId slot)
{
  if (size_t(slot) < SLOT_ADDRESSES.size())
    return SLOT_ADDRESSES[size_t(slot)];
  ALERT_WARNING("Unhandled slot {}", slot);
  return {};
}

ExpansionInterfaceManager::ExpansionInterfaceManager(Core::System& system) : m_system(system) {}

ExpansionInterfaceManager::~ExpansionInterfaceManager() = default;

void ExpansionInterfaceManager::Init(const SRAM* override_sram)
{
  m_sram_overridden = override_sram != nullptr;
  m_system.GetSRAM() =
      override_sram ? *override_sram : SRAM::Load(ConfigManager::GetInstance().GetSRAMPath());
  g_rtc_flags = 0;

  CEXIMemoryCard::Init(m_system.GetCoreTiming());
  CreateChannels();
  Insert(SlotId::A, ChooseCardDevice(SlotId::A));
  Insert(SlotId::B, ChooseCardDevice(SlotId::B));
  ChannelAt(BOOT_ROM_ADDRESS.channel)
      .AddDevice(EXIDeviceKind::MaskROM, BOOT_ROM_ADDRESS.device_number);
  Insert(SlotId::SerialPort1, m_system.IsTriforce() ? EXIDeviceKind::TriforceBaseboard
                                                    : Config::Core::SerialPort1.Get());
  Insert(SlotId::SerialPort2, Config::Core::SerialPort2.Get());

  auto& timing = m_system.GetCoreTiming();
  m_change_device_event = timing.RegisterEvent("ChangeEXIDevice", OnChangeDeviceEvent);
  m_update_interrupts_event =
      timing.RegisterEvent("EXIUpdateInterrupts", [](Core::System& system, u64, s64) {
        system.GetExpansionInterface().UpdateInterrupts();
      });
}

// The format times differ by a second, so that no two new cards have the same serial number.
void ExpansionInterfaceManager::CreateChannels()
{
  const SRAM& sram = m_system.GetSRAM();
  const bool shift_jis =
      NormalizeRegion(ConfigManager::GetInstance().GetRegion()) == DiscIO::Region::NTSC_J;
  const u64 format_time = u64(Common::Timer::LocalTimeSeconds()) - CEXIIPL::GC_EPOCH;

  for (u32 index = 0; index < NUM_CHANNELS; ++index)
  {
    const CardHeaderData header =
        MakeCardHeaderData(sram.flash_ids[0], ConfiguredCardMegabits(), shift_jis, sram.clock_bias,
                           sram.language, format_time + index);
    m_channels[index] = std::make_unique<CEXIChannel>(m_system, index, header);
  }
}

EXIDeviceKind ExpansionInterfaceManager::ChooseCardDevice(SlotId slot) const
{
  const EXIDeviceKind configured = GetInfoForEXIDevice(slot).Get();
  const Movie::MovieManager& movie = m_system.GetMovie();
  if (!movie.IsPlayingInput() || !movie.IsConfigSaved())
    return configured;
  if (!movie.IsUsingMemcard(slot))
    return EXIDeviceKind::None;

  if (configured != EXIDeviceKind::MemoryCard && configured != EXIDeviceKind::GCIFolder)
  {
    ALERT_WARNING(
        "The movie indicates that a memory card should be inserted into {0:n}, but one is "
        "not currently inserted (instead, {1} is inserted).  For the movie to sync "
        "properly, please change the selected device to Memory Card or GCI Folder.",
        slot, Common::GetTranslatedString(fmt::format("{:n}", configured).c_str()));
  }
  return configured;
}

void ExpansionInterfaceManager::Insert(SlotId slot, EXIDeviceKind kind)
{
  const BusAddress address = AddressOfSlot(slot);
  ChannelAt(address.channel).AddDevice(kind, address.device_number);
}

void ExpansionInterfaceManager::Shutdown()
{
  m_channels = {};
  CEXIMemoryCard::ReleaseEventTypes();

  const std::string& path = ConfigManager::GetInstance().GetSRAMPath();
  if (!m_sram_overridden && !m_system.GetSRAM().Save(path))
    LOG_ERROR(EXI, "Could not write the SRAM to {}", path);
}

void ExpansionInterfaceManager::DoState(PointerWrap& p)
{
  for (const auto& channel : m_channels)
    channel->DoState(p);
}

void ExpansionInterfaceManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  for (u32 index = 0; index < NUM_CHANNELS; ++index)
    ChannelAt(index).RegisterMMIO(mmio, base + index * CEXIChannel::REGISTER_BLOCK_SIZE);
}

IEXIDevice& ExpansionInterfaceManager::DeviceInSlot(SlotId slot) const
{
  const BusAddress address = AddressOfSlot(slot);
  return *ChannelAt(address.channel).GetDevice(1 << address.device_number);
}

void ExpansionInterfaceManager::UpdateInterrupts()
{
  // The first serial port talks on channel 0, but its interrupt line is channel 2's.
  ChannelAt(2).SetEXIINT(DeviceInSlot(SlotId::SerialPort1).IsInterruptSet());

  bool interrupt = false;
  for (const auto& channel : m_channels)
    interrupt |= channel->IsCausingInterrupt();
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_EXI, interrupt);
}

void ExpansionInterfaceManager::ScheduleUpdateInterrupts(CoreTiming::FromThread from, s64 ticks)
{
  m_system.GetCoreTiming().ScheduleEvent(ticks, m_update_interrupts_event, 0, from);
}

void ExpansionInterfaceManager::ScheduleDeviceChange(u32 channel, u32 device_number,
                                                     EXIDeviceKind kind,
                                                     CoreTiming::FromThread from)
{
  auto& timing = m_system.GetCoreTiming();
  timing.ScheduleEvent(0, m_change_device_event,
                       DeviceChange::Of(channel, device_number, EXIDeviceKind::None).hex, from);
  timing.ScheduleEvent(m_system.GetSystemTimers().GetTicksPerSecond(), m_change_device_event,
                       DeviceChange::Of(channel, device_number, kind).hex, from);
}

// The user data may come from a save state.
void ExpansionInterfaceManager::OnChangeDeviceEvent(Core::System& system, u64 userdata, s64)
{
  const DeviceChange change{userdata};
  if (change.Channel() < NUM_CHANNELS && change.DeviceNumber() < CEXIChannel::NUM_DEVICES)
  {
    system.GetExpansionInterface()
        .ChannelAt(change.Channel())
        .AddDevice(change.Kind(), change.DeviceNumber());
  }
}
}  // namespace ExpansionInterface
