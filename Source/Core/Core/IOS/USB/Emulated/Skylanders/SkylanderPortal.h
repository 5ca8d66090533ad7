// The Skylanders figure portal on the guest's USB bus. The guest sends it one-letter commands as
// HID set-report transfers, and reads their answers and the portal's status through its interrupt
// endpoint; larger interrupt transfers carry the portal speaker's sound. The sixteen figure slots
// belong to the console, so that they outlive the USB device that shows them.

#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "Common/CommonTypes.h"
#include "Common/IOFile.h"
#include "Core/IOS/USB/Common.h"

namespace IOS::HLE::USB
{
// A figure's 1024 bytes, as 64 blocks of 16, and the file that keeps them.
struct SkylanderFigure
{
  static constexpr size_t BLOCK_SIZE = 16;
  static constexpr size_t BLOCK_COUNT = 64;

  File::IOFile file;
  std::array<u8, BLOCK_SIZE * BLOCK_COUNT> image{};

  // Rewrites the whole image; a short write marks the file bad.
  void Save();
};

struct SkylanderLight
{
  u8 red = 0;
  u8 green = 0;
  u8 blue = 0;

  bool operator==(const SkylanderLight&) const = default;
};

class SkylanderPortal
{
public:
  static constexpr size_t SLOT_COUNT = 16;
  static constexpr u8 STATUS_PRESENT = 0x01;
  // What a figure shows in the report after it was placed or the portal activated.
  static constexpr u8 STATUS_ADDED = 0x03;

  using Reply = std::array<u8, 64>;

  void Activate();
  Reply StatusReport();
  void SetLights(u8 side, SkylanderLight colour);
  void SetRightAndLeft(SkylanderLight colour);
  // The 16 bytes of a block of a present figure, or none.
  std::optional<std::array<u8, SkylanderFigure::BLOCK_SIZE>> QueryBlock(u8 slot, u8 block);
  // Stores and saves the block; false when no figure is in the slot.
  bool WriteBlock(u8 slot, u8 block, const std::array<u8, SkylanderFigure::BLOCK_SIZE>& data);

  // Puts a figure on the portal, which the guest then sees arrive in its status reports.
  void PlaceFigure(u8 slot, std::unique_ptr<SkylanderFigure> figure);
  void RemoveFigure(u8 slot);

  bool IsActivated() const;
  SkylanderLight GetRightLight() const;
  SkylanderLight GetLeftLight() const;
  SkylanderLight GetTrapLight() const;

private:
  struct Slot
  {
    std::unique_ptr<SkylanderFigure> figure;
    u8 status = 0;
    std::deque<u8> queued_status;
  };

  mutable std::mutex m_mutex;
  bool m_activated = true;
  u8 m_interrupt_counter = 0;
  SkylanderLight m_right;
  SkylanderLight m_left;
  SkylanderLight m_trap;
  std::array<Slot, SLOT_COUNT> m_slots;
};
}  // namespace IOS::HLE::USB

namespace IOS::HLE
{
class EmulationKernel;

class SkylanderPortalDevice final : public USB::Device
{
public:
  static constexpr u16 VENDOR_ID = 0x1430;
  static constexpr u16 PRODUCT_ID = 0x0150;
  static constexpr u64 DEVICE_ID = u64(VENDOR_ID) << 32 | u64(PRODUCT_ID) << 16 | 0x09 << 8 | 0x01;

  explicit SkylanderPortalDevice(EmulationKernel& ios);

  USB::DeviceDescriptor GetDeviceDescriptor() const override;
  std::vector<USB::ConfigDescriptor> GetConfigurations() const override;
  std::vector<USB::InterfaceDescriptor> GetInterfaces(u8 config) const override;
  std::vector<USB::EndpointDescriptor> GetEndpoints(u8 config, u8 interface, u8 alt) const override;
  bool Attach() override;
  bool AttachWithInterface(u8 interface) override;
  int CancelTransfer(u8 endpoint) override;
  int SelectInterface(u8 interface) override;
  int CountAltSettings(u8) override { return 0; }
  int SetAltSetting(u8) override { return 0; }
  int SubmitTransfer(std::unique_ptr<USB::CtrlMessage> message) override;
  int SubmitTransfer(std::unique_ptr<USB::BulkMessage>) override { return 0; }
  int SubmitTransfer(std::unique_ptr<USB::IntrMessage> message) override;
  int SubmitTransfer(std::unique_ptr<USB::IsoMessage>) override { return 0; }

private:
  int HandleCommand(const USB::CtrlMessage& message);
  USB::SkylanderPortal& Portal() const;

  EmulationKernel& m_ios;
  u8 m_active_interface = 0;
  bool m_attached = false;
  std::deque<USB::SkylanderPortal::Reply> m_queries;
};
}  // namespace IOS::HLE
