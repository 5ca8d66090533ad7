/*
 * Adds the exclusive-mode WASAPI output to the backends and enters COM for the calling thread.
 */
#include "AudioCommon/Outputs/HostAudio.h"

#include <objbase.h>

#include "AudioCommon/Outputs/WASAPIStream.h"

namespace AudioCommon
{
const std::string_view OPENAL_LIBRARY_NAME = "openal32.dll";

void AddHostBackends(std::vector<Backend>& backends)
{
  backends.push_back(DescribeBackend<WASAPIStream>("WASAPI (Exclusive Mode)"));
}

ComApartment::ComApartment()
    : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE))
{
}

ComApartment::~ComApartment()
{
  // Only a successful CoInitializeEx, S_FALSE included, may be matched by CoUninitialize.
  if (IsEntered())
    CoUninitialize();
}
}  // namespace AudioCommon
