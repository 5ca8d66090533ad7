/*
 * Keeps one loader for each guest format met and one back-end format for each host layout.
 * Register writes only set flags; the next draw looks up its loader, resolves the array pointers
 * and checks the configuration as far as the flags demand. RunVertices then makes the loader's
 * format current, which flushes the pending batch if anything differs, and loads the vertices
 * chunk by chunk into room from the vertex manager. The preprocess pass shares the map of loaders,
 * but has its own dirty bits and needs a loader only for its vertex size.
 */
#include "VideoCommon/Vertices/VertexLoaderManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "Core/HW/Memmap.h"
#include "Core/System.h"
#include "VideoCommon/Constants/VertexShaderManager.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Registers/CPMemory.h"
#include "VideoCommon/Statistics.h"
#include "VideoCommon/Vertices/ConfigurationCheck.h"
#include "VideoCommon/Vertices/VertexLoaderBase.h"
#include "VideoCommon/Vertices/VertexLoaderState.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"
#include "VideoCommon/VideoConfig.h"

namespace VertexLoaderManager
{
namespace
{
using OpcodeDecoder::Primitive;

// Whole lines, triangles and quads, and few enough for their indices when each becomes four.
constexpr u32 MAX_LIST_CHUNK = 16380;
// One bit for each attribute table.
constexpr u8 ALL_TABLES = 0xFF;

struct LoaderKey
{
  bool operator==(const LoaderKey&) const = default;

  VertexDescriptor descriptor;
  VertexAttributeTable table;
};

// Each word is multiplied by a different power of 137, so the same value counts differently in
// different registers. Keys that collide are still told apart by their comparison.
struct LoaderKeyHash
{
  size_t operator()(const LoaderKey& key) const
  {
    u64 hash = ~u64{0};
    for (const u32 word : {key.descriptor.low.hex, key.descriptor.high.hex, key.table.group_a.hex,
                           key.table.group_b.hex, key.table.group_c.hex})
    {
      hash = hash * 137 + word;
    }
    return hash;
  }
};

// What one pass last used for each attribute table. A cache line of its own keeps the threads of
// the two passes apart.
struct alignas(64) PassLoaders
{
  std::array<VertexLoaderBase*, NUM_ATTRIBUTE_TABLES> loaders{};
  std::array<LoaderKey, NUM_ATTRIBUTE_TABLES> keys{};
  // The tables whose registers have been written since.
  u8 dirty = ALL_TABLES;
};

// Both passes create loaders; all else belongs to one of them.
std::mutex s_loaders_mutex;
// The passes hold plain pointers to these loaders. A rehash does not disturb them, because it
// moves the owning pointers and not the loaders.
std::unordered_map<LoaderKey, std::unique_ptr<VertexLoaderBase>, LoaderKeyHash> s_loaders;
std::array<PassLoaders, 2> s_passes;

// Owns the formats that the loaders and s_current_format point to.
std::unordered_map<PortableVertexDeclaration, std::unique_ptr<NativeVertexFormat>> s_formats;
NativeVertexFormat* s_current_format = nullptr;
u32 s_current_components = 0;
// The shader constants may not describe the current format.
bool s_layout_constants_stale = true;
bool s_array_pointers_dirty = true;
bool s_check_pending = true;

// Drops the plain pointers that are held outside the maps. The new pass entries have all tables
// dirty, so a null loader is looked up before it is used.
void ForgetLoaders()
{
  s_passes = {};
  s_current_format = nullptr;
  s_current_components = 0;
  g_vertex_arrays = {};
}

VertexLoaderBase* FindOrCreateLoader(const LoaderKey& key)
{
  const std::lock_guard lock(s_loaders_mutex);
  // The lock is held during creation as well, so the two passes cannot both build a loader for one
  // key. The result may be used after the lock is released, since entries stay until Clear.
  std::unique_ptr<VertexLoaderBase>& loader = s_loaders[key];
  if (!loader)
  {
    loader = VertexLoaderBase::CreateVertexLoader(key.descriptor, key.table);
    ++g_video_stats.num_vertex_loaders;
  }
  return loader.get();
}

// Games set the whole format before most draws, and mostly to what it was.
void LookUpLoader(Pass pass, u32 table)
{
  const CPState& state = pass == Pass::Main ? g_main_cp_state : g_preprocess_cp_state;
  const LoaderKey key = {state.vtx_desc, state.vtx_attr[table]};

  PassLoaders& cache = s_passes[u32(pass)];
  VertexLoaderBase*& loader = cache.loaders[table];
  // An unchanged key costs neither the lock nor the hash.
  if (!loader || cache.keys[table] != key)
  {
    loader = FindOrCreateLoader(key);
    cache.keys[table] = key;
  }
  cache.dirty &= ~(1u << table);

  // This asks the loader instead of relying on its creation, because the preprocess pass may have
  // created it and leaves it without a format. Only the main pass may go on from here: the lock
  // does not cover s_formats.
  if (pass == Pass::Main && !loader->GetNativeFormat())
    loader->SetNativeFormat(GetNativeFormat(loader->GetDeclaration()));
}

// A clear dirty bit means that a lookup has filled the entry, so the pointer is not null.
VertexLoaderBase& LoaderFor(Pass pass, u32 table)
{
  const PassLoaders& cache = s_passes[u32(pass)];
  if (cache.dirty & (1u << table))
    LookUpLoader(pass, table);
  return *cache.loaders[table];
}

// An array whose base is not in guest memory keeps its last pointer.
void ResolveArrayPointers()
{
  const Memory::MemoryManager& memory = Core::System::GetInstance().GetMemory();
  const auto resolve = [&memory](u32 array, VertexComponentFormat form) {
    // A direct attribute needs no array. If it becomes indexed later, that write to the descriptor
    // marks the pointers dirty again.
    if (!IsIndexed(form))
      return;
    const std::span<u8> rest = memory.GetSpanForAddress(g_main_cp_state.array_bases[array]);
    if (!rest.empty())
      g_vertex_arrays[array] = {rest.data(), rest.size()};
  };

  const auto& [low, high] = g_main_cp_state.vtx_desc;
  resolve(CPArray::POSITION, low.Position());
  resolve(CPArray::NORMAL, low.Normal());
  for (u32 i = 0; i < NUM_VERTEX_COLORS; ++i)
    resolve(CPArray::COLOR0 + i, low.Color(i));
  for (u32 i = 0; i < NUM_VERTEX_TEXCOORDS; ++i)
    resolve(CPArray::TEXCOORD0 + i, high.TexCoord(i));
}

// A batch never mixes formats.
void MakeFormatCurrent(const VertexLoaderBase& loader)
{
  // The format alone is not enough. A texture matrix index takes three floats with or without a
  // coordinate, so two loaders can share a format while their components differ.
  if (loader.GetNativeFormat() == s_current_format &&
      loader.GetComponents() == s_current_components && !s_layout_constants_stale)
  {
    return;
  }

  // The pending vertices were loaded for the old format, so they have to go out before the format
  // and the constants change.
  g_vertex_manager->Flush();
  s_current_format = loader.GetNativeFormat();
  s_current_components = loader.GetComponents();
  s_layout_constants_stale = false;
  Core::System::GetInstance().GetVertexShaderManager().SetVertexFormat(s_current_components,
                                                                       loader.GetDeclaration());
}

bool CanBeSplit(Primitive primitive)
{
  // The primitives of a strip or a fan share vertices with their neighbours, and a cut would lose
  // those that span it.
  return primitive != Primitive::GX_DRAW_TRIANGLE_STRIP &&
         primitive != Primitive::GX_DRAW_TRIANGLE_FAN && primitive != Primitive::GX_DRAW_LINE_STRIP;
}

// Culled triangles are loaded all the same, because they still set the depth slope. CPU culling is
// only worth its while as long as it can save a whole draw.
void SubmitChunk(VertexLoaderBase& loader, Primitive primitive, u32 count, const u8* data)
{
  VertexManagerBase& manager = *g_vertex_manager;
  const bool cull_all = IsPolygon(primitive) && bpmem.gen_mode.GetCullMode() == CullMode::All;
  const bool test_on_cpu = g_active_video_config.CPUCull && IsPolygon(primitive) && !cull_all &&
                           !manager.HasSendableVertices();

  const u32 stride = loader.GetStride();
  const std::span<u8> room =
      manager.PrepareForAdditionalData(primitive, count, stride, cull_all || test_on_cpu);
  // The chunk is then skipped without being loaded, but RunVertices still counts its bytes as
  // consumed.
  if (room.empty())
    return;

  const u32 written = loader.RunVertices(data, room.data(), count);
  // The test needs loaded vertices, so they are first put where culled ones go. If some triangle
  // survives, the vertices move to the room that DisableCullAll returns, and this has to happen
  // before the indices are added.
  if (test_on_cpu && !manager.AreAllVerticesCulled(loader, primitive, room.data(), written))
    std::memmove(manager.DisableCullAll(stride).data(), room.data(), written * stride);

  // Dropped vertices have left no output, so from here on `written` counts and not `count`.
  manager.AddIndices(primitive, written);
  manager.FlushData(written, stride);
  g_video_stats.frame_counters.num_prims += written;
}
}  // namespace

void Init()
{
  ForgetLoaders();
  InvalidateAll();
  g_vertex_caches = {};
  g_video_stats.num_vertex_loaders = 0;
}

void Clear()
{
  // Keeps the other pass from creating a loader in the meantime. The plain pointers are dropped
  // first, then the loaders that they point to, and last the formats that the loaders point to.
  const std::lock_guard lock(s_loaders_mutex);
  ForgetLoaders();
  s_loaders.clear();
  s_formats.clear();
}

void InvalidateAll()
{
  // The loader pointers stay. The next lookup compares keys and keeps a loader whose format has
  // not changed.
  for (PassLoaders& cache : s_passes)
    cache.dirty = ALL_TABLES;
  s_layout_constants_stale = true;
  s_array_pointers_dirty = true;
  s_check_pending = true;
}

void OnCPRegisterWrite(Pass pass, u8 sub_address)
{
  const u8 group = sub_address & CPAddress::GROUP_MASK;
  const bool is_descriptor = group == CPAddress::VCD_LO || group == CPAddress::VCD_HI;
  const bool is_table = group >= CPAddress::CP_VAT_REG_A && group <= CPAddress::CP_VAT_REG_C;
  const bool is_matrix_index = group == CPAddress::MATINDEX_A || group == CPAddress::MATINDEX_B;

  u8& dirty = s_passes[u32(pass)].dirty;
  // All tables share the one descriptor, while a table register concerns a single table: for table
  // 3 the bit is 1 << 3 = 0x08.
  if (is_descriptor)
    dirty = ALL_TABLES;
  else if (is_table)
    dirty |= 1u << sub_address % NUM_ATTRIBUTE_TABLES;

  // Array pointers and the configuration check matter only for drawing, which the preprocess pass
  // does not do.
  if (pass != Pass::Main)
    return;
  s_array_pointers_dirty |= is_descriptor || group == CPAddress::ARRAY_BASE;
  s_check_pending |= is_descriptor || is_table || is_matrix_index;
}

void RequestConfigurationCheck()
{
  s_check_pending = true;
}

u32 GetVertexSize(Pass pass, u32 table)
{
  return LoaderFor(pass, table).GetVertexSize();
}

u32 RunVertices(u32 table, Primitive primitive, u32 count, const u8* data)
{
  // Leaves before the flags are consumed, so the work that they stand for waits for a draw that
  // has vertices.
  if (count == 0)
    return 0;

  VertexLoaderBase& loader = LoaderFor(Pass::Main, table);
  // The loader reads indexed attributes through these pointers, so they have to be current before
  // the first chunk.
  if (std::exchange(s_array_pointers_dirty, false))
    ResolveArrayPointers();
  if (std::exchange(s_check_pending, false))
    CheckConfiguration(table);
  MakeFormatCurrent(loader);

  // A list of 20000 vertices goes out as 16380 and 3620. As 16380 is a multiple of 12, no line,
  // triangle or quad is cut, and four times as many, 65520, still fit 16-bit indices. A strip or a
  // fan goes out whole.
  const u32 chunk = CanBeSplit(primitive) ? MAX_LIST_CHUNK : count;
  for (u32 first = 0; first < count; first += chunk)
  {
    SubmitChunk(loader, primitive, std::min(chunk, count - first),
                data + first * loader.GetVertexSize());
  }

  ++g_video_stats.frame_counters.num_primitive_joins;
  // Counts the dropped and the skipped vertices too, because the caller has to get past all of
  // them in the command stream.
  return count * loader.GetVertexSize();
}

NativeVertexFormat* GetCurrentVertexFormat()
{
  return s_current_format;
}

u32 GetCurrentComponents()
{
  return s_current_components;
}

NativeVertexFormat* GetNativeFormat(const PortableVertexDeclaration& declaration)
{
  std::unique_ptr<NativeVertexFormat>& format = s_formats[declaration];
  if (!format)
    format = g_gfx->CreateNativeVertexFormat(declaration);
  return format.get();
}

// Works on a copy and leaves the stride as it is, so the same vertex data suits both formats. The
// result comes from the same map as the ordinary formats and has the same lifetime.
NativeVertexFormat* GetCompleteFormat(const PortableVertexDeclaration& declaration)
{
  const auto complete = [](std::span<AttributeLayout> attributes, AttributeLayout dummy) {
    dummy.enable = true;
    // Replaces whole entries and not just the flag, so whatever a declaration says of its disabled
    // attributes makes no difference to the result.
    std::ranges::replace(attributes, false, dummy, &AttributeLayout::enable);
  };
  constexpr AttributeLayout one_float = {.type = ComponentFormat::Float, .components = 1};

  PortableVertexDeclaration completed = declaration;
  complete({&completed.position, 1}, one_float);
  complete(completed.normals, one_float);
  complete(completed.texcoords, one_float);
  complete(completed.colors, {.type = ComponentFormat::UByte, .components = 4});
  complete({&completed.posmtx, 1},
           {.type = ComponentFormat::UByte, .components = 1, .integer = true});
  return GetNativeFormat(completed);
}
}  // namespace VertexLoaderManager
