/*
 * Writes the name of a texture format into an already decoded image, using a small built-in font.
 * DrawFormatOverlay finds where the label starts, then looks up a glyph for each character and
 * overwrites the pixels beneath it, light background included. Whatever would cross the right or
 * lower edge is cut off, so small images get part of a label.
 */
#include "VideoCommon/Textures/Decoding/FormatOverlay.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "VideoCommon/Textures/Decoding/TexelRules.h"
#include "VideoCommon/Textures/Decoding/TextureDecoder.h"

namespace
{
// Used just for centring. The real width is the sum of the glyphs, so a name of another length
// sits slightly off the middle.
constexpr u32 LABEL_WIDTH = 40;
// Seven rows of drawing, one above and two below.
constexpr u32 LABEL_HEIGHT = 10;
constexpr u32 LIGHT = Texel::FromIntensity(0xFF, 0xFF);
constexpr u32 DARK = Texel::FromIntensity(0, 0xFF);

// The drawing has a light row above it, two below it and a light column to its left.
struct Glyph
{
  // The extra one is the light column on the left, so an '8' takes 6 pixels and an 'I' takes 4.
  // The first row stands for the others, so all rows of a drawing must have the same length.
  u32 Width() const { return u32(drawing[0].size()) + 1; }
  bool IsDark(u32 x, u32 y) const
  {
    // Subtracting 1 skips the margins. The row is checked against the drawing, but x must be less
    // than Width().
    return x > 0 && y > 0 && y <= drawing.size() && drawing[y - 1][x - 1] == '#';
  }

  char character;
  std::array<std::string_view, 7> drawing;
};

// Stands in for characters that the font lacks, as a light gap two pixels wide.
constexpr Glyph BLANK = {' ', {".", ".", ".", ".", ".", ".", "."}};

// The characters that the names of the formats are made of.
constexpr Glyph FONT[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'2', {".###.", "#...#", "....#", "..##.", ".#...", "#....", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"#..#.", "#..#.", "#..#.", "#####", "...#.", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "...#.", "..#..", "..#..", "..#.."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
    {'G', {".####", "#....", "#....", "#..##", "#...#", "#...#", ".###."}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#..#.", "#...#", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'a', {"....", "....", "###.", "...#", ".###", "#..#", ".###"}},
    {'d', {"...#", "...#", ".###", "#..#", "#..#", "#..#", ".###"}},
    {'i', {"#", ".", "#", "#", "#", "#", "#"}},
    {'l', {"#.", "#.", "#.", "#.", "#.", "#.", ".#"}},
    {'n', {"....", "....", "###.", "#..#", "#..#", "#..#", "#..#"}},
    {'v', {".....", ".....", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'(', {".#", "#.", "#.", "#.", "#.", "#.", ".#"}},
    {')', {"#.", ".#", ".#", ".#", ".#", ".#", "#."}},
};

const Glyph& FindGlyph(char character)
{
  const Glyph* const glyph = std::ranges::find(FONT, character, &Glyph::character);
  return glyph != std::end(FONT) ? *glyph : BLANK;
}
}  // namespace

void DrawFormatOverlay(std::span<u8> image, u32 width, u32 height, TextureFormat format,
                       bool centered)
{
  // An image 64 pixels wide starts the label at (64 - 40) / 2 = 12. Taking the minimum first gives
  // 0 for an image narrower than the label, where a plain unsigned subtraction would wrap round.
  u32 left = centered ? (width - std::min(width, LABEL_WIDTH)) / 2 : 0;
  const u32 top = centered ? (height - std::min(height, LABEL_HEIGHT)) / 2 : 0;
  for (const char character : fmt::format("{}", format))
  {
    const Glyph& glyph = FindGlyph(character);
    for (u32 y = 0; y < LABEL_HEIGHT && top + y < height; ++y)
    {
      for (u32 x = 0; x < glyph.Width() && left + x < width; ++x)
      {
        // Counted in texels across the whole image, whose rows must follow each other without
        // gaps.
        const size_t index = size_t{top + y} * width + left + x;
        std::memcpy(&image[index * DECODED_TEXEL_SIZE], glyph.IsDark(x, y) ? &DARK : &LIGHT,
                    DECODED_TEXEL_SIZE);
      }
    }
    left += glyph.Width();
  }
}
