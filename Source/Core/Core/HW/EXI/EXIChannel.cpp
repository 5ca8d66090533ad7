#include "Core/HW/EXI/EXIChannel.h"

#include <bit>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/EXI/EXI.h"
#include "Core/HW/MMIO.h"
#include "Core/Movie.h"
#include "Core/System.h"

namespace ExpansionInterface
{
namespace
{
enum RegisterOffset : u32
{
  STATUS = 0x00,
  DMA_ADDRESS = 0x04,
  DMA_LENGTH = 0x08,
  CONTROL = 0x0C,
  IMMEDIATE_DATA = 0x10,
};
}  // namespace

CEXIChannel::CEXIChannel(Core::System& system, u32 index, const CardHeaderData& card_header)
    : m_system(system), m_index(index), m_card_header(card_header)
{
  if (HasCardSlot())
    m_status.hex = Status::INSERTION_INTERRUPT;
  if (index == 1)
    m_status.SetChipSelect(1);

  for (auto& device : m_devices)
    device = CreateEXIDevice(system, EXIDeviceKind::None, index, card_header);
}

void CEXIChannel::RegisterMMIO(MMIO::Mapping* mmio, u32 base)
{
  mmio->SetHandlers(
      base + STATUS, MMIO::ComplexRead<u32>([this](Core::System&, u32) { return ReadStatus(); }),
      MMIO::ComplexWrite<u32>([this](Core::System&, u32, u32 value) { WriteStatus(value); }));
  mmio->SetHandlers(
      base + CONTROL, MMIO::DirectRead(&m_control.hex),
      MMIO::ComplexWrite<u32>([this](Core::System&, u32, u32 value) { WriteControl(value); }));

  for (const auto& [offset, variable] :
       {std::pair(DMA_ADDRESS, &m_dma_address), std::pair(DMA_LENGTH, &m_dma_length),
        std::pair(IMMEDIATE_DATA, &m_immediate_data)})
  {
    mmio->SetHandlers(base + offset, MMIO::DirectRead(variable), MMIO::DirectWrite(variable));
  }
}

u32 CEXIChannel::ReadStatus()
{
  m_status.SetDevicePresent(HasCardSlot() && m_devices[0]->IsPresent());
  return m_status.hex;
}

void CEXIChannel::WriteStatus(u32 value)
{
  const u32 interrupts = Status::INTERRUPTS & ~(HasCardSlot() ? 0 : Status::INSERTION_INTERRUPT);
  const u32 masks = interrupts >> 1;
  const u32 copied =
      masks | Status::CLOCK_RATE | Status::CHIP_SELECT | (m_index == 0 ? Status::ROM_DISABLE : 0);

  const u32 old_chip_select = m_status.ChipSelect();
  m_status.hex = (m_status.hex & ~copied & ~(value & interrupts)) | (value & copied);

  // When the selection goes straight from one device to another, neither is told.
  if (IEXIDevice* const device = GetDevice(old_chip_select ^ m_status.ChipSelect()))
    device->SetCS(int(m_status.ChipSelect()));
  m_system.GetExpansionInterface().UpdateInterrupts();
}

void CEXIChannel::WriteControl(u32 value)
{
  m_control.hex = value;

  // With no device selected the transfer never ends.
  IEXIDevice* const device = GetDevice(m_status.ChipSelect());
  if (!m_control.Started() || !device)
    return;

  if (m_control.UsesDMA())
    TransferByDMA(*device);
  else
    TransferImmediately(*device);

  m_control.SetStarted(false);
  if (!device->UseDelayedTransferCompletion())
    SignalTransferComplete();
}

void CEXIChannel::TransferByDMA(IEXIDevice& device)
{
  if (m_control.GetDirection() == Direction::Read)
    device.DMARead(m_dma_address, m_dma_length);
  else if (m_control.GetDirection() == Direction::Write)
    device.DMAWrite(m_dma_address, m_dma_length);
}

void CEXIChannel::TransferImmediately(IEXIDevice& device)
{
  const u32 size = m_control.ImmediateBytes();
  switch (m_control.GetDirection())
  {
  case Direction::Read:
    m_immediate_data = device.ImmRead(size);
    break;
  case Direction::Write:
    device.ImmWrite(m_immediate_data, size);
    break;
  case Direction::ReadWrite:
    device.ImmReadWrite(m_immediate_data, size);
    break;
  }
}

void CEXIChannel::SignalTransferComplete()
{
  m_status.hex |= Status::TRANSFER_INTERRUPT;
  m_system.GetExpansionInterface().UpdateInterrupts();
}

bool CEXIChannel::IsCausingInterrupt()
{
  IEXIDevice* const selected = GetDevice(m_status.ChipSelect());
  if ((HasCardSlot() && m_devices[0]->IsInterruptSet()) || (selected && selected->IsInterruptSet()))
    m_status.SetDeviceInterrupt(true);
  return m_status.HasUnmaskedInterrupt();
}

IEXIDevice* CEXIChannel::GetDevice(u32 chip_select) const
{
  const u32 device_number = u32(std::countr_zero(chip_select));
  if (!std::has_single_bit(chip_select) || device_number >= NUM_DEVICES)
    return nullptr;
  return m_devices[device_number].get();
}

void CEXIChannel::AddDevice(EXIDeviceKind kind, u32 device_number)
{
  AddDevice(CreateEXIDevice(m_system, kind, m_index, m_card_header), device_number, true);
}

void CEXIChannel::AddDevice(std::unique_ptr<IEXIDevice> device, u32 device_number, bool notify)
{
  LOG_INFO(EXI, "Changing EXI channel {}, device {} to type {} (notify software: {})", m_index,
           device_number, int(device->GetKind()), notify);
  m_devices[device_number] = std::move(device);

  if (notify && HasCardSlot())
  {
    m_status.hex |= Status::INSERTION_INTERRUPT;
    m_system.GetExpansionInterface().UpdateInterrupts();
  }
}

void CEXIChannel::DoState(PointerWrap& p)
{
  const CardHeaderData previous_header = m_card_header;
  p.Do(m_status, m_dma_address, m_dma_length, m_control, m_immediate_data, m_card_header);

  for (u32 device_number = 0; device_number < NUM_DEVICES; ++device_number)
  {
    DoDeviceState(p, device_number);
    if (p.IsReading() && m_devices[device_number]->GetKind() == EXIDeviceKind::GCIFolder &&
        m_card_header != previous_header && !m_system.GetMovie().IsMovieActive())
    {
      ReinsertFolderCard(device_number);
    }
  }
}

void CEXIChannel::DoDeviceState(PointerWrap& p, u32 device_number)
{
  EXIDeviceKind kind = m_devices[device_number]->GetKind();
  p.Do(kind);
  if (kind == m_devices[device_number]->GetKind())
  {
    m_devices[device_number]->DoState(p);
    return;
  }

  std::unique_ptr<IEXIDevice> device = CreateEXIDevice(m_system, kind, m_index, m_card_header);
  device->DoState(p);
  AddDevice(std::move(device), device_number, false);
}

// The guest in the state remembers another card than the one that the folder has been turned into,
// and must see it changed before it trusts its copy of the directory again.
void CEXIChannel::ReinsertFolderCard(u32 device_number)
{
  AddDevice(EXIDeviceKind::None, device_number);
  m_system.GetExpansionInterface().ScheduleDeviceChange(
      m_index, device_number, EXIDeviceKind::GCIFolder, CoreTiming::FromThread::CPU);
}
}  // namespace ExpansionInterface
