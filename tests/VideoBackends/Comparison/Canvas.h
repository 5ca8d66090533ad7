// A machine without a program, whose GPU a test feeds with commands. They draw into a small square
// at the top left of the embedded framebuffer.

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Support/GpuCommands.h"
#include "Support/Scenes.h"

class Canvas
{
public:
  static constexpr u32 SIZE = 32;
  static constexpr u32 TEXTURE_BYTES = SIZE * SIZE * 4;

  // The job runs on the thread that owns the graphics device.
  static void Use(const std::string& video, std::vector<std::string> settings,
                  const std::function<void(Canvas&)>& job);

  void Run(const Support::GpuCommands& commands);
  // One texture coordinate and one TEV stage, which passes on texture 0. No tests and no blending.
  void Reset();
  void Clear(u32 argb, u32 depth);
  // Its texels are sampled one to a pixel.
  void SetTexture(u32 unit, u32 format, const std::vector<u8>& texels);
  void SetPalette(u32 format, const std::vector<u8>& colors);
  // With every attribute that a vertex can have. The edges are in pixels.
  void DrawSquare(u32 left = 0, u32 top = 0, u32 right = SIZE, u32 bottom = SIZE);
  // The commands of that draw.
  static Support::GpuCommands Square(u32 left, u32 top, u32 right, u32 bottom);

  Support::Picture Peek();
  // The bytes that a copy of the square leaves in memory.
  std::vector<u8> Copy(u32 trigger, u32 row_bytes);

private:
  u32 Store(const std::vector<u8>& bytes);

  u32 m_free_address = 0x0010'0000;
};

std::vector<u8> Noise(u32 seed, size_t size = Canvas::TEXTURE_BYTES);

void ExpectSame(const Support::Scenes& actual, const Support::Scenes& expected,
                Support::Tolerance tolerance = {});
