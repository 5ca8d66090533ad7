// The hidapi calls that the input devices make, through a library object that a test can stand
// in for, as it can for libusb.

#pragma once

#include <cstddef>

#include "Common/CommonTypes.h"

struct hid_device_;
struct hid_device_info;

namespace HidUtils
{
// hidapi as it is. A stand-in overrides what it scripts.
class Library
{
public:
  virtual ~Library();

  // A list of the matching interfaces, to be freed with FreeEnumeration; null when none matches.
  virtual hid_device_info* Enumerate(u16 vendor_id, u16 product_id);
  virtual void FreeEnumeration(hid_device_info* list);
  virtual hid_device_* OpenPath(const char* path);
  virtual void Close(hid_device_* device);
  virtual int SetNonblocking(hid_device_* device, bool nonblocking);
  // The number of bytes read, 0 when nothing waits (non-blocking), negative after an error.
  virtual int Read(hid_device_* device, u8* data, std::size_t size);
  // The first byte is the report number.
  virtual int SendFeatureReport(hid_device_* device, const u8* data, std::size_t size);
};

// The library that the calls go to now.
Library& GetLibrary();

// Stands another library in for hidapi while it lives; for tests, before any device is opened.
class ScopedLibrary
{
public:
  explicit ScopedLibrary(Library& library);
  ~ScopedLibrary();
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;

private:
  Library* m_previous;
};
}  // namespace HidUtils
