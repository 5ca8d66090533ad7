/*
 * Finds the endpoint to play on and starts or drops the client that does the playing. Init makes
 * the enumerator, which the lookup of the default endpoint needs; each start chooses the device
 * anew, so a changed setting takes effect at the next start. The walk over named devices is static
 * and brings its own COM apartment and enumerator, so it works without a stream.
 */
#include "AudioCommon/Outputs/WASAPIStream.h"

#include <optional>

#include "Common/Assert.h"
#include "Common/Text/Encoding.h"
#include "Core/Config/AudioSettings.h"

namespace
{
using Microsoft::WRL::ComPtr;

constexpr PROPERTYKEY FRIENDLY_NAME = {
    {0xA45C'254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

bool CreateEnumerator(ComPtr<IMMDeviceEnumerator>& enumerator)
{
  return HandleWinAPI("Failed to create MMDeviceEnumerator",
                      CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(enumerator.GetAddressOf())));
}

std::optional<std::string> GetFriendlyName(IMMDevice& device)
{
  ComPtr<IPropertyStore> properties;
  if (!HandleWinAPI("Failed to initialize IPropertyStore",
                    device.OpenPropertyStore(STGM_READ, properties.GetAddressOf())))
  {
    return std::nullopt;
  }
  PROPVARIANT value{};
  properties->GetValue(FRIENDLY_NAME, &value);
  // A property that is not a string yields an empty name; nullopt is kept for a store that cannot
  // be opened. The text is copied before PropVariantClear frees it.
  const std::string name = value.vt == VT_LPWSTR ? WStringToUTF8(value.pwszVal) : "";
  PropVariantClear(&value);
  return name;
}
}  // namespace

void WASAPIStream::ForEachNamedDevice(const std::function<bool(Device, const std::string&)>& visit)
{
  // Declared first so that it is left last, after the COM pointers below have been released.
  const AudioCommon::ComApartment apartment;
  // RPC_E_CHANGED_MODE means the thread already has COM in another mode, which will do here.
  if (apartment.GetResult() != RPC_E_CHANGED_MODE &&
      !HandleWinAPI("Failed to call CoInitialize", apartment.GetResult()))
  {
    return;
  }

  ComPtr<IMMDeviceEnumerator> enumerator;
  ComPtr<IMMDeviceCollection> devices;
  if (!CreateEnumerator(enumerator) ||
      !HandleWinAPI(
          "Failed to get available devices",
          enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, devices.GetAddressOf())))
  {
    return;
  }

  UINT count = 0;
  devices->GetCount(&count);
  for (UINT i = 0; i < count; ++i)
  {
    Device device;
    if (!HandleWinAPI(fmt::format("Failed to get device {}", i),
                      devices->Item(i, device.GetAddressOf())))
    {
      continue;
    }
    if (const auto name = GetFriendlyName(*device.Get()); name && !visit(device, *name))
      return;
  }
}

WASAPIStream::Device WASAPIStream::GetDeviceByName(std::string_view name)
{
  Device found;
  ForEachNamedDevice([&](Device device, const std::string& device_name) {
    if (device_name == name)
      found = device;
    // The first match ends the walk; without one the result stays null.
    return !found;
  });
  return found;
}

bool WASAPIStream::Init()
{
  ASSERT(!m_enumerator);
  return CreateEnumerator(m_enumerator);
}

WASAPIStream::Device WASAPIStream::ChooseDevice() const
{
  const std::string name = Config::DSP::WASAPIDevice.Get();
  if (name != Config::DSP::WASAPIDevice.GetDefault())
  {
    if (Device device = GetDeviceByName(name))
      return device;
    LOG_ERROR(Audio, "Can't find device '{}', falling back to default", name);
  }

  Device device;
  HandleWinAPI("Failed to obtain default endpoint",
               m_enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.GetAddressOf()));
  return device;
}

bool WASAPIStream::SetRunning(bool running)
{
  // The old client must let go of the endpoint before a new one can claim it exclusively.
  m_client.reset();
  if (!running)
    return true;

  const Device device = ChooseDevice();
  const std::optional<std::string> name = device ? GetFriendlyName(*device.Get()) : std::nullopt;
  if (!name)
    return false;
  LOG_INFO(Audio, "Using audio endpoint '{}'", *name);

  // Holding the device by reference is enough, as Start uses the function only while it runs.
  const auto activate = [&device](IAudioClient** client) {
    return device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr,
                            reinterpret_cast<void**>(client));
  };
  m_client = WASAPIClient::Start(activate, GetMixer());
  return m_client != nullptr;
}
