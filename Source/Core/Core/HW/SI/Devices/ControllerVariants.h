// The devices that speak the standard controller's protocol, each with its own accent.

#pragma once

#include "Core/HW/SI/Devices/GCController.h"

namespace SerialInterface
{
// The bongos: four drum halves, Start and the clap sensor, which counts as R.
class CSIDevice_Konga final : public CSIDevice_GCController
{
public:
  using CSIDevice_GCController::CSIDevice_GCController;

  PollResult GetData(u32& high, u32& low) override;
};

// The dance mat: buttons only.
class CSIDevice_RemappedPad final : public CSIDevice_GCController
{
public:
  using CSIDevice_GCController::CSIDevice_GCController;

  int RunBuffer(TransferBuffer& buffer, int request_length) override;
  PollResult GetData(u32& high, u32& low) override;

private:
  u32 MapPadStatus(const GCPadStatus& status) const override;
};

// The main stick steers, and either stick's vertical axis works the pedals.
class CSIDevice_GCSteeringWheel final : public CSIDevice_GCController
{
public:
  using CSIDevice_GCController::CSIDevice_GCController;

  int RunBuffer(TransferBuffer& buffer, int request_length) override;
  PollResult GetData(u32& high, u32& low) override;
  void SendCommand(DirectCommand command, bool polled) override;
};

// A port of the GameCube controller adapter for USB, whose controller is read from the host's
// adapter.
class CSIDevice_GCAdapter final : public CSIDevice_GCController
{
public:
  CSIDevice_GCAdapter(Core::System& system, SIDeviceType type, int channel);

  int RunBuffer(TransferBuffer& buffer, int request_length) override;
  PollResult GetData(u32& high, u32& low) override;

private:
  GCPadStatus ReadHostPad() override;

  bool m_simulate_konga;
};
}  // namespace SerialInterface
