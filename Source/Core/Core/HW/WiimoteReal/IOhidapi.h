// Real Wii Remotes as hidapi presents them: on Linux through hidraw, on Windows through the HID
// class driver.

#pragma once

#include <string>

#include "Core/HW/WiimoteReal/WiimoteReal.h"

struct hid_device_;

namespace WiimoteReal
{
class WiimoteHidapi final : public Wiimote
{
public:
  explicit WiimoteHidapi(std::string device_path) : m_device_path(std::move(device_path)) {}
  ~WiimoteHidapi() override;

  std::string GetDeviceId() const override { return m_device_path; }
  bool IsOpen() const override { return m_handle != nullptr; }

protected:
  bool OpenDevice() override;
  void CloseDevice() override;
  int ReadRaw(u8* buffer) override;
  int WriteRaw(const u8* data, std::size_t size) override;
  // A pending read ends with its time-out.
  void WakeReader() override {}

private:
  std::string m_device_path;
  std::atomic<hid_device_*> m_handle = nullptr;
};

class WiimoteScannerHidapi final : public WiimoteScannerBackend
{
public:
  WiimoteScannerHidapi();
  ~WiimoteScannerHidapi() override;

  FindResult FindAttached() override;

private:
  bool m_initialized;
};
}  // namespace WiimoteReal
