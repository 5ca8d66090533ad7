// What the two Direct3D back ends share below their devices: the system's DXGI and shader-compiler
// libraries, opened at run time, the DXGI factory and its adapters, and the texture formats.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <d3dcommon.h>
#include <d3dcompiler.h>
#include <dxgi1_6.h>
#include <wrl/client.h>

#include "VideoCommon/Gfx/TextureConfig.h"

namespace D3DCommon
{
using Microsoft::WRL::ComPtr;

using CreateDXGIFactoryFunction = HRESULT(WINAPI*)(REFIID riid, void** factory);
using CreateDXGIFactory2Function = HRESULT(WINAPI*)(UINT flags, REFIID riid, void** factory);

// Null while the libraries are not loaded; the second also on systems that are too old for it.
extern CreateDXGIFactoryFunction create_dxgi_factory;
extern CreateDXGIFactory2Function create_dxgi_factory2;
extern pD3DCompile d3d_compile;

// Loading is not counted: one UnloadLibraries undoes any number of loads.
bool LoadLibraries();
void UnloadLibraries();

// Null, after an alert, also while the libraries are not loaded.
ComPtr<IDXGIFactory> CreateDXGIFactory(bool debug_device);
// An adapter whose description cannot be read keeps its place with an empty name.
std::vector<std::string> GetAdapterNames();

// Whether the loaded compiler takes clip distances. Some that stand in for the system's know no
// such semantic; the back ends then leave the depth range to the rasterizer's clipping, and the
// vertex shaders write none.
bool CompilerTakesClipDistances();
// Whether it takes geometry shaders. Without them, lines and points are widened by the vertex
// shaders where the back end can, else drawn one pixel wide.
bool CompilerTakesGeometryShaders();
// Whether it takes inputs interpolated at each sample, which shading every sample needs.
bool CompilerTakesSampleShading();

DXGI_FORMAT GetDXGIFormatForAbstractFormat(AbstractTextureFormat format, bool typeless);
DXGI_FORMAT GetSRVFormatForAbstractFormat(AbstractTextureFormat format);
DXGI_FORMAT GetRTVFormatForAbstractFormat(AbstractTextureFormat format, bool integer);
DXGI_FORMAT GetDSVFormatForAbstractFormat(AbstractTextureFormat format);
AbstractTextureFormat GetAbstractFormatForDXGIFormat(DXGI_FORMAT format);

// Names the object for debuggers while the validation layer is on.
void SetDebugObjectName(IUnknown* object, std::string_view name);
}  // namespace D3DCommon
