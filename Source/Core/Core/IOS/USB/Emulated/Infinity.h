// The Disney Infinity toy base on the guest's USB bus. The guest writes 32-byte commands to its
// interrupt endpoint and polls for 32-byte replies; the base answers from nine figure positions,
// and proves itself with a challenge generator. The positions belong to the console, so that they
// outlive the USB device that shows them.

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
struct InfinityFigure
{
  static constexpr size_t BLOCK_SIZE = 16;
  static constexpr size_t BLOCK_COUNT = 20;
  static constexpr u8 NO_ORDER = 0xFF;

  File::IOFile file;
  std::array<u8, BLOCK_SIZE * BLOCK_COUNT> data{};
  bool present = false;
  u8 order = NO_ORDER;
};

class InfinityBase
{
public:
  static constexpr size_t FIGURE_COUNT = 9;
  // The generator's published starting word.
  static constexpr u32 GENERATOR_CONSTANT = 0xF1EA5EED;
  // Our own mask of 32 bits, which the games' bases do not use: software that checks the
  // base's answers refuses ours.
  static constexpr u64 SCRAMBLE_MASK = 0x8E55'AA1B'3999'E8C3;

  using Reply = std::array<u8, 32>;

  // The 16 bytes of a block of the figure with this order number; zeros without one.
  std::array<u8, InfinityFigure::BLOCK_SIZE> ReadBlock(u8 order, u8 block);
  void WriteBlock(u8 order, u8 block, const std::array<u8, InfinityFigure::BLOCK_SIZE>& data);
  std::array<u8, 7> GetFigureIdentifier(u8 order);
  // Position prefixes and order numbers of the figures present, in position order.
  std::vector<u8> GetPresentFigures();

  void SeedChallenge(u64 scrambled_seed);
  u64 NextChallenge();

  // For a front end and for tests: a figure in a position, and the notices that come first.
  void PlaceFigure(size_t position, u8 order, std::unique_ptr<InfinityFigure> figure);
  void RemoveFigure(size_t position);
  void QueueNotice(const Reply& notice);
  std::optional<Reply> PopNotice();

  static u32 Descramble(u64 value);
  static u64 Scramble(u32 value);

private:
  u32 GeneratorStep();
  // With the mutex held; none when no present figure has the number.
  InfinityFigure* GetFigureByOrder(u8 order);

  std::mutex m_mutex;
  std::array<std::unique_ptr<InfinityFigure>, FIGURE_COUNT> m_figures;
  u32 m_a = 0;
  u32 m_b = 0;
  u32 m_c = 0;
  u32 m_d = 0;
  std::deque<Reply> m_notices;
};
}  // namespace IOS::HLE::USB

namespace IOS::HLE
{
class EmulationKernel;

class InfinityBaseDevice final : public USB::Device
{
public:
  static constexpr u16 VENDOR_ID = 0x0E6F;
  static constexpr u16 PRODUCT_ID = 0x0129;
  static constexpr u64 DEVICE_ID = u64(VENDOR_ID) << 32 | u64(PRODUCT_ID) << 16 | 0x09 << 8 | 0x01;

  explicit InfinityBaseDevice(EmulationKernel& ios);
  ~InfinityBaseDevice() override;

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
  int SubmitTransfer(std::unique_ptr<USB::CtrlMessage>) override { return 0; }
  int SubmitTransfer(std::unique_ptr<USB::BulkMessage>) override { return 0; }
  int SubmitTransfer(std::unique_ptr<USB::IntrMessage> message) override;
  int SubmitTransfer(std::unique_ptr<USB::IsoMessage>) override { return 0; }

private:
  USB::InfinityBase::Reply Execute(const USB::InfinityBase::Reply& command);
  USB::InfinityBase& Base() const;

  EmulationKernel& m_ios;
  u8 m_active_interface = 0;
  bool m_attached = false;
  std::deque<USB::InfinityBase::Reply> m_responses;
  std::deque<std::unique_ptr<USB::IntrMessage>> m_queries;
};
}  // namespace IOS::HLE
