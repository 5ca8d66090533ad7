// Resolves the include directives of shaders that come from files. Such shaders get downloaded, so
// nothing outside the two roots, the user folder and the Sys folder can be included.

#pragma once

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <glslang/Public/ShaderLang.h>

namespace VideoCommon
{
class ShaderIncluder final : public glslang::TShader::Includer
{
public:
  ShaderIncluder(std::string local_root, std::string system_root);

  // The depth is 1 for a directive in the shader itself. A result's text ends in a NUL, and lives
  // until the result is released or the includer destroyed.
  IncludeResult* includeSystem(const char* header_name, const char* includer_name,
                               size_t depth) override;
  IncludeResult* includeLocal(const char* header_name, const char* includer_name,
                              size_t depth) override;
  void releaseInclude(IncludeResult* result) override;

private:
  struct IncludedFile
  {
    IncludedFile(const std::string& path, std::string contents);

    const std::string text;
    IncludeResult result;
  };

  IncludeResult* Include(const std::string& root, std::string_view header_name,
                         std::string_view includer_name, size_t depth);
  bool IsAllowed(const std::string& path) const;

  const std::string m_local_root;
  const std::string m_system_root;
  std::vector<std::string> m_directory_stack;
  std::list<IncludedFile> m_files;
};
}  // namespace VideoCommon
