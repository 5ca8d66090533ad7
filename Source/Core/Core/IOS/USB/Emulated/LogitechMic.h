// The Logitech USB microphone of karaoke and band games, up to four of them: a USB audio-class
// microphone of one 16-bit channel, whose isochronous transfers carry what a host input device
// records.

#pragma once

#include <atomic>
#include <memory>

#include "Common/CommonTypes.h"
#include "Core/IOS/USB/Common.h"
#include "Core/IOS/USB/Emulated/Microphone/Microphone.h"

namespace IOS::HLE
{
class EmulationKernel;
}

namespace IOS::HLE::USB
{
// Settings that the guest's control requests write while the recording thread reads them in
// StoreSamples, which is why the fields are atomic.
class LogitechMicSampler final : public MicrophoneSampler
{
public:
  static constexpr u32 DEFAULT_SAMPLING_RATE = 48000;

  bool IsSampling() const override { return true; }
  bool IsMuted() const override { return muted; }
  // The rate at which Open starts the stream; the rate currently set is in sampling_rate.
  u32 GetDefaultSamplingRate() const override { return DEFAULT_SAMPLING_RATE; }

  std::atomic<bool> muted = false;
  // A scale of 0 to 255; SetAudioControl and GetAudioControl convert it to and from the guest's
  // 16-bit volume.
  std::atomic<u8> volume = 0;
  std::atomic<u32> sampling_rate = DEFAULT_SAMPLING_RATE;
};

class LogitechMic final : public Device
{
public:
  static constexpr u16 VENDOR_ID = 0x046D;
  static constexpr u16 PRODUCT_ID = 0x0A03;
  static constexpr u8 STREAMING_ENDPOINT = 0x84;
  // The low byte is index + 1, which keeps the devices apart: index 0 gives 0x046D0A030901 and
  // index 1 gives 0x046D0A030902.
  static constexpr u64 IdOf(u8 index)
  {
    return u64(VENDOR_ID) << 32 | u64(PRODUCT_ID) << 16 | 0x09 << 8 | (index + 1);
  }

  LogitechMic(EmulationKernel& ios, u8 index);
  ~LogitechMic() override;

  DeviceDescriptor GetDeviceDescriptor() const override;
  std::vector<ConfigDescriptor> GetConfigurations() const override;
  std::vector<InterfaceDescriptor> GetInterfaces(u8 config) const override;
  std::vector<EndpointDescriptor> GetEndpoints(u8 config, u8 interface, u8 alt) const override;
  bool Attach() override;
  bool AttachWithInterface(u8 interface) override;
  // Nothing is held back for cancelling: each submitted message is answered or given its
  // completion at once.
  int CancelTransfer(u8) override { return 0; }
  int SelectInterface(u8 interface) override;
  // Interface 1 has an idle setting and a streaming one, as GetInterfaces lists them.
  int CountAltSettings(u8 interface) override { return interface == 1 ? 2 : 0; }
  int SetAltSetting(u8) override { return 0; }
  int SubmitTransfer(std::unique_ptr<CtrlMessage> message) override;
  int SubmitTransfer(std::unique_ptr<BulkMessage> message) override;
  int SubmitTransfer(std::unique_ptr<IntrMessage> message) override;
  int SubmitTransfer(std::unique_ptr<IsoMessage> message) override;

  // Null until the guest first attaches the device.
  Microphone* GetMicrophone() const { return m_microphone.get(); }
  const LogitechMicSampler& GetSampler() const { return m_sampler; }

private:
  s32 HandleControl(const CtrlMessage& message);
  s32 SetAudioControl(const CtrlMessage& message);
  s32 GetAudioControl(const CtrlMessage& message);
  s32 EndpointAudioControl(const CtrlMessage& message);

  EmulationKernel& m_ios;
  u8 m_index;
  // Appears in the log of failed requests; no transfer is routed by it.
  u8 m_active_interface = 0;
  bool m_attached = false;
  // Must stay declared before m_microphone, which refers to it: members are destroyed in reverse
  // order, so the microphone goes first.
  LogitechMicSampler m_sampler;
  std::unique_ptr<Microphone> m_microphone;
};
}  // namespace IOS::HLE::USB
