/*
 * Opens dxgi.dll and the shader compiler at run time, publishes their entry points through global
 * pointers, and builds on them to create factories, list adapters and test what the compiler
 * accepts. LoadLibraries has to come first: until then the factory function returns null, the
 * adapter list is empty and the compiler tests answer false. UnloadLibraries leads back to that
 * state. The format functions read a constant table or a switch and need no library. The shared
 * state has no lock.
 */
#include "VideoBackends/D3DCommon/D3DCommon.h"

#include <d3d11.h>
#include <d3d12.h>

#include <optional>
#include <string_view>

#include "Common/Alert.h"
#include "Common/Host/ErrorTextWindows.h"
#include "Common/Host/LoadedLibrary.h"
#include "Common/Text/Encoding.h"
#include "VideoCommon/VideoConfig.h"

namespace D3DCommon
{
// These point into the libraries held below and must not outlive them, so UnloadLibraries clears
// them before it closes anything.
CreateDXGIFactoryFunction create_dxgi_factory = nullptr;
CreateDXGIFactory2Function create_dxgi_factory2 = nullptr;
pD3DCompile d3d_compile = nullptr;

namespace
{
constexpr const char* COMPILER_LIBRARY = "d3dcompiler_47.dll";

LoadedLibrary s_dxgi_library;
LoadedLibrary s_compiler_library;
// Set only once both libraries are open and the required symbols are found, so a failed load can
// be tried again.
bool s_libraries_loaded = false;
// Asked once for each loaded compiler.
std::optional<bool> s_compiler_takes_clip_distances;
std::optional<bool> s_compiler_takes_geometry_shaders;
std::optional<bool> s_compiler_takes_sample_shading;

// One row of the table: the formats in which a texture and its views are created for one abstract
// format.
struct FormatMapping
{
  // Lets views of different formats share one texture. The block-compressed rows repeat their
  // typed format here, as they need no second view.
  DXGI_FORMAT typeless;
  // The depth rows hold a typeless format here too, because such a texture is both written as
  // depth and sampled as colour.
  DXGI_FORMAT typed;
  DXGI_FORMAT srv;
  // Only RGBA8 and R16 have a true integer format; the other colour targets repeat their normal
  // one.
  DXGI_FORMAT rtv_integer;
  DXGI_FORMAT rtv;
  DXGI_FORMAT dsv;
};

// By AbstractTextureFormat. An unknown view format is one that the texture cannot have.
constexpr FormatMapping FORMATS[] = {
    //                typeless                      typed                       SRV
    //                RTV integer                   RTV                         DSV
    /* RGBA8 */ {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM,
                 DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UINT, DXGI_FORMAT_R8G8B8A8_UNORM,
                 DXGI_FORMAT_UNKNOWN},
    /* BGRA8 */
    {DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM,
     DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_UNKNOWN},
    /* RGB10_A2 */
    {DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R10G10B10A2_UNORM,
     DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_UNKNOWN},
    /* RGBA16F */
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_FLOAT,
     DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT,
     DXGI_FORMAT_UNKNOWN},
    /* DXT1 */
    {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_UNKNOWN,
     DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
    /* DXT3 */
    {DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_UNKNOWN,
     DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
    /* DXT5 */
    {DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_UNKNOWN,
     DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
    /* BPTC */
    {DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_UNKNOWN,
     DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN},
    /* R16 */
    {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UINT,
     DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_UNKNOWN},
    /* D16 */
    {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_UNKNOWN,
     DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D16_UNORM},
    /* D24_S8 */
    {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
     DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D24_UNORM_S8_UINT},
    /* R32F */
    {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT,
     DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_UNKNOWN},
    /* D32F */
    {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_UNKNOWN,
     DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D32_FLOAT},
    // A depth buffer with stencil is made typeless, since its view format cannot back one.
    /* D32F_S8 */
    {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32G8X24_TYPELESS,
     DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_UNKNOWN,
     DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
};
// Catches a format added without a row, though not rows in the wrong order. Undefined comes right
// after the last row and so has none.
static_assert(std::size(FORMATS) == size_t(AbstractTextureFormat::Undefined));

// Null for Undefined and for values beyond it, which each caller has to handle.
const FormatMapping* FindMapping(AbstractTextureFormat format)
{
  return u32(format) < std::size(FORMATS) ? &FORMATS[u32(format)] : nullptr;
}
}  // namespace

// Either everything required is loaded or nothing stays open; each failure undoes the steps before
// it.
bool LoadLibraries()
{
  if (s_libraries_loaded)
    return true;

  if (!s_dxgi_library.Open("dxgi.dll"))
  {
    ALERT_WARNING("Failed to load dxgi.dll");
    return false;
  }
  if (!s_compiler_library.Open(COMPILER_LIBRARY))
  {
    ALERT_WARNING("Failed to load {0}. If you are using Windows 7, try installing the KB4019990 "
                  "update package.",
                  COMPILER_LIBRARY);
    s_dxgi_library.Close();
    return false;
  }

  // The compiler's symbol may already be set when the factory's is missing, so the full unload is
  // needed to clear it again.
  if (!s_compiler_library.GetSymbol("D3DCompile", &d3d_compile) ||
      !s_dxgi_library.GetSymbol("CreateDXGIFactory", &create_dxgi_factory))
  {
    ALERT_WARNING("Failed to find one or more D3D symbols");
    UnloadLibraries();
    return false;
  }
  // The result is ignored because this symbol is optional; CreateDXGIFactory falls back to the
  // older function without it.
  s_dxgi_library.GetSymbol("CreateDXGIFactory2", &create_dxgi_factory2);
  s_libraries_loaded = true;
  return true;
}

// Works from any state, including a load that stopped halfway. Factories and adapters run code
// from dxgi.dll, so they should be released before this.
void UnloadLibraries()
{
  create_dxgi_factory = nullptr;
  create_dxgi_factory2 = nullptr;
  d3d_compile = nullptr;
  // The answers belong to the compiler being closed, and the next load may open one that answers
  // differently.
  s_compiler_takes_clip_distances.reset();
  s_compiler_takes_geometry_shaders.reset();
  s_compiler_takes_sample_shading.reset();
  s_compiler_library.Close();
  s_dxgi_library.Close();
  s_libraries_loaded = false;
}

ComPtr<IDXGIFactory> CreateDXGIFactory(bool debug_device)
{
  if (!create_dxgi_factory)
  {
    ALERT_WARNING("CreateDXGIFactory() failed: dxgi.dll is not loaded");
    return nullptr;
  }

  ComPtr<IDXGIFactory> factory;
  // A failure here is not reported. Where the debug flag is refused, for instance because the
  // debug layer is not installed, the caller gets a plain factory from the code below.
  if (create_dxgi_factory2 &&
      SUCCEEDED(create_dxgi_factory2(debug_device ? DXGI_CREATE_FACTORY_DEBUG : 0,
                                     IID_PPV_ARGS(factory.GetAddressOf()))))
  {
    return factory;
  }

  // Releases whatever the attempt above may have left before the pointer is filled again.
  const HRESULT hr = create_dxgi_factory(IID_PPV_ARGS(factory.ReleaseAndGetAddressOf()));
  if (FAILED(hr))
  {
    ALERT_WARNING("CreateDXGIFactory() failed: {}", HResultText{hr});
    return nullptr;
  }
  return factory;
}

namespace
{
// Compiles a small shader with entry point main and reports only whether that worked; code and
// error text are dropped. Any failure counts as a no. The caller has to make sure that d3d_compile
// is set.
bool Compiles(std::string_view source, const char* target)
{
  ComPtr<ID3DBlob> code, errors;
  return SUCCEEDED(d3d_compile(source.data(), source.size(), nullptr, nullptr, nullptr, "main",
                               target, 0, 0, code.GetAddressOf(), errors.GetAddressOf()));
}
}  // namespace

bool CompilerTakesClipDistances()
{
  // This answer is not stored, so a call made before loading does not fix the result for later.
  if (!d3d_compile)
    return false;
  if (!s_compiler_takes_clip_distances)
  {
    // The probe writes SV_ClipDistance0 from a vertex shader of the lowest profile that
    // GetCompileTarget names, so a yes does not depend on a higher one.
    s_compiler_takes_clip_distances = Compiles(R"(
struct Output
{
  float4 position : SV_Position;
  float2 clip_distances : SV_ClipDistance0;
};
Output main(float4 position : POSITION)
{
  Output output;
  output.position = position;
  output.clip_distances = position.zw;
  return output;
})",
                                               "vs_4_0");
  }
  return *s_compiler_takes_clip_distances;
}

// Tested with a shader that takes a line and appends to a triangle stream, so input primitives and
// output streams both have to be understood.
bool CompilerTakesGeometryShaders()
{
  if (!d3d_compile)
    return false;
  if (!s_compiler_takes_geometry_shaders)
  {
    s_compiler_takes_geometry_shaders = Compiles(R"(
struct Vertex
{
  float4 position : SV_Position;
};
[maxvertexcount(4)]
void main(line Vertex input[2], inout TriangleStream<Vertex> output)
{
  output.Append(input[0]);
  output.Append(input[1]);
  output.RestartStrip();
})",
                                                 "gs_4_0");
  }
  return *s_compiler_takes_geometry_shaders;
}

// The sample modifier does not exist in ps_4_0, hence the higher profile in the probe. The answer
// concerns the compiler alone; whether the device can run such a shader is a separate question.
bool CompilerTakesSampleShading()
{
  if (!d3d_compile)
    return false;
  if (!s_compiler_takes_sample_shading)
  {
    s_compiler_takes_sample_shading = Compiles(R"(
float4 main(sample float4 color : COLOR0) : SV_Target
{
  return color;
})",
                                               "ps_5_0");
  }
  return *s_compiler_takes_sample_shading;
}

// Uses the older factory function directly and raises no alert. An empty list can mean unloaded
// libraries, a failed factory or no adapters.
std::vector<std::string> GetAdapterNames()
{
  ComPtr<IDXGIFactory> factory;
  if (!create_dxgi_factory || FAILED(create_dxgi_factory(IID_PPV_ARGS(factory.GetAddressOf()))))
    return {};

  std::vector<std::string> names;
  ComPtr<IDXGIAdapter> adapter;
  // Each round adds exactly one name, so the size is both the next adapter's index and the
  // position of its name. Skipping an unreadable adapter would shift the later names and ask for
  // the same index again.
  while (factory->EnumAdapters(UINT(names.size()), adapter.ReleaseAndGetAddressOf()) !=
         DXGI_ERROR_NOT_FOUND)
  {
    DXGI_ADAPTER_DESC description;
    if (adapter && SUCCEEDED(adapter->GetDesc(&description)))
      names.push_back(WStringToUTF8(description.Description));
    else
      names.emplace_back();
  }
  return names;
}

// An unknown format raises an alert but still yields a usable RGBA8. For depth formats the flag
// makes no difference: D24_S8 gives R24G8_TYPELESS either way.
DXGI_FORMAT GetDXGIFormatForAbstractFormat(AbstractTextureFormat format, bool typeless)
{
  const FormatMapping* const mapping = FindMapping(format);
  if (!mapping)
  {
    ALERT_WARNING("Unhandled texture format.");
    return DXGI_FORMAT_R8G8B8A8_UNORM;
  }
  return typeless ? mapping->typeless : mapping->typed;
}

// Depth formats come back as the colour format that reads their depth part, such as R32_FLOAT for
// D32F. Each row has such a format, so only a missing row is an error.
DXGI_FORMAT GetSRVFormatForAbstractFormat(AbstractTextureFormat format)
{
  const FormatMapping* const mapping = FindMapping(format);
  if (!mapping)
  {
    ALERT_WARNING("Unhandled SRV format");
    return DXGI_FORMAT_UNKNOWN;
  }
  return mapping->srv;
}

// Alerts both for a missing row and for a format that cannot be a target: RGBA8 with integer set
// gives R8G8B8A8_UINT, while DXT1 gives UNKNOWN.
DXGI_FORMAT GetRTVFormatForAbstractFormat(AbstractTextureFormat format, bool integer)
{
  const FormatMapping* const mapping = FindMapping(format);
  const DXGI_FORMAT rtv = !mapping  ? DXGI_FORMAT_UNKNOWN
                          : integer ? mapping->rtv_integer
                                    : mapping->rtv;
  if (rtv == DXGI_FORMAT_UNKNOWN)
    ALERT_WARNING("Unhandled RTV format");
  return rtv;
}

// Only D16, D24_S8, D32F and D32F_S8 have a depth view; any other format alerts and gives UNKNOWN.
DXGI_FORMAT GetDSVFormatForAbstractFormat(AbstractTextureFormat format)
{
  const FormatMapping* const mapping = FindMapping(format);
  const DXGI_FORMAT dsv = mapping ? mapping->dsv : DXGI_FORMAT_UNKNOWN;
  if (dsv == DXGI_FORMAT_UNKNOWN)
    ALERT_WARNING("Unhandled DSV format");
  return dsv;
}

// Not a full inverse of the table. Colour and depth share some typeless formats, and those lead to
// the colour one: D32F becomes R32_TYPELESS, which comes back as R32F. Only the depth view formats
// lead to depth formats.
AbstractTextureFormat GetAbstractFormatForDXGIFormat(DXGI_FORMAT format)
{
  using enum AbstractTextureFormat;
  switch (format)
  {
  case DXGI_FORMAT_R16G16B16A16_TYPELESS:
  case DXGI_FORMAT_R16G16B16A16_FLOAT:
    return RGBA16F;
  case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    return D32F_S8;
  case DXGI_FORMAT_R10G10B10A2_TYPELESS:
  case DXGI_FORMAT_R10G10B10A2_UNORM:
    return RGB10_A2;
  case DXGI_FORMAT_R8G8B8A8_TYPELESS:
  case DXGI_FORMAT_R8G8B8A8_UNORM:
  case DXGI_FORMAT_R8G8B8A8_UINT:
    return RGBA8;
  case DXGI_FORMAT_R32_TYPELESS:
  case DXGI_FORMAT_R32_FLOAT:
    return R32F;
  case DXGI_FORMAT_D32_FLOAT:
    return D32F;
  case DXGI_FORMAT_D24_UNORM_S8_UINT:
    return D24_S8;
  case DXGI_FORMAT_R16_TYPELESS:
  case DXGI_FORMAT_R16_UNORM:
  case DXGI_FORMAT_R16_UINT:
    return R16;
  case DXGI_FORMAT_D16_UNORM:
    return D16;
  case DXGI_FORMAT_BC1_UNORM:
    return DXT1;
  case DXGI_FORMAT_BC2_UNORM:
    return DXT3;
  case DXGI_FORMAT_BC3_UNORM:
    return DXT5;
  case DXGI_FORMAT_B8G8R8A8_UNORM:
  case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    return BGRA8;
  case DXGI_FORMAT_BC7_UNORM:
    return BPTC;
  // Also reached by R24G8_TYPELESS and R32G8X24_TYPELESS. There is no alert, so callers have to
  // check for Undefined.
  default:
    return Undefined;
  }
}

// Does nothing for a null object. The name is passed with its length and needs no terminating
// zero.
void SetDebugObjectName(IUnknown* object, std::string_view name)
{
  if (!object || !g_active_video_config.EnableValidationLayer)
    return;

  // The object may come from either API, so it is asked for each interface in turn. One that is a
  // device child of neither, such as a device itself, stays unnamed without an error.
  ComPtr<ID3D11DeviceChild> child11;
  ComPtr<ID3D12DeviceChild> child12;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(child11.GetAddressOf()))))
    child11->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(name.size()), name.data());
  else if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(child12.GetAddressOf()))))
    child12->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(name.size()), name.data());
}
}  // namespace D3DCommon
