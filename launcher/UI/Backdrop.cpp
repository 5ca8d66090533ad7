/*
 * Paints the area behind the controls through the window's draw list, either as a picture scaled
 * to cover it or as an animated arena of gradient, light cones, dots and ring. A Canvas hands the
 * draw list, the window's rectangle and the time to each helper. Positions are mostly fractions of
 * the window, so the scene follows its size. Later shapes cover earlier ones, which makes the
 * order of the calls the depth order. A null picture selects the arena.
 */
#include "launcher/UI/Backdrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "Common/FileUtil.h"
#include "Common/Image.h"
#include "launcher/UI/Style.h"

namespace Launcher
{
namespace
{
struct Canvas
{
  // A point given as fractions of the width and the height.
  ImVec2 At(float x, float y) const { return origin + size * ImVec2(x, y); }

  ImDrawList& list;
  ImVec2 origin;
  ImVec2 size;
  float seconds;
};

void DrawPicture(const Canvas& canvas, SDL_Texture& picture)
{
  const ImVec2 picture_size(float(picture.w), float(picture.h));
  // The larger ratio makes the picture cover the window both ways. A 1000x1000 picture in a
  // 1920x1080 window has ratios 1.92 and 1.08, so it is drawn at 1920x1920 and runs 420 pixels
  // past the top and the bottom.
  const float cover = std::max(canvas.size.x / picture_size.x, canvas.size.y / picture_size.y);
  const ImVec2 half = picture_size * (cover / 2);
  canvas.list.AddImage(&picture, canvas.At(0.5f, 0.5f) - half, canvas.At(0.5f, 0.5f) + half);
  // Corner colours run clockwise from the top left, so the picture is dimmed least at the top
  // right (alpha 44) and most at the bottom left (184).
  canvas.list.AddRectFilledMultiColor(canvas.At(0, 0), canvas.At(1, 1), IM_COL32(4, 5, 10, 144),
                                      IM_COL32(4, 5, 10, 44), IM_COL32(4, 5, 10, 104),
                                      IM_COL32(4, 5, 10, 184));
}

void DrawSpotlights(const Canvas& canvas)
{
  for (int beam = 0; beam < 5; ++beam)
  {
    const float x = 0.14f + 0.18f * beam;
    const float sway = 12 * std::sin(0.9f * beam + 0.22f * canvas.seconds);
    // Only the lamp above the top edge sways, by up to 12 units; the foot of the cone stays put.
    // The 0.9 per beam keeps the five out of step.
    const ImVec2 lamp = canvas.At(x, 0) + Scaled(sway, -30);
    const auto cone = [&](float left, float right, float reach, ImU32 color) {
      // The corners run clockwise on screen, as Dear ImGui needs for the smoothed edge of a filled
      // shape.
      canvas.list.AddTriangleFilled(lamp, canvas.At(x, reach) + Scaled(right, 0),
                                    canvas.At(x, reach) - Scaled(left, 0), color);
    };
    cone(150, 190, 0.88f, IM_COL32(255, 214, 140, 9));
    cone(60, 86, 0.82f, IM_COL32(255, 236, 195, 11));
  }
}

// The golden ratio spreads them evenly without looking regular.
void DrawCrowdLights(const Canvas& canvas)
{
  // Alpha is zero here so that the twinkling alpha can be or-ed in below.
  constexpr std::array TINTS = {IM_COL32(245, 205, 130, 0), IM_COL32(190, 200, 220, 0),
                                IM_COL32(150, 60, 70, 0)};
  for (int light = 0; light < 90; ++light)
  {
    // Heights wrap at 0.4, which keeps the lights in the upper part. Light 1 lands at x 0.618 and
    // y 0.442 - 0.4 = 0.042.
    const ImVec2 centre =
        canvas.At(std::fmod(0.6180339f * light, 1.0f), std::fmod(0.381966f * light + 0.06f, 0.4f));
    const float twinkle = 0.5f + 0.5f * std::sin(1.7f * light + 0.8f * canvas.seconds);
    // Twinkle runs from 0 to 1, so alpha runs from 10 to 36.
    const ImU32 alpha = ImU32(10 + 26 * twinkle);
    canvas.list.AddCircleFilled(centre, Scaled(0.8f * (light % 5) + 1.2f),
                                TINTS[light % TINTS.size()] | alpha << IM_COL32_A_SHIFT);
  }
}

void DrawRing(const Canvas& canvas)
{
  constexpr int SEGMENTS = 64;
  const ImVec2 centre = canvas.At(0.52f, 0.73f);
  const ImVec2 radii = canvas.size * ImVec2(0.33f, 0.11f);
  // Unlike Canvas::At, this counts in ring radii from the ring's centre, so x = 1 is its right
  // edge.
  const auto at = [&](float x, float y) { return centre + radii * ImVec2(x, y); };

  canvas.list.AddEllipseFilled(at(0, 0.45f), radii * ImVec2(1, 0.85f), IM_COL32(12, 13, 18, 150), 0,
                               SEGMENTS);
  canvas.list.AddEllipse(centre, radii, IM_COL32(78, 80, 92, 110), 0, SEGMENTS, Scaled(4));
  canvas.list.AddEllipse(centre, radii, IM_COL32(150, 28, 40, 120), 0, SEGMENTS, Scaled(2));

  constexpr float POST = 1.12f;
  for (int rope = 0; rope < 3; ++rope)
  {
    std::array<ImVec2, 33> points;
    for (size_t i = 0; i < points.size(); ++i)
    {
      // Dividing by one less than the number of points makes the ends exactly 0 and 1, so each
      // rope meets both posts. The sag is zero there and greatest in the middle; y grows
      // downwards, so adding it lowers the rope.
      const float along = float(i) / (points.size() - 1);
      const float sag = 0.32f * std::sin(std::numbers::pi_v<float> * along);
      points[i] = at(POST * (2 * along - 1), 0.42f * rope - 0.85f + sag);
    }
    canvas.list.AddPolyline(points.data(), points.size(), IM_COL32(185, 28, 42, 165), 0, Scaled(3));
  }
  for (const float x : {-POST, POST})
  {
    canvas.list.AddRectFilled(at(x, -1.5f) - Scaled(6, 0), at(x, 0.6f) + Scaled(6, 0),
                              IM_COL32(110, 114, 128, 90), Scaled(4));
  }
}
}  // namespace

Texture LoadBackgroundTexture(SDL_Renderer* renderer, const std::string& path)
{
  // The deleter is a function pointer, so it has to be named even for a null texture.
  Texture texture(nullptr, SDL_DestroyTexture);
  std::string file;
  std::vector<u8> pixels;
  u32 width, height;
  if (!File::ReadFileToString(path, file) ||
      !LoadPNG({reinterpret_cast<const u8*>(file.data()), file.size()}, &pixels, &width, &height))
  {
    return texture;
  }

  texture.reset(
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height));
  // The pitch is four bytes per pixel. A failed upload drops the texture, so the caller gets null
  // just as for a file that can't be read.
  if (texture && SDL_UpdateTexture(texture.get(), nullptr, pixels.data(), width * sizeof(u32)))
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  else
    texture.reset();
  return texture;
}

void DrawBackdrop(SDL_Texture* picture)
{
  // Draw lists take screen coordinates, hence the window's position as origin. The list belongs to
  // the current window, so this runs between its Begin and End.
  const Canvas canvas{*ImGui::GetWindowDrawList(), ImGui::GetWindowPos(), ImGui::GetWindowSize(),
                      float(ImGui::GetTime())};
  if (picture)
    return DrawPicture(canvas, *picture);

  canvas.list.AddRectFilledMultiColor(canvas.At(0, 0), canvas.At(1, 1), IM_COL32(5, 6, 11, 255),
                                      IM_COL32(10, 10, 18, 255), IM_COL32(26, 16, 18, 255),
                                      IM_COL32(5, 6, 11, 255));
  DrawSpotlights(canvas);
  DrawCrowdLights(canvas);
  DrawRing(canvas);
}
}  // namespace Launcher
