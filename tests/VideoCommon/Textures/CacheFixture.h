// The video core with guest memory, on a device that can keep copies as a host GPU does. A copy
// from the EFB shows one colour, and is encoded as one byte.

#pragma once

#include <span>

#include <gmock/gmock.h>

#include "../Core/VideoFixture.h"
#include "Core/Config/GraphicsSettings.h"
#include "MemoryDevice.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"

class FlatCopyCache final : public TextureCacheBase
{
public:
  // The byte, and all four channels of the colour.
  u8 shade = 0;
  bool has_pipelines = true;
  // Makes the draws of a real back end instead.
  bool draws = false;

private:
  bool CopyEFB(AbstractStagingTexture& dst, const EFBCopyToRAMUid& params,
               const EFBCopyRequest& request, const GuestRows& rows) override;
  bool CopyEFBToCacheEntry(TCacheEntry& entry, const EFBCopyRequest& request) override;
};

struct GuestTexture
{
  u32 address = 0;
  u32 width = 8;
  u32 height = 8;
  TextureFormat format = TextureFormat::I8;
  u32 levels = 1;
};

constexpr u32 Shade(u8 level)
{
  return level * 0x0101'0101u;
}

class CacheTest : public VideoTest
{
protected:
  static constexpr u32 BASE = 0x0010'0000;
  static constexpr u32 RAM_END = 0x0180'0000;

  CacheTest();
  ~CacheTest() override;

  // Takes the settings as they are then.
  void Start();

  static std::span<u8> Ram(u32 address, u32 size);
  static void Fill(u32 address, u32 size, u8 byte) { std::ranges::fill(Ram(address, size), byte); }
  static void WriteRegister(u32 address, u32 value);

  // Programs a unit, which makes TMEM forget what the unit held, and loads its texture.
  static TCacheEntry* Load(const GuestTexture& texture, u32 unit = 0);
  // A stride of 0 is that of the copy's own rows.
  void Copy(const GuestTexture& to, u8 shade, u32 stride = 0);
  void Request(const EFBCopyRequest& request, u8 shade);

  static u32 TexelOf(const TCacheEntry* entry, u32 x, u32 y, u32 layer = 0, u32 level = 0);
  static int Decodes() { return g_video_stats.num_textures_uploaded; }

  MemoryDevice* m_device = nullptr;
  FlatCopyCache* m_cache = nullptr;
  Support::LogCapture m_log;
};
