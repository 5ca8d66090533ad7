/*
 * Finds out what the current context can do and keeps it as a version number and a set of names,
 * both process-wide. Init works in a fixed order: entry points for the version, the version, the
 * entry point that lists extensions, the names, and last the remaining entry points. Names come
 * from the table of what desktop versions imply and from the driver's own list. Supports and Meets
 * only read the set, so before Init no name is found.
 */
#include "Common/GL/GLExtensions.h"

#include <algorithm>
#include <set>
#include <string>

#include "Common/GL/GLContext.h"
#include "Common/GL/GLHelpers.h"

namespace GLExtensions
{
namespace
{
// Before 3.0 a context cannot be asked for its version as a number.
constexpr u32 LEGACY_VERSION = 210;
// From 3.0 on the driver's extensions are asked for one by one.
constexpr u32 FIRST_INDEXED_EXTENSIONS_VERSION = 300;

struct CoreVersion
{
  u32 version;
  std::string_view implied_names;
};

// Newest first, because AddDesktopVersions starts at the context's version and walks to the end of
// the table. A row holds only what that version adds. A driver need not list an extension that its
// version has absorbed, so without these rows Supports could deny it.
constexpr CoreVersion DESKTOP_VERSIONS[] = {
    {450, "VERSION_4_5 GL_ARB_ES3_1_compatibility GL_ARB_clip_control "
          "GL_ARB_conditional_render_inverted GL_ARB_cull_distance GL_ARB_derivative_control "
          "GL_ARB_direct_state_access GL_ARB_get_texture_sub_image GL_ARB_robustness "
          "GL_ARB_shader_texture_image_samples GL_ARB_texture_barrier"},
    {440, "VERSION_4_4 GL_ARB_buffer_storage GL_ARB_clear_texture GL_ARB_enhanced_layouts "
          "GL_ARB_multi_bind GL_ARB_query_buffer_object GL_ARB_texture_mirror_clamp_to_edge "
          "GL_ARB_texture_stencil8 GL_ARB_vertex_type_10f_11f_11f_rev"},
    {430,
     "VERSION_4_3 GL_ARB_ES3_compatibility GL_ARB_arrays_of_arrays GL_ARB_clear_buffer_object "
     "GL_ARB_compute_shader GL_ARB_copy_image GL_ARB_explicit_uniform_location "
     "GL_ARB_fragment_layer_viewport GL_ARB_framebuffer_no_attachments "
     "GL_ARB_internalformat_query2 GL_ARB_invalidate_subdata GL_ARB_multi_draw_indirect "
     "GL_ARB_program_interface_query GL_ARB_shader_image_size "
     "GL_ARB_shader_storage_buffer_object GL_ARB_stencil_texturing GL_ARB_texture_buffer_range "
     "GL_ARB_texture_query_levels GL_ARB_texture_storage_multisample GL_ARB_texture_view "
     "GL_ARB_vertex_attrib_binding"},
    {420, "VERSION_4_2 GL_ARB_base_instance GL_ARB_compressed_texture_pixel_storage "
          "GL_ARB_conservative_depth GL_ARB_internalformat_query GL_ARB_map_buffer_alignment "
          "GL_ARB_shader_atomic_counters GL_ARB_shader_image_load_store "
          "GL_ARB_shading_language_420pack GL_ARB_shading_language_packing "
          "GL_ARB_texture_compression_BPTC GL_ARB_texture_storage "
          "GL_ARB_transform_feedback_instanced"},
    {410, "VERSION_4_1 GL_ARB_ES2_compatibility GL_ARB_get_program_binary "
          "GL_ARB_separate_shader_objects GL_ARB_shader_precision GL_ARB_vertex_attrib_64_bit "
          "GL_ARB_viewport_array"},
    {400, "VERSION_4_0 GL_ARB_draw_indirect GL_ARB_gpu_shader5 GL_ARB_gpu_shader_fp64 "
          "GL_ARB_sample_shading GL_ARB_shader_subroutine GL_ARB_tessellation_shader "
          "GL_ARB_texture_buffer_object_rgb32 GL_ARB_texture_cube_map_array GL_ARB_texture_gather "
          "GL_ARB_texture_query_lod GL_ARB_transform_feedback2 GL_ARB_transform_feedback3"},
    {330, "VERSION_3_3 GL_ARB_shader_bit_encoding GL_ARB_blend_func_extended "
          "GL_ARB_explicit_attrib_location GL_ARB_occlusion_query2 GL_ARB_sampler_objects "
          "GL_ARB_texture_swizzle GL_ARB_timer_query GL_ARB_instanced_arrays "
          "GL_ARB_texture_rgb10_a2ui GL_ARB_vertex_type_2_10_10_10_rev"},
    {320, "VERSION_3_2 GL_ARB_geometry_shader4 GL_ARB_sync GL_ARB_vertex_array_bgra "
          "GL_ARB_draw_elements_base_vertex GL_ARB_seamless_cube_map GL_ARB_texture_multisample "
          "GL_ARB_fragment_coord_conventions GL_ARB_provoking_vertex GL_ARB_depth_clamp"},
    {310, "VERSION_3_1 GL_ARB_draw_instanced GL_ARB_copy_buffer GL_ARB_texture_buffer_object "
          "GL_ARB_texture_rectangle GL_ARB_uniform_buffer_object"},
    {300, "VERSION_3_0 GL_ARB_map_buffer_range GL_ARB_color_buffer_float GL_ARB_texture_float "
          "GL_ARB_half_float_pixel GL_ARB_framebuffer_object GL_ARB_vertex_array_object "
          "GL_ARB_depth_buffer_float"},
};

// Versions before 3.0 imply nothing beyond the desktop marker.
constexpr u32 PRE_CORE_VERSIONS[] = {100, 110, 120, 121, 130, 140, 150, 200, 210};

u32 s_version = 0;
// The transparent comparison lets Supports look up a string_view without building a string.
std::set<std::string, std::less<>> s_names;

// Runs of separators give empty words, which are skipped. For "A  B" the lengths found are 1, 0
// and 1: A is visited and two characters go, then one space goes, then B is visited.
template <typename Visitor>
void ForEachWord(std::string_view text, Visitor visit)
{
  while (!text.empty())
  {
    const size_t length = std::min(text.find_first_of(" \t\r\n"), text.size());
    if (length != 0)
      visit(text.substr(0, length));
    // The last word has no separator after it, so the extra character is capped at what is left.
    text.remove_prefix(std::min(length + 1, text.size()));
  }
}

void AddNames(std::string_view names)
{
  ForEachWord(names, [](std::string_view name) { s_names.emplace(name); });
}

// An older context rejects both names, which leaves an error behind and gives LEGACY_VERSION.
// Otherwise 4.6 becomes 4 * 100 + 6 * 10 = 460. An error already pending would count too, so none
// may be left over from earlier calls.
u32 QueryVersion()
{
  const GLint major = GLHelpers::GetInteger(GL_MAJOR_VERSION);
  const GLint minor = GLHelpers::GetInteger(GL_MINOR_VERSION);
  return glGetError() == GL_NO_ERROR ? u32(major * 100 + minor * 10) : LEGACY_VERSION;
}

void AddESVersions()
{
  AddNames("VERSION_GLES_2 VERSION_GLES_3");
  // A context of 310 gets the 3.1 marker but not the 3.2 one; 320 gets both.
  if (s_version != 300)
    AddNames("VERSION_GLES_3_1");
  if (s_version != 300 && s_version != 310)
    AddNames("VERSION_GLES_3_2");
}

// A version that is neither listed nor older than 3.0 gets everything that 4.5 implies.
void AddDesktopVersions()
{
  const bool pre_core =
      std::ranges::find(PRE_CORE_VERSIONS, s_version) != std::end(PRE_CORE_VERSIONS);
  const auto listed = std::ranges::find(DESKTOP_VERSIONS, s_version, &CoreVersion::version);
  if (!pre_core)
  {
    // With 330 this adds the rows 330, 320, 310 and 300. With 460, which has no row, it begins at
    // 450 and adds them all.
    for (auto version = listed == std::end(DESKTOP_VERSIONS) ? std::begin(DESKTOP_VERSIONS)
                                                             : listed;
         version != std::end(DESKTOP_VERSIONS); ++version)
    {
      AddNames(version->implied_names);
    }
  }
  AddNames("VERSION_GL");
}

void AddDriverExtensions()
{
  // A core profile rejects the single long string, and glGetStringi is loaded only for versions
  // above LEGACY_VERSION.
  if (s_version < FIRST_INDEXED_EXTENSIONS_VERSION)
  {
    AddNames(GLHelpers::GetString(GL_EXTENSIONS));
    return;
  }

  const GLint count = GLHelpers::GetInteger(GL_NUM_EXTENSIONS);
  for (GLint i = 0; i < count; ++i)
  {
    if (const GLubyte* const name = glGetStringi(GL_EXTENSIONS, GLuint(i)))
      s_names.emplace(reinterpret_cast<const char*>(name));
  }
}
}  // namespace

bool Init(GLContext& context)
{
  if (!detail::LoadVersionQueries(context))
    return false;

  s_version = QueryVersion();
  if (s_version > LEGACY_VERSION && !detail::LoadExtensionQuery(context))
    return false;

  // Names from an earlier context must not survive into this one.
  s_names.clear();
  if (context.IsGLES())
    AddESVersions();
  else
    AddDesktopVersions();
  AddDriverExtensions();

  return detail::LoadSupportedFunctions(context);
}

bool Supports(std::string_view name)
{
  return s_names.contains(name);
}

// On OpenGL ES 3.0, "VERSION_GL |VERSION_GLES_3" goes from true to false and back to true. There
// is no precedence: "A |B C" means (A or B) and C. An empty requirement is met.
bool Meets(std::string_view requirement)
{
  bool met = true;
  ForEachWord(requirement, [&met](std::string_view token) {
    if (token.starts_with('!'))
      met = met && !Supports(token.substr(1));
    else if (token.starts_with('|'))
      met = met || Supports(token.substr(1));
    else
      met = met && Supports(token);
  });
  return met;
}

u32 Version()
{
  return s_version;
}
}  // namespace GLExtensions
