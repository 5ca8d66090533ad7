/*
 * Owns the Direct3D 11 device, its context and the other objects that the back end shares as
 * globals. Create loads the libraries, then makes the factory, the device and the state manager,
 * and undoes the earlier steps when a required one fails; Destroy releases the objects before it
 * closes the libraries. The queries for antialiasing and logic operations use the live device if
 * there is one and otherwise make a temporary device for the adapter, which leaves the globals
 * untouched.
 */
#include "VideoBackends/D3D/D3DBase.h"

#include <d3d11sdklayers.h>
#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Host/LoadedLibrary.h"
#include "Common/Logging/Log.h"
#include "VideoBackends/D3D/D3DState.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoCommon/Gfx/TextureConfig.h"

namespace D3D
{
DX11::ComPtr<IDXGIFactory> dxgi_factory;
DX11::ComPtr<ID3D11Device> device;
// Null when the device has no Direct3D 11.1 interface, which Create tolerates.
DX11::ComPtr<ID3D11Device1> device1;
DX11::ComPtr<ID3D11DeviceContext> context;
D3D_FEATURE_LEVEL feature_level;
std::unique_ptr<DX11::StateManager> stateman;

namespace
{
// Highest first, because the runtime takes the first level in the list that the device supports.
constexpr D3D_FEATURE_LEVEL FEATURE_LEVELS[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};

LoadedLibrary s_d3d11_library;
// Set only when the debug layer was obtained. It holds a reference to the device, which Destroy
// has to allow for.
DX11::ComPtr<ID3D11Debug> s_debug;
PFN_D3D11_CREATE_DEVICE s_create_device = nullptr;

// An adapter object selects its device itself; without one, the default hardware device is made.
HRESULT CreateDevice(PFN_D3D11_CREATE_DEVICE create, IDXGIAdapter* adapter, UINT flags,
                     ID3D11Device** created, D3D_FEATURE_LEVEL* level,
                     ID3D11DeviceContext** immediate)
{
  // Direct3D rejects an explicit adapter combined with the hardware driver type, hence the choice
  // between the two.
  return create(adapter, adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr,
                flags, FEATURE_LEVELS, UINT(std::size(FEATURE_LEVELS)), D3D11_SDK_VERSION, created,
                level, immediate);
}

DX11::ComPtr<IDXGIAdapter> FindAdapter(IDXGIFactory* factory, u32 adapter_index)
{
  DX11::ComPtr<IDXGIAdapter> adapter;
  if (FAILED(factory->EnumAdapters(adapter_index, adapter.GetAddressOf())))
    return nullptr;
  return adapter;
}

void ConfigureDebugLayer()
{
  DX11::ComPtr<ID3D11InfoQueue> info_queue;
  // Without an info queue the debug device still works, just without these breaks and filters.
  if (FAILED(s_debug.As(&info_queue)))
    return;
  info_queue->SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_CORRUPTION, true);
  info_queue->SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_ERROR, true);

  D3D11_MESSAGE_ID hidden[] = {D3D11_MESSAGE_ID_SETPRIVATEDATA_CHANGINGPARAMS};
  D3D11_INFO_QUEUE_FILTER filter = {};
  filter.DenyList.NumIDs = UINT(std::size(hidden));
  filter.DenyList.pIDList = hidden;
  info_queue->AddStorageFilterEntries(&filter);
}

bool CreateDebugDevice(IDXGIAdapter* adapter)
{
  HRESULT hr = CreateDevice(s_create_device, adapter, D3D11_CREATE_DEVICE_DEBUG,
                            device.GetAddressOf(), &feature_level, context.GetAddressOf());
  if (SUCCEEDED(hr))
  {
    hr = device.As(&s_debug);
    if (SUCCEEDED(hr))
    {
      ConfigureDebugLayer();
      return true;
    }
  }
  LOG_WARNING(Video, "Debug layer requested but not available: {}", DX11HResult{hr});
  // Creation may have succeeded with only the debug interface missing. Create goes on to make an
  // ordinary device in the same two pointers, so nothing of this attempt may remain in them.
  context.Reset();
  device.Reset();
  return false;
}

void CloseLibraries()
{
  D3DCommon::UnloadLibraries();
  // The pointer leads into the library that is closed next, so it must not outlive it.
  s_create_device = nullptr;
  s_d3d11_library.Close();
}

// A device that lives only to answer a question about an adapter.
struct TemporaryDevice
{
  // A constructor cannot return a failure, so a null device is the sign that some step went wrong;
  // callers have to test it before use.
  explicit TemporaryDevice(u32 adapter_index)
  {
    PFN_D3D11_CREATE_DEVICE create;
    const DX11::ComPtr<IDXGIFactory> factory = D3DCommon::CreateDXGIFactory(false);
    if (!factory || !library.Open("d3d11.dll") || !library.GetSymbol("D3D11CreateDevice", &create))
      return;
    const DX11::ComPtr<IDXGIAdapter> adapter = FindAdapter(factory.Get(), adapter_index);
    if (FAILED(CreateDevice(create, adapter.Get(), 0, device.GetAddressOf(), &level, nullptr)))
      device.Reset();
  }

  // Declared before the device because members are destroyed in reverse order: the device is
  // released before the library object goes.
  LoadedLibrary library;
  DX11::ComPtr<ID3D11Device> device;
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_10_0;
};
}  // namespace

bool Create(u32 adapter_index, bool enable_debug_layer)
{
  if (!s_d3d11_library.Open("d3d11.dll") ||
      !s_d3d11_library.GetSymbol("D3D11CreateDevice", &s_create_device))
  {
    ALERT_WARNING("Failed to load d3d11.dll");
    s_d3d11_library.Close();
    return false;
  }
  if (!D3DCommon::LoadLibraries())
  {
    s_d3d11_library.Close();
    return false;
  }

  dxgi_factory = D3DCommon::CreateDXGIFactory(enable_debug_layer);
  if (!dxgi_factory)
  {
    ALERT_WARNING("Failed to create DXGI factory");
    CloseLibraries();
    return false;
  }

  DX11::ComPtr<IDXGIAdapter> adapter;
  const HRESULT adapter_result = dxgi_factory->EnumAdapters(adapter_index, adapter.GetAddressOf());
  if (FAILED(adapter_result))
  {
    LOG_WARNING(Video, "Adapter {} not found, using default: {}", adapter_index,
                DX11HResult{adapter_result});
    // A bad index is not fatal: with a null adapter, CreateDevice asks for the default hardware
    // device.
    adapter.Reset();
  }

  // When CreateDebugDevice succeeds, the device and context are already filled in and this block
  // is skipped. When it fails, the player still gets a device without the debug layer.
  if (!enable_debug_layer || !CreateDebugDevice(adapter.Get()))
  {
    const HRESULT hr = CreateDevice(s_create_device, adapter.Get(), 0, device.GetAddressOf(),
                                    &feature_level, context.GetAddressOf());
    if (FAILED(hr))
    {
      ALERT_WARNING("Failed to initialize Direct3D.\nMake sure your video card supports at least "
                    "D3D 10.0\n{0}",
                    DX11HResult{hr});
      device.Reset();
      context.Reset();
      dxgi_factory.Reset();
      CloseLibraries();
      return false;
    }
  }

  const HRESULT hr = device.As(&device1);
  if (FAILED(hr))
  {
    LOG_WARNING(Video,
                "Missing Direct3D 11.1 support. Logical operations will not be supported.\n{}",
                DX11HResult{hr});
  }

  stateman = std::make_unique<DX11::StateManager>();
  return true;
}

void Destroy()
{
  stateman.reset();

  if (context)
  {
    // The context keeps bound objects alive, and Direct3D 11 puts off destroying released ones.
    // Unbinding and flushing first keeps both from distorting the reference count taken below.
    context->ClearState();
    context->Flush();
    context.Reset();
  }

  device1.Reset();
  // Reset returns the number of references that are left, which is how leaks are noticed.
  ULONG remaining = device ? device.Reset() : 0;
  if (s_debug)
  {
    // The debug interface holds the last reference of its own.
    if (remaining != 1)
      s_debug->ReportLiveDeviceObjects(D3D11_RLDO_FLAGS(D3D11_RLDO_SUMMARY | D3D11_RLDO_DETAIL));
    // Takes away the debug interface's own reference: a count of 1 becomes 0 and is logged as
    // success, while 3 becomes 2 and is logged as an error.
    --remaining;
    s_debug.Reset();
  }

  if (remaining > 0)
    LOG_ERROR(Video, "Unreleased references: {}.", remaining);
  else
    LOG_NOTICE(Video, "Successfully released all device references!");

  dxgi_factory.Reset();
  // Comes last, since the objects released above run code from these libraries.
  CloseLibraries();
}

std::vector<u32> GetAAModes(u32 adapter_index)
{
  std::unique_ptr<TemporaryDevice> temporary;
  // A borrowed pointer without a reference of its own. The temporary declared above keeps its
  // device alive until the function returns.
  ID3D11Device* checked = device.Get();
  D3D_FEATURE_LEVEL level = feature_level;
  if (!checked)
  {
    temporary = std::make_unique<TemporaryDevice>(adapter_index);
    checked = temporary->device.Get();
    level = temporary->level;
    if (!checked)
      return {};
  }
  // At this level the list is empty, without even the single-sample mode.
  if (level == D3D_FEATURE_LEVEL_10_0)
    return {};

  const DXGI_FORMAT format =
      D3DCommon::GetDXGIFormatForAbstractFormat(AbstractTextureFormat::RGBA8, false);
  std::vector<u32> modes;
  // Supported counts need not be consecutive, so a failure does not end the loop: a device that
  // takes 1, 2, 4 and 8 samples gives exactly those four.
  for (u32 samples = 1; samples <= D3D11_MAX_MULTISAMPLE_SAMPLE_COUNT; ++samples)
  {
    UINT quality_levels = 0;
    // The call can succeed and still report zero quality levels, which means that the count is not
    // supported.
    if (SUCCEEDED(checked->CheckMultisampleQualityLevels(format, samples, &quality_levels)) &&
        quality_levels > 0)
    {
      modes.push_back(samples);
    }
  }
  return modes;
}

// Needs the device that Create made; unlike the queries around it, it has no temporary one to fall
// back on.
bool SupportsTextureFormat(DXGI_FORMAT format)
{
  UINT support;
  return SUCCEEDED(device->CheckFormatSupport(format, &support)) &&
         (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

bool SupportsLogicOp(u32 adapter_index)
{
  std::unique_ptr<TemporaryDevice> temporary;
  // Declared after the temporary so that this reference is dropped first, before the temporary's
  // library object is destroyed.
  DX11::ComPtr<ID3D11Device1> checked = device1;
  if (!checked)
  {
    temporary = std::make_unique<TemporaryDevice>(adapter_index);
    if (!temporary->device || FAILED(temporary->device.As(&checked)))
      return false;
  }

  D3D11_FEATURE_DATA_D3D11_OPTIONS options = {};
  return SUCCEEDED(checked->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options,
                                                sizeof(options))) &&
         options.OutputMergerLogicOp;
}
}  // namespace D3D

fmt::format_context::iterator
fmt::formatter<DX11HResult>::format(DX11HResult hr, fmt::format_context& context) const
{
  // The error itself says only that the device is gone, and the reason has to be asked of the
  // device. When there is none, as after a failed creation, the plain text has to do.
  if (hr.result == DXGI_ERROR_DEVICE_REMOVED && D3D::device)
  {
    return fmt::format_to(context.out(), "{}\nDevice removal reason: {}", HResultText{hr.result},
                          HResultText{D3D::device->GetDeviceRemovedReason()});
  }
  return fmt::format_to(context.out(), "{}", HResultText{hr.result});
}
