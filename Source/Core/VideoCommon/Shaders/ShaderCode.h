// The text of a shader program, while a generator writes it and afterwards.
//
// Programs are GLSL with the vector type names of HLSL. Those names, and the macros for bindings
// and locations, are defined by the prefix that each back end puts before a program.

#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include <fmt/core.h>

class ShaderCode
{
public:
  ShaderCode() { m_text.reserve(TYPICAL_SIZE); }

  // Formats with fmt, so braces that are meant for the shader are doubled.
  template <typename... Arguments>
  void Write(fmt::format_string<Arguments...> format, Arguments&&... arguments)
  {
    fmt::vformat_to(std::back_inserter(m_text), fmt::string_view(format),
                    fmt::make_format_args(arguments...));
  }

  // Takes the text as it stands.
  void Append(std::string_view text) { m_text += text; }

  const std::string& GetText() const { return m_text; }

private:
  static constexpr std::size_t TYPICAL_SIZE = 16384;

  std::string m_text;
};
