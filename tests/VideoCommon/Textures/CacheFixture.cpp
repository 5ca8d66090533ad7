/*
 * Brings up the video core over guest memory and a device held in host memory, for tests of the
 * texture cache. Start installs the backend and keeps pointers to its device and cache, so it must
 * run before Copy, Request or Load. Load programs a texture unit through the opcode decoder, as a
 * game would, and then asks the cache for the texture. Copy and Request set a shade, which
 * FlatCopyCache writes in place of a drawn EFB copy unless draws is set.
 */
#include "CacheFixture.h"

#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "Support/GpuCommands.h"
#include "VideoBackends/Null/NullVideoBackend.h"
#include "VideoCommon/Commands/OpcodeDecoder.h"
#include "VideoCommon/EFB/HardwareEFBInterface.h"
#include "VideoCommon/Gfx/PerfQueryBase.h"

namespace
{
class MemoryBackend final : public VideoBackendBase
{
public:
  bool Initialize(const WindowInfo&) override
  {
    auto device = std::make_unique<MemoryDevice>();
    // The vertex manager is given a reference to the device. Moving the unique_ptr below does not
    // move the device itself, so the reference stays good.
    auto vertex_manager = std::make_unique<MemoryVertexManager>(*device);
    return InitializeShared(
        std::move(device), std::move(vertex_manager), std::make_unique<PerfQueryBase>(),
        std::make_unique<Null::NullBoundingBox>(), std::make_unique<HardwareEFBInterface>(),
        std::make_unique<FlatCopyCache>());
  }
  void Shutdown() override { ShutdownShared(); }
  std::string GetName() const override { return "Memory"; }
  void InitBackendInfo(const WindowInfo&) override
  {
    g_backend_info.AAModes = {1, 4};
    g_backend_info.bSupportsCopyToVRAM = true;
    g_backend_info.bSupportsDepthReadback = true;
    g_backend_info.bSupportsPartialDepthCopies = true;
    g_backend_info.bSupportsPaletteConversion = true;
    g_backend_info.bSupportsGPUTextureDecoding = true;
  }
};
}  // namespace

// Fills just the bytes of each row that the copy uses, a mapped stride apart. The rows are filled
// even when the result is false, so a caller that ignored the failure would show the shade in
// memory.
bool FlatCopyCache::CopyEFB(AbstractStagingTexture& dst, const EFBCopyToRAMUid& params,
                            const EFBCopyRequest& request, const GuestRows& rows)
{
  if (draws)
    return TextureCacheBase::CopyEFB(dst, params, request, rows);
  EXPECT_LE(rows.rows, dst.GetHeight());
  EXPECT_LE(rows.bytes_per_row, dst.GetMappedStride());
  for (size_t row = 0; row < rows.rows; ++row)
    std::memset(dst.GetMappedPointer() + row * dst.GetMappedStride(), shade, rows.bytes_per_row);
  return has_pipelines;
}

bool FlatCopyCache::CopyEFBToCacheEntry(TCacheEntry& entry, const EFBCopyRequest& request)
{
  if (draws)
    return TextureCacheBase::CopyEFBToCacheEntry(entry, request);
  // Each layer gets a shade one higher, wrapping at a byte, so tests can tell layers apart: shade
  // 7 gives 0x07070707 in layer 0 and 0x08080808 in layer 1.
  for (u32 layer = 0; layer < entry.texture->GetLayers(); ++layer)
    DeviceTexture::Of(*entry.texture).Fill(Shade(u8(shade + layer)), layer);
  return has_pipelines;
}

CacheTest::CacheTest()
{
  Core::System::GetInstance().GetMemory().Init();
}

CacheTest::~CacheTest()
{
  // The video core goes down first, while guest memory still exists.
  Stop();
  Core::System::GetInstance().GetMemory().Shutdown();
}

void CacheTest::Start()
{
  // Static because g_video_backend still points to it after this returns, and because a test may
  // stop and start again.
  static MemoryBackend backend;
  VideoBackendBase::PopulateBackendInfo({});
  // Comes after PopulateBackendInfo so that these values are the ones that stay.
  backend.InitBackendInfo({});
  g_video_config.Refresh();
  g_video_backend = &backend;
  ASSERT_TRUE(backend.Initialize({}));

  // The casts hold because Initialize above passed in exactly these types.
  m_device = static_cast<MemoryDevice*>(g_gfx.get());
  m_cache = static_cast<FlatCopyCache*>(g_texture_cache.get());
  // The counters are global, so each start counts from zero.
  g_video_stats.num_textures_uploaded = 0;
  g_video_stats.num_textures_created = 0;
}

std::span<u8> CacheTest::Ram(u32 address, u32 size)
{
  // The memory from the address on must hold at least size bytes, as first requires.
  return Core::System::GetInstance().GetMemory().GetSpanForAddress(address).first(size);
}

void CacheTest::WriteRegister(u32 address, u32 value)
{
  OpcodeDecoder::DecodeVideoRange(Support::GpuCommands().BP(address, value).Get());
}

TCacheEntry* CacheTest::Load(const GuestTexture& texture, u32 unit)
{
  // Units 0 to 3 only: 0x80 + 4 would already be the register that 0x84 names for unit 0.
  WriteRegister(0x80 + unit, texture.levels > 1 ? 1 << 5 : 0);
  // The highest level goes in as sixteenths from bit 8 up: three levels give 32 << 8.
  WriteRegister(0x84 + unit, (texture.levels - 1) * 16 << 8);
  // Sizes are stored less one, so 8 by 8 gives 0x1C07 below the format.
  WriteRegister(0x88 + unit,
                u32(texture.format) << 20 | (texture.height - 1) << 10 | (texture.width - 1));
  // The address is in units of 32 bytes, and lower bits would be lost.
  WriteRegister(0x94 + unit, texture.address / 32);
  WriteRegister(0x66, 0);
  return g_texture_cache->Load(unit);
}

void CacheTest::Copy(const GuestTexture& to, u8 shade, u32 stride)
{
  Request({.address = to.address,
           .format = EFBCopyFormat(to.format),
           .width = to.width,
           .height = to.height,
           .stride = stride != 0 ? stride : GetBytesPerBlockRow(to.width, to.format),
           .source = Common::Rect::FromSize(to.width, to.height)},
          shade);
}

void CacheTest::Request(const EFBCopyRequest& request, u8 shade)
{
  // The overrides read the shade while the cache carries out the request, so it is set first.
  m_cache->shade = shade;
  m_cache->CopyRenderTargetToTexture(request);
}

u32 CacheTest::TexelOf(const TCacheEntry* entry, u32 x, u32 y, u32 layer, u32 level)
{
  // An exception fails the one test with a message, where a null entry would bring down the whole
  // run.
  if (!entry || !entry->texture)
    throw std::invalid_argument("there is no texture");
  return DeviceTexture::Of(*entry->texture).At(x, y, layer, level);
}
