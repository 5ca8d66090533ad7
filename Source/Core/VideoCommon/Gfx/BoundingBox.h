// The rectangle around the pixels drawn so far, which the guest can read through the pixel engine.
// A back end keeps it in a GPU buffer that the pixel shaders extend; this class caches that buffer,
// and stands in for it while the feature is off or unsupported.

#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

class PixelShaderManager;
class PointerWrap;

// Left, right, top, bottom.
constexpr u32 NUM_BBOX_VALUES = 4;

class BoundingBox
{
public:
  virtual ~BoundingBox() = default;

  virtual bool Initialize() = 0;

  // Whether the guest has armed the bounding box since its last copy to the XFB.
  bool IsEnabled() const { return m_is_active; }
  void Enable(PixelShaderManager& pixel_shader_manager);
  void Disable(PixelShaderManager& pixel_shader_manager);

  u16 Get(u32 index);
  void Set(u32 index, u16 value);
  // Hands the values that were set to the GPU, before a draw that may extend them.
  void Flush();

  void DoState(PointerWrap& p);

protected:
  virtual std::vector<s32> Read(u32 index, u32 count) = 0;
  virtual void Write(u32 index, std::span<const s32> values) = 0;

private:
  void Readback();
  void DoGPUState(PointerWrap& p);

  bool m_is_active = false;
  std::array<s32, NUM_BBOX_VALUES> m_values = {};
  std::array<bool, NUM_BBOX_VALUES> m_dirty = {};
  // The values that are not dirty equal the GPU's.
  bool m_is_valid = true;
  std::array<u16, NUM_BBOX_VALUES> m_bounding_box_fallback = {};
};

extern std::unique_ptr<BoundingBox> g_bounding_box;
