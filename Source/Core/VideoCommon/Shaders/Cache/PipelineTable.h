// The specialised or the uber pipelines, with the vertex and pixel programs that they share among
// themselves and the file that keeps the driver's data about them.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "VideoCommon/Gfx/AbstractPipeline.h"
#include "VideoCommon/Shaders/Cache/ProgramTable.h"
#include "VideoCommon/Shaders/Cache/StoredPipelineUid.h"

namespace VideoCommon
{
template <typename Uid>
class PipelineTable
{
public:
  PipelineTable(const ShaderTarget& target, AsyncShaderCompiler& compiler,
                ProgramTable<GeometryShaderUid>& geometry_programs)
      : m_target(target), m_compiler(compiler), m_vertex_programs(target, compiler),
        m_geometry_programs(geometry_programs), m_pixel_programs(target, compiler)
  {
  }

  // Empty if the uid is unknown or queued, null if the pipeline has failed.
  std::optional<const AbstractPipeline*> Find(const Uid& uid) const;
  bool Contains(const Uid& uid) const { return m_entries.contains(uid); }
  std::size_t Size() const { return m_entries.size(); }

  void ForEachUid(const auto& visit) const
  {
    for (const auto& [uid, entry] : m_entries)
      visit(uid);
  }

  // On this thread, along with whatever programs are missing.
  const AbstractPipeline* Compile(const Uid& uid);
  void Queue(const Uid& uid, u32 priority);

  // Notes a uid for QueueMissing, which has to come before the next lookup.
  void Register(const Uid& uid) { m_entries.try_emplace(uid); }
  void QueueMissing(u32 priority);

  void OpenProgramCaches(const std::string& vertex_path, const std::string& pixel_path);
  void OpenDiskCache(const std::string& path);
  // Closes the files and destroys all pipelines and programs. The uids stay registered.
  void Release();

private:
  class CompileItem;

  bool RequestStages(const Uid& uid, u32 priority);
  std::optional<AbstractPipelineConfig> BuildPipelineConfig(const Uid& uid);
  const AbstractPipeline* Store(const Uid& uid, std::unique_ptr<AbstractPipeline> pipeline);
  // False if the record is damaged or the device refuses its data.
  bool LoadRecord(const StoredUid<Uid>& key, std::span<const u8> cache_data);

  const ShaderTarget& m_target;
  AsyncShaderCompiler& m_compiler;
  ProgramTable<decltype(Uid::vs_uid)> m_vertex_programs;
  ProgramTable<GeometryShaderUid>& m_geometry_programs;
  ProgramTable<decltype(Uid::ps_uid)> m_pixel_programs;

  std::map<Uid, CacheEntry<AbstractPipeline>> m_entries;
  ShaderDiskCacheFile<StoredUid<Uid>> m_disk_cache;
};
}  // namespace VideoCommon
