/*
 * Emulates the registers behind the four controller ports and moves data between the guest and the
 * device in each port. PollDevices carries out requested device changes, then fetches two words
 * per port. A write to the control register starts a transfer, which RunTransfer finishes at once
 * or retries through a timed event until the device has a reply. A write to the status register
 * can send the output words as direct commands. These paths share the status and control bits,
 * from which RefreshInterruptLine derives the interrupt. Init must run first, because polls,
 * transfers and commands use a port's device without testing for null.
 */
#include "Core/HW/SI/SI.h"

#include <algorithm>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/Swap.h"
#include "Core/Config/DeviceSettings.h"
#include "Core/CoreTiming.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/MMIO.h"
#include "Core/HW/ProcessorInterface.h"
#include "Core/HW/SI/Devices/GBALink.h"
#include "Core/HW/SystemTimers.h"
#include "Core/Movie.h"
#include "Core/NetPlay/NetPlay.h"
#include "Core/System.h"

namespace SerialInterface
{
namespace
{
enum RegisterOffset : u32
{
  CHANNEL_OUTPUT = 0x00,
  CHANNEL_INPUT_HIGH = 0x04,
  CHANNEL_INPUT_LOW = 0x08,
  CHANNEL_STRIDE = 0x0C,
  POLL = 0x30,
  CONTROL = 0x34,
  STATUS = 0x38,
  CLOCK_LOCK = 0x3C,
  BUFFER = 0x80,
};

constexpr u32 INITIAL_POLL_LINES = 492;
// Emulated time has to pass between two attempts at a reply, even if the device names no interval.
// This is about what one byte takes on the wire.
constexpr s64 MIN_RETRY_TICKS = 20'000;
}  // namespace

void SerialInterfaceManager::Init()
{
  RegisterEvents();
  for (int channel = 0; channel < NUM_PORTS; ++channel)
  {
    m_channels[channel] = {};
    // A netplay game has already chosen every port's device from its pad mapping.
    if (!NetPlay::IsNetPlayRunning())
      m_desired_types[channel] = ChooseDeviceType(channel);
    InstallDevice(CreateSIDevice(m_system, m_desired_types[channel], channel));
  }

  m_poll.hex = INITIAL_POLL_LINES << 16;
  m_control = {};
  m_status = {};
  m_clock_lock = 0;
  m_buffer = {};
}

void SerialInterfaceManager::Shutdown()
{
  for (Channel& channel : m_channels)
    channel.device.reset();
  GBAConnectionWaiter_Shutdown();
}

// A timing callback is not told its channel, so each port gets its own instance, and userdata
// stays free for the device.
template <int CHANNEL>
void SerialInterfaceManager::OnChannelEvent(Core::System& system, u64 userdata, s64 cycles_late)
{
  system.GetSerialInterface().m_channels[CHANNEL].device->OnEvent(userdata, cycles_late);
}

void SerialInterfaceManager::RegisterEvents()
{
  auto& timing = m_system.GetCoreTiming();
  m_change_device_event =
      timing.RegisterEvent("ChangeSIDevice", [](Core::System& system, u64 channel, s64) {
        system.GetSerialInterface().m_channels[channel % NUM_PORTS].recently_changed = false;
      });
  m_transfer_event =
      timing.RegisterEvent("SITransferPending", [](Core::System& system, u64, s64 cycles_late) {
        system.GetSerialInterface().RunTransfer(cycles_late);
      });

  constexpr std::array CALLBACKS = {OnChannelEvent<0>, OnChannelEvent<1>, OnChannelEvent<2>,
                                    OnChannelEvent<3>};
  for (int channel = 0; channel < NUM_PORTS; ++channel)
  {
    m_channel_events[channel] =
        timing.RegisterEvent(fmt::format("SIEventChannel{}", channel), CALLBACKS[channel]);
  }
}

SIDeviceType SerialInterfaceManager::ChooseDeviceType(int channel) const
{
  const SIDeviceType configured = GetInfoForSIDevice(channel).Get();
  const Movie::MovieManager& movie = m_system.GetMovie();
  if (!movie.IsMovieActive())
    return configured;

  // An active movie outranks the settings. A port with a pad keeps its configured type only if
  // that is a kind of pad: a configured Keyboard gives way to a Controller.
  if (movie.IsUsingGBA(channel))
    return SIDeviceType::EmulatedHandheld;
  if (!movie.IsUsingPad(channel))
    return SIDeviceType::None;
  if (movie.IsUsingBongo(channel))
    return SIDeviceType::Bongos;
  return IsGCControllerDevice(configured) ? configured : SIDeviceType::Controller;
}

void SerialInterfaceManager::DoState(PointerWrap& p)
{
  for (int index = 0; index < NUM_PORTS; ++index)
  {
    Channel& channel = m_channels[index];
    SIDeviceType type = channel.device->GetDeviceType();
    p.Do(channel.input_high, channel.input_low, channel.output, channel.recently_changed, type);
    // When loading, type now holds the stored value, and the device must match it before it reads
    // its own state below. When saving, the types are equal and nothing is replaced. Requested
    // types aren't stored, so a later poll may still change the restored device.
    if (type != channel.device->GetDeviceType())
      InstallDevice(CreateSIDevice(m_system, type, index));
    channel.device->DoState(p);
  }
  p.Do(m_poll, m_control, m_status, m_clock_lock, m_buffer);
}

void SerialInterfaceManager::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  for (int channel = 0; channel < NUM_PORTS; ++channel)
    RegisterChannelMMIO(mmio, base + channel * CHANNEL_STRIDE, channel);

  MMIO::SetPlainRegister(mmio, base + POLL, &m_poll.hex);
  mmio->SetHandlers(base + CONTROL, MMIO::DirectRead(&m_control.hex),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteControlRegister(value); }));
  mmio->SetHandlers(base + STATUS, MMIO::DirectRead(&m_status.hex),
                    MMIO::OnWrite<u32>([this](u32 value) { WriteStatusRegister(value); }));
  MMIO::SetPlainRegister(mmio, base + CLOCK_LOCK, &m_clock_lock);

  RegisterBufferMMIO<u32>(mmio, base + BUFFER);
  RegisterBufferMMIO<u16>(mmio, base + BUFFER);
}

void SerialInterfaceManager::RegisterChannelMMIO(MMIO::Mapping* mmio, u32 base, int channel)
{
  const auto register_input = [&](u32 offset, u32* word) {
    // Reading either word counts as taking the channel's input and withdraws its share of the
    // interrupt. The captures are by value because the handler outlives this call.
    const auto take_input = [this, channel, word] {
      m_status.hex &= ~StatusRegister::Of(channel, StatusRegister::NEW_INPUT);
      RefreshInterruptLine();
      return *word;
    };
    mmio->SetHandlers(base + offset, MMIO::OnRead<u32>(take_input), MMIO::DirectWrite(word));
  };

  MMIO::SetPlainRegister(mmio, base + CHANNEL_OUTPUT, &m_channels[channel].output);
  register_input(CHANNEL_INPUT_HIGH, &m_channels[channel].input_high);
  register_input(CHANNEL_INPUT_LOW, &m_channels[channel].input_low);
}

template <typename T>
void SerialInterfaceManager::RegisterBufferMMIO(MMIO::Mapping* mmio, u32 base)
{
  // Both widths are views of the same bytes: after 12 34 56 78, a 32-bit read gives 0x12345678 and
  // a 16-bit read at offset 2 gives 0x5678. The handlers keep pointers into m_buffer, so the
  // manager must stay where it is.
  for (u32 offset = 0; offset < m_buffer.size(); offset += sizeof(T))
  {
    u8* const bytes = &m_buffer[offset];
    mmio->SetHandlers(
        base + offset, MMIO::OnRead<T>([bytes] { return Common::ReadBigEndian<T>(bytes); }),
        MMIO::OnWrite<T>([bytes](T value) { Common::WriteBigEndian<T>(bytes, value); }));
  }
}

void SerialInterfaceManager::WriteControlRegister(u32 value)
{
  // A 1 written to an interrupt bit clears it and a 0 leaves it alone, while the writable fields
  // take the new value as it is. Writing 0x80000000 thus clears bit 31, keeps bit 28, and zeroes
  // the masks, channel and lengths.
  m_control.hex &= ~(ControlRegister::WRITABLE | (value & ControlRegister::INTERRUPTS));
  m_control.hex |= value & ControlRegister::WRITABLE;

  // The start bit is not among the writable ones, so it has to be read from the value itself. If a
  // transfer was already waiting, its retry is removed first; otherwise two chains of retries
  // would run side by side.
  if (ControlRegister{value}.Started())
  {
    if (m_control.Started())
      m_system.GetCoreTiming().RemoveEvent(m_transfer_event);
    m_control.SetStarted(true);
    RunTransfer(0);
  }
  // A transfer that is still waiting refreshes the line when it finishes.
  if (!m_control.Started())
    RefreshInterruptLine();
}

void SerialInterfaceManager::WriteStatusRegister(u32 value)
{
  // Error bits are cleared by writing 1 to them: 0x08 clears NO_RESPONSE of channel 3, whose byte
  // is the lowest.
  m_status.hex &= ~(value & StatusRegister::OfAll(StatusRegister::ERRORS));
  if (!(value & StatusRegister::SEND_OUTPUT))
    return;

  for (int index = 0; index < NUM_PORTS; ++index)
  {
    const Channel& channel = m_channels[index];
    channel.device->SendCommand(DirectCommand{channel.output}, m_poll.IsPolled(index));
  }
  m_status.hex &=
      ~(StatusRegister::SEND_OUTPUT | StatusRegister::OfAll(StatusRegister::OUTPUT_PENDING));
}

void SerialInterfaceManager::RunTransfer(s64 cycles_late)
{
  if (!m_control.Started())
    return;

  const int channel = m_control.GetChannel();
  ISIDevice& device = *m_channels[channel].device;
  const int length = device.RunBuffer(m_buffer, m_control.RequestLength());
  if (length == REPLY_NOT_READY)
  {
    // The delay already suffered is taken off, so that retries keep their pace: an interval of
    // 100,000 that came 300 late gives 99,700. An interval of 0 gives the minimum. The start bit
    // stays set meanwhile.
    m_system.GetCoreTiming().ScheduleEvent(
        std::max(device.TransferInterval() - cycles_late, MIN_RETRY_TICKS), m_transfer_event);
    return;
  }

  // A missing reply still completes the transfer, with the error bits set. A reply of unexpected
  // length is only logged and counts as a success.
  if (length < 0)
  {
    m_status.hex |= StatusRegister::Of(channel, StatusRegister::NO_RESPONSE);
  }
  else if (length != m_control.ReplyLength())
  {
    LOG_WARNING(SI, "RunSIBuffer: expected_response_length({}) != actual_response_length({})",
                m_control.ReplyLength(), length);
  }
  m_control.SetStarted(false);
  m_control.SetError(length < 0);
  m_control.SetTransferInterrupt(true);
  RefreshInterruptLine();
}

void SerialInterfaceManager::PollDevices()
{
  // Changes come first, so that a newly installed device is already polled in this round.
  for (int channel = 0; channel < NUM_PORTS; ++channel)
    ChangeDeviceIfRequested(channel);

  Controllers::PollForSerialInterface();
  NetPlay::SetPollBatching(true);
  for (int channel = 0; channel < NUM_PORTS; ++channel)
    PollDevice(channel);
  NetPlay::SetPollBatching(false);
  RefreshInterruptLine();
}

void SerialInterfaceManager::ChangeDeviceIfRequested(int index)
{
  Channel& channel = m_channels[index];
  const SIDeviceType current = channel.device->GetDeviceType();
  const SIDeviceType desired = m_desired_types[index];
  // Going from Controller to Keyboard takes two steps. One poll installs None and sets
  // recently_changed, which holds off further changes until the event clears it a second later;
  // the next poll then finds an empty port and installs the Keyboard.
  if (current == desired || channel.recently_changed)
    return;

  channel.ClearRegisters();
  if (current == SIDeviceType::None)
  {
    InstallDevice(CreateSIDevice(m_system, desired, index));
    return;
  }

  InstallDevice(CreateSIDevice(m_system, SIDeviceType::None, index));
  channel.recently_changed = true;
  m_system.GetCoreTiming().ScheduleEvent(m_system.GetSystemTimers().GetTicksPerSecond(),
                                         m_change_device_event, index);
}

void SerialInterfaceManager::PollDevice(int index)
{
  Channel& channel = m_channels[index];
  // GetData may overwrite the whole word, so the latch is saved beforehand. After a failed poll
  // has set both error bits, a good one that delivers 0x00808080 leaves 0x40808080: the status bit
  // is gone, but the latch remains.
  const u32 latch = channel.input_high & Channel::ERROR_LATCH;
  switch (channel.device->GetData(channel.input_high, channel.input_low))
  {
  case PollResult::NewData:
    m_status.hex |= StatusRegister::Of(index, StatusRegister::NEW_INPUT);
    channel.input_high = (channel.input_high & ~Channel::ERROR_LATCH) | latch;
    break;
  case PollResult::NoResponse:
    m_status.hex |= StatusRegister::Of(index, StatusRegister::NO_RESPONSE);
    [[fallthrough]];
  case PollResult::Error:
    // The rest of the word stays as GetData left it, and NEW_INPUT is not set.
    channel.input_high |= Channel::ERROR_STATUS | Channel::ERROR_LATCH;
    break;
  }
}

// The device itself names its port, so it must not be null, and a channel out of range throws.
void SerialInterfaceManager::InstallDevice(std::unique_ptr<ISIDevice> device)
{
  std::unique_ptr<ISIDevice>& slot = m_channels.at(device->GetChannel()).device;
  // The old device lets go of what it holds before the new one takes over.
  slot.reset();
  slot = std::move(device);
}

SIDeviceType SerialInterfaceManager::GetDeviceType(int channel) const
{
  // Also covers the time before Init and after Shutdown, when the ports hold no device.
  if (channel < 0 || channel >= NUM_PORTS || !m_channels[channel].device)
    return SIDeviceType::None;
  return m_channels[channel].device->GetDeviceType();
}

void SerialInterfaceManager::RefreshInterruptLine()
{
  // Bit 28 is recomputed from the status bits each time, so clearing it in the control register
  // has no lasting effect while a channel still has NEW_INPUT. Bit 31 is kept until the guest
  // clears it.
  m_control.SetNewInputInterrupt(m_status.hex & StatusRegister::OfAll(StatusRegister::NEW_INPUT));
  m_system.GetProcessorInterface().SetInterrupt(ProcessorInterface::INT_CAUSE_SI,
                                                m_control.HasUnmaskedInterrupt());
}
}  // namespace SerialInterface
