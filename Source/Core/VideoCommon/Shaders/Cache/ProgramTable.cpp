/*
 * Turns shader uids into compiled programs and remembers the outcome, failures included. Get
 * compiles on the calling thread, while Request hands the work to the compiler and receives the
 * result when the item is collected. Both end in Store, which counts a new program and appends its
 * binary to the disk file. OpenDiskCache fills the table directly, so what it loads is not written
 * again.
 */
#include "VideoCommon/Shaders/Cache/ProgramTable.h"

#include "Common/Logging/Log.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/Shaders/GX/GeometryShaderGen.h"
#include "VideoCommon/Shaders/GX/PixelShaderGen.h"
#include "VideoCommon/Shaders/GX/UberShaderPixel.h"
#include "VideoCommon/Shaders/GX/UberShaderVertex.h"
#include "VideoCommon/Shaders/GX/VertexShaderGen.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/VideoConfig.h"

namespace VideoCommon
{
namespace
{
// Pixel is the default, so a further vertex or geometry uid needs its own specialisation, or it
// would be compiled as a pixel shader.
template <typename Uid>
constexpr ShaderStage STAGE = ShaderStage::Pixel;
template <>
constexpr ShaderStage STAGE<VertexShaderUid> = ShaderStage::Vertex;
template <>
constexpr ShaderStage STAGE<UberShader::VertexShaderUid> = ShaderStage::Vertex;
template <>
constexpr ShaderStage STAGE<GeometryShaderUid> = ShaderStage::Geometry;

struct Source
{
  ShaderCode code;
  std::string name = {};
};

Source Generate(const ShaderTarget& target, const VertexShaderUid& uid)
{
  return {GenerateVertexShaderCode(target.api, target.host, *uid)};
}

Source Generate(const ShaderTarget& target, const GeometryShaderUid& uid)
{
  return {GenerateGeometryShaderCode(target.api, target.host, *uid),
          "Geometry shader: " + uid->Describe()};
}

Source Generate(const ShaderTarget& target, const PixelShaderUid& uid)
{
  return {GeneratePixelShaderCode(target.api, target.host, *uid)};
}

Source Generate(const ShaderTarget& target, const UberShader::VertexShaderUid& uid)
{
  return {UberShader::GenVertexShader(target.api, target.host, *uid), uid->Describe()};
}

Source Generate(const ShaderTarget& target, const UberShader::PixelShaderUid& uid)
{
  return {UberShader::GenPixelShader(target.api, target.host, *uid), uid->Describe()};
}

// Runs on workers as well as on the owning thread, so it works from the target and the uid alone
// and leaves the table's entries untouched.
template <typename Uid>
std::unique_ptr<AbstractShader> CompileProgram(const ShaderTarget& target, const Uid& uid)
{
  const Source source = Generate(target, uid);
  return g_gfx->CreateShaderFromSource(STAGE<Uid>, source.code.GetText(), nullptr, source.name);
}

// Geometry programs pass through without being counted.
void CountProgram(ShaderStage stage)
{
  if (stage == ShaderStage::Vertex)
  {
    ++g_video_stats.num_vertex_shaders_created;
    ++g_video_stats.num_vertex_shaders_alive;
  }
  else if (stage == ShaderStage::Pixel)
  {
    ++g_video_stats.num_pixel_shaders_created;
    ++g_video_stats.num_pixel_shaders_alive;
  }
}
}  // namespace

template <typename Uid>
class ProgramTable<Uid>::CompileItem final : public AsyncShaderCompiler::WorkItem
{
public:
  CompileItem(ProgramTable& table, const Uid& uid) : m_table(table), m_uid(uid) {}

  bool Compile() override
  {
    m_program = CompileProgram(m_table.m_target, m_uid);
    return true;
  }

  void Collect() override { m_table.Store(m_uid, std::move(m_program)); }

private:
  ProgramTable& m_table;
  const Uid m_uid;
  std::unique_ptr<AbstractShader> m_program;
};

// A pending program is not waited for but compiled a second time here. When the queued item is
// collected later, Settle finds the object in place and drops the copy. A program that has failed
// is settled too, and gives null without another attempt.
template <typename Uid>
const AbstractShader* ProgramTable<Uid>::Get(const Uid& uid)
{
  const auto found = m_entries.find(uid);
  if (found != m_entries.end() && !found->second.pending)
    return found->second.object.get();
  return Store(uid, CompileProgram(m_target, uid));
}

// Only the first request queues an item, and later ones just report its state, whatever their
// priority. Without workers the program is compiled inside QueueWorkItem but stays pending until
// it is collected, so the first call returns false even then. A failed program gives true, as
// there is nothing left to wait for.
template <typename Uid>
bool ProgramTable<Uid>::Request(const Uid& uid, u32 priority)
{
  const auto [position, is_new] = m_entries.try_emplace(uid);
  if (is_new)
  {
    position->second.pending = true;
    m_compiler.QueueWorkItem(std::make_unique<CompileItem>(*this, uid), priority);
  }
  return !position->second.pending;
}

template <typename Uid>
const AbstractShader* ProgramTable<Uid>::Store(const Uid& uid,
                                               std::unique_ptr<AbstractShader> program)
{
  CacheEntry<AbstractShader>& entry = m_entries[uid];
  // Either the compilation failed or the table already has the program, so there is nothing new to
  // count or write.
  if (!entry.Settle(std::move(program)))
    return entry.object.get();

  CountProgram(STAGE<Uid>);
  if (g_active_video_config.ShaderCache && m_disk_cache.IsOpen())
  {
    if (const std::vector<u8> binary = entry.object->GetBinary(); !binary.empty())
      m_disk_cache.AppendRecord(uid, binary);
  }
  return entry.object.get();
}

template <typename Uid>
void ProgramTable<Uid>::OpenDiskCache(const std::string& path)
{
  const u32 count =
      m_disk_cache.LoadAndOpen(path, [this](const Uid& uid, std::span<const u8> binary) {
        // A binary that the device refuses leaves no new entry, so the program is compiled from
        // source once it is needed.
        if (auto program = g_gfx->CreateShaderFromBinary(STAGE<Uid>, binary))
        {
          m_entries[uid] = {std::move(program)};
          CountProgram(STAGE<Uid>);
        }
      });
  LOG_INFO(Video, "Loaded {} cached shaders from {}", count, path);
}

template <typename Uid>
void ProgramTable<Uid>::Release()
{
  m_disk_cache.CloseFile();
  // Unlike the pipeline table this one forgets its uids as well, so that the next request for a
  // program queues it again.
  m_entries.clear();
}

template class ProgramTable<VertexShaderUid>;
template class ProgramTable<GeometryShaderUid>;
template class ProgramTable<PixelShaderUid>;
template class ProgramTable<UberShader::VertexShaderUid>;
template class ProgramTable<UberShader::PixelShaderUid>;
}  // namespace VideoCommon
