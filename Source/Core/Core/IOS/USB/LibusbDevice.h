// A USB device of the host, passed through to the guest over libusb. It is opened and claimed on
// the guest's first use, carries the guest's transfers as libusb's asynchronous ones, and keeps the
// two standard requests that change the configuration or the alternate setting to itself.
// PlayStation 3 instruments of one maker can show themselves as their Wii counterparts.

#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/IOS/USB/Common.h"
#include "Core/USB/LibusbUtils.h"

namespace IOS::HLE
{
class EmulationKernel;
}

namespace IOS::HLE::USB
{
class LibusbDevice final : public Device
{
public:
  // The context's event thread completes the transfers; the device keeps it running.
  LibusbDevice(EmulationKernel& ios, std::shared_ptr<LibusbUtils::ContextHandle> context,
               libusb_device* device, const libusb_device_descriptor& descriptor);
  ~LibusbDevice() override;

  DeviceDescriptor GetDeviceDescriptor() const override;
  std::vector<ConfigDescriptor> GetConfigurations() const override;
  std::vector<InterfaceDescriptor> GetInterfaces(u8 config) const override;
  std::vector<EndpointDescriptor> GetEndpoints(u8 config, u8 interface, u8 alt) const override;
  std::string GetErrorName(int error_code) const override;
  bool Attach() override;
  bool AttachWithInterface(u8 interface) override;
  int CancelTransfer(u8 endpoint) override;
  int SelectInterface(u8 interface) override;
  int CountAltSettings(u8 interface) override;
  int SetAltSetting(u8 alt_setting) override;
  int SubmitTransfer(std::unique_ptr<CtrlMessage> message) override;
  int SubmitTransfer(std::unique_ptr<BulkMessage> message) override;
  int SubmitTransfer(std::unique_ptr<IntrMessage> message) override;
  int SubmitTransfer(std::unique_ptr<IsoMessage> message) override;

  // The host's own identity, which the logs show.
  u16 GetRealVid() const { return m_real_vid; }
  u16 GetRealPid() const { return m_real_pid; }

private:
  // The transfers in flight on one endpoint, each with the message it carries and its data.
  struct InFlight
  {
    std::unique_ptr<TransferCommand> message;
    std::unique_ptr<u8[]> buffer;
  };
  struct EndpointTransfers
  {
    std::mutex mutex;
    std::map<libusb_transfer*, InFlight> transfers;
  };
  using ResultFunction = s32 (*)(const TransferCommand& message, const libusb_transfer& transfer);

  const libusb_config_descriptor* FindConfigByValue(int value) const;
  int ClaimAllInterfaces(int config_value);
  int ReleaseAllInterfaces();
  int SetInterfaceRequest(std::unique_ptr<CtrlMessage> message);
  int SetConfigurationRequest(std::unique_ptr<CtrlMessage> message);
  void SendModeReport();
  int Submit(libusb_transfer* transfer, u8 endpoint, InFlight in_flight);
  EndpointTransfers& GetEndpoint(u8 endpoint);
  void Finish(libusb_transfer* transfer, u8 endpoint_key, ResultFunction result);
  void CancelAll(EndpointTransfers& endpoint);

  static void LIBUSB_CALL CtrlTransferCallback(libusb_transfer* transfer);
  static void LIBUSB_CALL TransferCallback(libusb_transfer* transfer);

  EmulationKernel& m_ios;
  std::shared_ptr<LibusbUtils::ContextHandle> m_context;
  std::vector<LibusbUtils::ConfigDescriptor> m_config_descriptors;
  libusb_device_descriptor m_descriptor;
  u16 m_real_vid;
  u16 m_real_pid;
  u16 m_reported_vid;
  u16 m_reported_pid;
  u8 m_active_interface = 0;
  bool m_attached = false;
  bool m_sends_mode_report = false;

  libusb_device* m_device;
  libusb_device_handle* m_handle = nullptr;

  std::mutex m_endpoints_mutex;
  std::map<u8, std::unique_ptr<EndpointTransfers>> m_endpoints;
  // The transfers not completed yet, which the destructor waits for.
  std::mutex m_in_flight_mutex;
  std::condition_variable m_in_flight_done;
  size_t m_in_flight = 0;
};
}  // namespace IOS::HLE::USB
