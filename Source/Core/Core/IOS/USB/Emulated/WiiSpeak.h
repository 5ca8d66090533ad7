// The Wii Speak microphone bar: a vendor-specific USB device whose 16-bit registers switch its
// sampler on and set its rate, gain and mute, and whose isochronous endpoint carries what a host
// input device records, most significant byte first.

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
// What the guest's registers have set. The microphone sees it through the MicrophoneSampler
// interface, which offers sampling and muted but not the rate chosen by the guest; SetRegister
// passes that on separately.
class WiiSpeakSampler final : public MicrophoneSampler
{
public:
  static constexpr u32 DEFAULT_SAMPLING_RATE = 16000;

  bool IsSampling() const override { return sampling; }
  bool IsMuted() const override { return muted; }
  u32 GetDefaultSamplingRate() const override { return DEFAULT_SAMPLING_RATE; }

  // These two are atomic because the microphone can read them through the overrides above while
  // the guest writes the registers.
  std::atomic<bool> sampling = false;
  std::atomic<bool> muted = false;
  // Stays 0 until the guest sets a rate; GetRegister then reports the code for 16000.
  u32 frequency = 0;
  u32 gain = 0;
  bool register_14 = false;
  bool speaker_enabled = false;
};

class WiiSpeak final : public Device
{
public:
  static constexpr u16 VENDOR_ID = 0x057E;
  static constexpr u16 PRODUCT_ID = 0x0308;
  // Vendor, product, and 9 and 1 in the two low bytes, where real devices have bus and address:
  // 0x057E03080901.
  static constexpr u64 DEVICE_ID = u64(VENDOR_ID) << 32 | u64(PRODUCT_ID) << 16 | 0x09 << 8 | 0x01;

  explicit WiiSpeak(EmulationKernel& ios);
  ~WiiSpeak() override;

  DeviceDescriptor GetDeviceDescriptor() const override;
  std::vector<ConfigDescriptor> GetConfigurations() const override;
  std::vector<InterfaceDescriptor> GetInterfaces(u8 config) const override;
  std::vector<EndpointDescriptor> GetEndpoints(u8 config, u8 interface, u8 alt) const override;
  bool Attach() override;
  bool AttachWithInterface(u8 interface) override;
  int CancelTransfer(u8 endpoint) override;
  int SelectInterface(u8 interface) override;
  int CountAltSettings(u8) override { return 0; }
  int SetAltSetting(u8) override { return 0; }
  int SubmitTransfer(std::unique_ptr<CtrlMessage> message) override;
  int SubmitTransfer(std::unique_ptr<BulkMessage> message) override;
  int SubmitTransfer(std::unique_ptr<IntrMessage> message) override;
  int SubmitTransfer(std::unique_ptr<IsoMessage> message) override;

  // Null until Attach has run; the device keeps ownership.
  Microphone* GetMicrophone() const { return m_microphone.get(); }
  const WiiSpeakSampler& GetSampler() const { return m_sampler; }

private:
  void SetRegister(const CtrlMessage& message);
  void GetRegister(const CtrlMessage& message);

  EmulationKernel& m_ios;
  u8 m_active_interface = 0;
  bool m_attached = false;
  // Cleared by request 0x4100 and set by the first 0xC106, whose answer is the value from before.
  bool m_handshake = false;
  // Must stay declared before m_microphone: members are destroyed in reverse order, and the
  // microphone was given a reference to this one.
  WiiSpeakSampler m_sampler;
  std::unique_ptr<Microphone> m_microphone;
};
}  // namespace IOS::HLE::USB
