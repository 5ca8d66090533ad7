/*
 * Loads the source of a post-processing shader and the options it declares. A shader describes its
 * options in a block of its own text, with sections and keys like those of an INI file; values
 * saved in the main configuration file then replace the defaults. LoadShader runs these steps in
 * order, and falls back to a built-in shader that copies the picture when there is no name or no
 * readable file. An empty shader name afterwards marks that fallback.
 */
#include "VideoCommon/PostProcessing/PostProcessingConfiguration.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "VideoCommon/PostProcessing/ShaderIncluder.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
using OptionType = ConfigurationOption::OptionType;

// The subfolder is empty or ends in a slash, as it is joined to the file name without a separator.
std::string GetUserShaderFolder(std::string_view subfolder)
{
  return fmt::format("{}{}", File::GetUserPath(UserPathIndex::ShadersDir), subfolder);
}

std::string GetSystemShaderFolder(std::string_view subfolder)
{
  return fmt::format("{}Shaders/{}", File::GetSysDirectory(), subfolder);
}

// These stereo modes are nothing but a shader that merges the two layers.
std::string_view GetSubfolder(StereoMode mode)
{
  if (mode == StereoMode::Anaglyph)
    return "Anaglyph/";
  return mode == StereoMode::Passive ? "Passive/" : "";
}

std::string_view FindOptionBlock(std::string_view code)
{
  constexpr std::string_view OPENING = "[configuration]";
  const size_t opening = code.find(OPENING);
  const size_t closing = code.find("[/configuration]");
  // A missing tag, or tags in the wrong order, count as no options.
  if (opening == std::string_view::npos || closing == std::string_view::npos || closing < opening)
    return {};
  return code.substr(0, closing).substr(opening + OPENING.size());
}

OptionType ParseOptionType(std::string_view section)
{
  if (section == "OptionRangeFloat")
    return OptionType::Float;
  // Any other section name makes a Bool option.
  return section == "OptionRangeInteger" ? OptionType::Integer : OptionType::Bool;
}

bool TryParseValue(std::string_view text, float& value)
{
  return TryParseFloat(text, &value);
}

bool TryParseValue(std::string_view text, s32& value)
{
  const std::optional<s32> parsed = ParseInt32(text);
  value = parsed.value_or(0);
  return parsed.has_value();
}

// Keeps what precedes a piece that does not parse, and no more values than fit a vector uniform.
template <typename T>
bool TryParseVector(const std::string& text, std::vector<T>& values)
{
  values.clear();
  if (text.empty())
    return true;

  for (const std::string& piece : SplitString(text, ','))
  {
    T value;
    if (!TryParseValue(piece, value))
      return false;
    // Surplus values are dropped but still parsed, so a bad one among them fails the whole text.
    // For "1,2,x" the list holds 1 and 2 and the result is false.
    if (values.size() < ConfigurationOption::MAX_VALUES)
      values.push_back(value);
  }
  return true;
}

template <typename T>
std::vector<T>* FindList(ConfigurationOption::Range<T>& range, std::string_view key)
{
  if (key == "DefaultValue")
    return &range.values;
  if (key == "MinValue")
    return &range.min_values;
  if (key == "MaxValue")
    return &range.max_values;
  return key == "StepAmount" ? &range.step_values : nullptr;
}

void ApplyOptionKey(ConfigurationOption& option, const std::string& key, const std::string& value)
{
  // The float range serves first just to test the key, since FindList knows the same four names
  // for both ranges; the option's type then picks where the value goes. The type must therefore be
  // set before the keys are read.
  if (key == "GUIName")
    option.gui_name = value;
  else if (key == "OptionName")
    option.option_name = value;
  else if (key == "DependentOption")
    option.dependent_option = value;
  else if (!FindList(option.floats, key))
    return;
  else if (option.type == OptionType::Float)
    TryParseVector(value, *FindList(option.floats, key));
  else if (option.type == OptionType::Integer)
    TryParseVector(value, *FindList(option.integers, key));
  else
    TryParseBool(value, &option.bool_value);
}

template <typename T>
void ApplySavedValues(const std::string& text, std::vector<T>& values)
{
  // Parsed aside, so that text with a bad piece leaves the defaults whole. Empty text would parse
  // as an empty list and wipe them, hence the test for it.
  std::vector<T> saved;
  if (!text.empty() && TryParseVector(text, saved))
    values = std::move(saved);
}
}  // namespace

std::optional<std::string> FindPostProcessingShader(std::string_view name,
                                                    std::string_view subfolder)
{
  // The user's folder is tried first, so a shader there replaces the system's shader of the same
  // name.
  std::string path = fmt::format("{}{}.glsl", GetUserShaderFolder(subfolder), name);
  if (!File::Exists(path))
    path = fmt::format("{}{}.glsl", GetSystemShaderFolder(subfolder), name);

  std::string code;
  if (!File::ReadFileToString(path, code))
  {
    LOG_ERROR(Video, "Post-processing shader not found: {}", path);
    return std::nullopt;
  }
  return code;
}

PostProcessingConfiguration::PostProcessingConfiguration() = default;
PostProcessingConfiguration::~PostProcessingConfiguration() = default;

void PostProcessingConfiguration::LoadShader(const std::string& name)
{
  const std::string_view subfolder = GetSubfolder(g_video_config.StereoMode);
  std::optional<std::string> code;
  if (!name.empty())
    code = FindPostProcessingShader(name, subfolder);
  if (!code)
  {
    LoadDefaultShader();
    return;
  }

  // The name has to be set before LoadOptionsConfiguration, which builds its section name from it,
  // and the options have to exist before saved values can be laid over them.
  m_current_shader = name;
  m_current_shader_code = *std::move(code);
  LoadOptions(m_current_shader_code);
  LoadOptionsConfiguration();
  m_shader_includer = std::make_unique<ShaderIncluder>(GetUserShaderFolder(subfolder),
                                                       GetSystemShaderFolder(subfolder));
}

void PostProcessingConfiguration::LoadDefaultShader()
{
  m_options.clear();
  m_current_shader.clear();
  m_current_shader_code = "void main() { SetOutput(Sample()); }\n";
}

void PostProcessingConfiguration::LoadOptions(std::string_view code)
{
  // Collected in a list first, because an option's name is known only after the lines of its
  // section are read.
  std::vector<ConfigurationOption> options;
  for (const std::string& line : SplitString(FindOptionBlock(code), '\n'))
  {
    if (line.starts_with('['))
    {
      // For "[OptionRangeFloat]" the bracket is at 17, and 16 characters from 1 on give the type.
      // A line without a closing bracket is skipped, as are keys before the first section.
      if (const size_t end = line.find(']'); end != std::string::npos)
        options.emplace_back().type = ParseOptionType(line.substr(1, end - 1));
    }
    else if (!options.empty())
    {
      std::string key, value;
      IniDocument::ParseLine(line, &key, &value);
      ApplyOptionKey(options.back(), key, value);
    }
  }

  m_options.clear();
  // If two options share a name, the later one wins.
  for (const ConfigurationOption& option : options)
    m_options[option.option_name] = option;
}

void PostProcessingConfiguration::LoadOptionsConfiguration()
{
  IniDocument ini;
  ini.Load(File::GetUserPath(UserPathIndex::MainConfigFile));
  // A shader called "bloom" has its values in "bloom-options". A section created here exists only
  // in this local document, which is not saved.
  const IniDocument::Section* section = ini.GetOrCreateSection(m_current_shader + "-options");

  for (auto& [name, option] : m_options)
  {
    std::string text;
    if (!section->Get(name, &text))
      continue;

    // Only the current values can be saved; limits and steps come from the shader.
    if (option.type == OptionType::Float)
      ApplySavedValues(text, option.floats.values);
    else if (option.type == OptionType::Integer)
      ApplySavedValues(text, option.integers.values);
    else
      TryParseBool(text, &option.bool_value);
  }
}
}  // namespace VideoCommon
