// What shape a custom texture has: its slices and how they are sampled.

#pragma once

#include <fmt/format.h>

#include "Common/CommonTypes.h"

enum class TextureDataType : u8
{
  Texture2DArray = 0,
  Texture2D = 1,
  TextureCube = 2,
};

// "2D (1)", or "Invalid (7)" for a value without a name.
template <>
struct fmt::formatter<TextureDataType> : fmt::formatter<std::string_view>
{
  template <typename Context>
  auto format(TextureDataType type, Context& context) const
  {
    constexpr std::string_view NAMES[] = {"2D Array", "2D", "Cubemap"};
    const u32 value = u32(type);
    if (value < std::size(NAMES))
      return fmt::format_to(context.out(), "{} ({})", NAMES[value], value);
    return fmt::format_to(context.out(), "Invalid ({})", value);
  }
};
