// A device on the expansion bus. A simple one implements TransferByte and nothing else.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "Core/HW/EXI/EXIDeviceKind.h"

class PointerWrap;
struct CardHeaderData;

namespace Core
{
class System;
}

namespace ExpansionInterface
{
// As it stands, the class is an empty slot.
class IEXIDevice
{
public:
  explicit IEXIDevice(Core::System& system) : m_system(system) {}
  virtual ~IEXIDevice() = default;
  IEXIDevice(const IEXIDevice&) = delete;
  IEXIDevice& operator=(const IEXIDevice&) = delete;

  // Immediate data is one to four bytes, from the top of the word down.
  virtual void ImmWrite(u32 data, u32 size);
  virtual u32 ImmRead(u32 size);
  virtual void ImmReadWrite(u32& /*data*/, u32 /*size*/) {}
  // The names are the guest's view: a write goes from guest memory to the device.
  virtual void DMAWrite(u32 address, u32 size);
  virtual void DMARead(u32 address, u32 size);

  // True for a device that calls its channel's SignalTransferComplete itself.
  virtual bool UseDelayedTransferCompletion() const { return false; }
  virtual bool IsPresent() const { return false; }
  // Zero when the device is deselected.
  virtual void SetCS(int /*chip_select*/) {}
  virtual void DoState(PointerWrap&) {}
  virtual bool IsInterruptSet() { return false; }

  EXIDeviceKind GetKind() const { return m_kind; }

protected:
  // One byte is clocked both ways: the device replaces the guest's byte with its answer.
  virtual void TransferByte(u8& /*byte*/) {}

  Core::System& m_system;

private:
  friend std::unique_ptr<IEXIDevice> CreateEXIDevice(Core::System&, EXIDeviceKind, u32,
                                                     const CardHeaderData&);

  EXIDeviceKind m_kind = EXIDeviceKind::None;
};

// A kind that names no device gives an empty slot, which still reports that kind.
std::unique_ptr<IEXIDevice> CreateEXIDevice(Core::System& system, EXIDeviceKind kind, u32 channel,
                                            const CardHeaderData& card_header);
}  // namespace ExpansionInterface
