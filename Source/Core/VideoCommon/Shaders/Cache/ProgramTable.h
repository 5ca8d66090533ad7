// The compiled programs of one kind of shader uid, and the file that keeps their binaries.

#pragma once

#include <map>
#include <memory>
#include <string>

#include "VideoCommon/Gfx/AbstractShader.h"
#include "VideoCommon/Shaders/Cache/CacheEntry.h"
#include "VideoCommon/Shaders/Cache/ShaderDiskCacheFile.h"
#include "VideoCommon/Shaders/ShaderTarget.h"

namespace VideoCommon
{
class AsyncShaderCompiler;

template <typename Uid>
class ProgramTable
{
public:
  // The target may change only while the table is empty and the compiler has no work.
  ProgramTable(const ShaderTarget& target, AsyncShaderCompiler& compiler)
      : m_target(target), m_compiler(compiler)
  {
  }

  // Compiles the program now unless that has been done. Null if it does not compile.
  const AbstractShader* Get(const Uid& uid);
  // Whether Get would return at once. If not, the program is on its way.
  bool Request(const Uid& uid, u32 priority);

  void OpenDiskCache(const std::string& path);
  void Release();

private:
  class CompileItem;

  const AbstractShader* Store(const Uid& uid, std::unique_ptr<AbstractShader> program);

  const ShaderTarget& m_target;
  AsyncShaderCompiler& m_compiler;
  std::map<Uid, CacheEntry<AbstractShader>> m_entries;
  ShaderDiskCacheFile<Uid> m_disk_cache;
};
}  // namespace VideoCommon
