/*
 * Forwards the calls to hidapi through an object that can be replaced at run time. GetLibrary
 * reads an atomic pointer that starts out at the plain hidapi object, and ScopedLibrary swaps that
 * pointer and puts the old one back.
 */
#include "InputCommon/HidUtils.h"

#include <atomic>

#include <hidapi.h>

namespace HidUtils
{
namespace
{
Library s_hidapi;
std::atomic<Library*> s_library = &s_hidapi;
}  // namespace

Library::~Library() = default;

hid_device_info* Library::Enumerate(u16 vendor_id, u16 product_id)
{
  return hid_enumerate(vendor_id, product_id);
}

void Library::FreeEnumeration(hid_device_info* list)
{
  hid_free_enumeration(list);
}

hid_device_* Library::OpenPath(const char* path)
{
  return hid_open_path(path);
}

void Library::Close(hid_device_* device)
{
  hid_close(device);
}

int Library::SetNonblocking(hid_device_* device, bool nonblocking)
{
  return hid_set_nonblocking(device, nonblocking ? 1 : 0);
}

int Library::Read(hid_device_* device, u8* data, std::size_t size)
{
  return hid_read(device, data, size);
}

int Library::SendFeatureReport(hid_device_* device, const u8* data, std::size_t size)
{
  return hid_send_feature_report(device, data, size);
}

Library& GetLibrary()
{
  return *s_library.load(std::memory_order_acquire);
}

// Nested replacements must end in reverse order, since each restores the library it found. The
// library must outlive this object.
ScopedLibrary::ScopedLibrary(Library& library)
    : m_previous(s_library.exchange(&library, std::memory_order_acq_rel))
{
}

ScopedLibrary::~ScopedLibrary()
{
  s_library.store(m_previous, std::memory_order_release);
}
}  // namespace HidUtils
