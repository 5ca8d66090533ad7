// Output to a Windows endpoint in exclusive mode. The endpoint is held only while the stream runs,
// so that other programs can be heard during a pause.

#pragma once

#include <functional>
#include <memory>
#include <string>

#include <mmdeviceapi.h>

#include "AudioCommon/Outputs/HostAudio.h"
#include "AudioCommon/Outputs/WASAPIClient.h"

class WASAPIStream final : public SoundStream
{
public:
  using Device = Microsoft::WRL::ComPtr<IMMDevice>;

  // The active outputs with their friendly names, for as long as the function returns true.
  static void ForEachNamedDevice(const std::function<bool(Device, const std::string&)>& visit);
  static Device GetDeviceByName(std::string_view name);

  bool Init() override;
  bool SetRunning(bool running) override;

private:
  Device ChooseDevice() const;

  AudioCommon::ComApartment m_apartment;
  Microsoft::WRL::ComPtr<IMMDeviceEnumerator> m_enumerator;
  std::unique_ptr<WASAPIClient> m_client;
};
