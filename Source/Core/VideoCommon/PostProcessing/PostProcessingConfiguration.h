// The player's post-processing shader: its code, the options that it declares between
// [configuration] and [/configuration], and the values that the player has saved for them.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace VideoCommon
{
class ShaderIncluder;

struct ConfigurationOption
{
  static constexpr size_t MAX_VALUES = 4;

  enum class OptionType : u32
  {
    Bool,
    Float,
    Integer,
  };

  // Only the values reach the shader.
  template <typename T>
  struct Range
  {
    std::vector<T> values;
    std::vector<T> min_values;
    std::vector<T> max_values;
    std::vector<T> step_values;
  };

  OptionType type = OptionType::Bool;
  bool bool_value = false;
  Range<float> floats;
  Range<s32> integers;

  std::string gui_name;
  std::string option_name;
  std::string dependent_option;
};

// The order of the names is the order of the uniforms.
using ConfigurationOptions = std::map<std::string, ConfigurationOption>;

class PostProcessingConfiguration
{
public:
  PostProcessingConfiguration();
  ~PostProcessingConfiguration();

  // Takes a file name without ".glsl". An empty or unknown name gives the default shader.
  void LoadShader(const std::string& name);
  // Passes the picture through unchanged.
  void LoadDefaultShader();

  // Empty for the default shader.
  const std::string& GetShaderName() const { return m_current_shader; }
  const std::string& GetShaderCode() const { return m_current_shader_code; }
  const ConfigurationOptions& GetOptions() const { return m_options; }
  ShaderIncluder* GetShaderIncluder() const { return m_shader_includer.get(); }

private:
  void LoadOptions(std::string_view code);
  void LoadOptionsConfiguration();

  std::unique_ptr<ShaderIncluder> m_shader_includer;
  std::string m_current_shader;
  std::string m_current_shader_code;
  ConfigurationOptions m_options;
};

// Reads a shader from the player's shader folder, or else from the one that we ship.
std::optional<std::string> FindPostProcessingShader(std::string_view name,
                                                    std::string_view subfolder = "");
}  // namespace VideoCommon
