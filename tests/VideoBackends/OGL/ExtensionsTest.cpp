// What a driver's version and extension list make of the extension set, and which entry points
// are then asked for. The driver here is made up: it has any function that it is asked for.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "Common/GL/GLContext.h"
#include "Common/GL/GLExtensions.h"
#include "Support/LogCapture.h"

namespace
{
using testing::Contains;
using testing::Not;

struct MadeUpDriver
{
  bool gles = false;
  // Zero when the version cannot be asked for as numbers.
  u32 version = 460;
  std::vector<std::string> extensions;
  // Lookups of these names return null.
  std::set<std::string> missing;
};

// The functions handed out as entry points are plain pointers and carry no object, so their state
// is kept here.
MadeUpDriver s_driver;
bool s_error_pending = false;
std::string s_extension_string;

void GetInteger(GLenum name, GLint* value)
{
  // A driver without numbered versions raises an error and leaves the value untouched, so the
  // caller has to ask for the error and cannot trust the number.
  if ((name == GL_MAJOR_VERSION || name == GL_MINOR_VERSION) && s_driver.version == 0)
    s_error_pending = true;
  else if (name == GL_MAJOR_VERSION)
    *value = GLint(s_driver.version / 100);
  else if (name == GL_MINOR_VERSION)
    *value = GLint(s_driver.version / 10 % 10);
  else if (name == GL_NUM_EXTENSIONS)
    *value = GLint(s_driver.extensions.size());
}

GLenum GetError()
{
  // Reading the error clears it, as with the real glGetError, so one failed query is reported
  // once.
  return std::exchange(s_error_pending, false) ? GL_INVALID_ENUM : GL_NO_ERROR;
}

const GLubyte* GetString(GLenum)
{
  // The old way of listing: one string with the names separated by spaces. It is returned whatever
  // name is asked for.
  return reinterpret_cast<const GLubyte*>(s_extension_string.c_str());
}

const GLubyte* GetExtension(GLenum, GLuint index)
{
  return reinterpret_cast<const GLubyte*>(s_driver.extensions.at(index).c_str());
}

// Its address stands for any entry point without a part of its own here. Only its not being null
// matters.
void AnyFunction() {}

class MadeUpContext final : public GLContext
{
public:
  explicit MadeUpContext(bool gles) { m_mode = gles ? Mode::GLES : Mode::DesktopGL; }

  void* GetFuncAddress(const char* name) override
  {
    const std::string function = name;
    // Noted before the check for missing names, so the list also shows what was asked for in vain.
    asked.push_back(function);
    // Checked ahead of the functions with a part of their own, so that even glGetError can be made
    // to be missing.
    if (s_driver.missing.contains(function))
      return nullptr;
    if (function == "glGetIntegerv")
      return reinterpret_cast<void*>(GetInteger);
    if (function == "glGetError")
      return reinterpret_cast<void*>(GetError);
    if (function == "glGetString")
      return reinterpret_cast<void*>(GetString);
    if (function == "glGetStringi")
      return reinterpret_cast<void*>(GetExtension);
    return reinterpret_cast<void*>(AnyFunction);
  }

  std::vector<std::string> asked;
};

// The names that Init asked the driver for.
std::vector<std::string> Initialize(const MadeUpDriver& driver, bool expected_result = true)
{
  // The driver and its string must be complete before Init, which reads both through the functions
  // above.
  s_driver = driver;
  s_extension_string.clear();
  for (const std::string& extension : driver.extensions)
    s_extension_string += extension + ' ';
  MadeUpContext context(driver.gles);
  EXPECT_EQ(GLExtensions::Init(context), expected_result);
  return context.asked;
}

TEST(GLExtensions, TheVersionImpliesItsExtensionsAndMarkers)
{
  // Three rows are less plain. Version 350 stands in no list, yet keeps its number and gets the
  // markers up to VERSION_4_5. A version that cannot be asked for counts as 210: on the desktop
  // that brings VERSION_GL and what the string lists, while ES gets its markers up to 3.2. The two
  // BPTC names differ in case only, and just the one in capitals is expected.
  const struct
  {
    const char* name;
    MadeUpDriver driver;
    u32 version;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  } cases[] = {
      {"4.6 without a list",
       {.version = 460},
       460,
       {"VERSION_GL", "VERSION_4_5", "VERSION_3_0", "GL_ARB_clip_control", "GL_ARB_sync",
        "GL_ARB_texture_compression_BPTC"},
       {"GL_ARB_texture_compression_bptc", "VERSION_GLES_2", "GL_never_reported"}},
      {"3.0", {.version = 300}, 300, {"VERSION_3_0", "GL_ARB_framebuffer_object"}, {"VERSION_3_1"}},
      {"3.3",
       {.version = 330},
       330,
       {"VERSION_3_3", "VERSION_3_2", "GL_ARB_sync"},
       {"VERSION_4_0"}},
      {"a version that no list names", {.version = 350}, 350, {"VERSION_4_5", "VERSION_3_3"}, {}},
      {"a version that cannot be asked",
       {.version = 0, .extensions = {"GL_NV_primitive_restart"}},
       210,
       {"VERSION_GL", "GL_NV_primitive_restart"},
       {"VERSION_3_0", "VERSION_GLES_2"}},
      {"2.0 by number", {.version = 200}, 200, {"VERSION_GL"}, {"VERSION_3_0"}},
      {"ES 3.0",
       {.gles = true, .version = 300},
       300,
       {"VERSION_GLES_2", "VERSION_GLES_3"},
       {"VERSION_GLES_3_1", "VERSION_GL"}},
      {"ES 3.1", {.gles = true, .version = 310}, 310, {"VERSION_GLES_3_1"}, {"VERSION_GLES_3_2"}},
      {"ES that cannot be asked",
       {.gles = true, .version = 0},
       210,
       {"VERSION_GLES_2", "VERSION_GLES_3", "VERSION_GLES_3_1", "VERSION_GLES_3_2"},
       {"VERSION_GL"}},
  };
  for (const auto& test : cases)
  {
    // Each run must replace the set left by the one before, or the checks for absent names would
    // find leftovers.
    Initialize(test.driver);
    EXPECT_EQ(GLExtensions::Version(), test.version) << test.name;
    for (const char* name : test.present)
      EXPECT_TRUE(GLExtensions::Supports(name)) << test.name << ": " << name;
    for (const char* name : test.absent)
      EXPECT_FALSE(GLExtensions::Supports(name)) << test.name << ": " << name;
  }
}

TEST(GLExtensions, EachRowIsAskedForOnlyWhereItsRequirementHolds)
{
  // Where several extensions offer the same function, one is chosen: with both OES and EXT present
  // the OES names are asked for and the EXT names are not. A legacy context is not asked for
  // glGetStringi, so its extensions can come only from the single string.
  const struct
  {
    const char* name;
    MadeUpDriver driver;
    std::vector<const char*> asked;
    std::vector<const char*> not_asked;
  } cases[] = {
      {"4.6",
       {.version = 460},
       {"glBegin", "glCreateBuffers", "glDebugMessageCallback", "glTexStorage2D", "glClipControl",
        "glMinSampleShadingARB"},
       {"glPrimitiveRestartIndexNV", "glMinSampleShading", "glDebugMessageCallbackKHR",
        "glGetOcclusionQueryivNV"}},
      {"3.0 with the old restart",
       {.version = 300, .extensions = {"GL_NV_primitive_restart"}},
       {"glPrimitiveRestartIndexNV", "glPrimitiveRestartNV", "glEnableClientState"},
       {"glPrimitiveRestartIndex", "glTexBuffer"}},
      {"ES 3.0 with both kinds of base vertex",
       {.gles = true,
        .version = 300,
        .extensions = {"GL_OES_draw_elements_base_vertex", "GL_EXT_draw_elements_base_vertex"}},
       {"glDrawElementsBaseVertexOES", "glDrawRangeElementsBaseVertexOES", "glReadBuffer"},
       {"glDrawElementsBaseVertexEXT", "glDrawElementsBaseVertex", "glBegin", "glMapBuffer"}},
      {"ES 3.1 with the EXT copy",
       {.gles = true, .version = 310, .extensions = {"GL_EXT_copy_image"}},
       {"glCopyImageSubDataEXT", "glDispatchCompute"},
       {"glCopyImageSubData", "glCopyImageSubDataOES"}},
      {"ES 3.1 with both copies",
       {.gles = true, .version = 310, .extensions = {"GL_EXT_copy_image", "GL_OES_copy_image"}},
       {"glCopyImageSubDataOES"},
       {"glCopyImageSubDataEXT"}},
      {"ES 3.2 with KHR debug",
       {.gles = true, .version = 320, .extensions = {"GL_KHR_debug"}},
       {"glDebugMessageCallbackKHR", "glDebugMessageCallback", "glMinSampleShading",
        "glGetPointerv"},
       {"glMinSampleShadingOES"}},
      {"a legacy desktop context with KHR debug",
       {.version = 0, .extensions = {"GL_KHR_debug", "GL_NV_occlusion_query_samples"}},
       {"glDebugMessageCallback", "glGetOcclusionQueryivNV", "glIsOcclusionQueryNV"},
       {"glDebugMessageCallbackKHR", "glGetStringi", "glBindVertexArray"}},
  };
  for (const auto& test : cases)
  {
    // The answer is the list of names looked up, so a function asked for without need shows up as
    // clearly as one left out.
    const std::vector<std::string> asked = Initialize(test.driver);
    for (const char* name : test.asked)
      EXPECT_THAT(asked, Contains(name)) << test.name;
    for (const char* name : test.not_asked)
      EXPECT_THAT(asked, Not(Contains(name))) << test.name;
  }
}

TEST(GLExtensions, EveryMissingFunctionIsNamedOnceAndFailsTheStart)
{
  const Support::LogCapture log(Common::Log::LogType::Video);
  // The extension gives a 4.1 driver a reason to be asked for glGetTextureSubImage. That name
  // coming last shows that loading went on past both missing functions.
  const std::vector<std::string> asked = Initialize({.version = 410,
                                                     .extensions = {"GL_ARB_get_texture_sub_image"},
                                                     .missing = {"glBegin", "glViewportIndexedf"}},
                                                    false);
  EXPECT_EQ(log.Count("Couldn't load function glBegin"), 1u);
  EXPECT_EQ(log.Count("Couldn't load function glViewportIndexedf"), 1u);
  // The shorter text matches any such message, so a total of 2 rules out a third name as well as a
  // repeat.
  EXPECT_EQ(log.Count("Couldn't load function"), 2u);
  EXPECT_EQ(asked.back(), "glGetTextureSubImage") << "every row is tried";

  // glGetError is needed before the table of functions is gone through. Without it Init gives up
  // at once, so it is the last name asked for.
  const std::vector<std::string> before_the_table =
      Initialize({.version = 460, .missing = {"glGetError"}}, false);
  EXPECT_EQ(before_the_table.back(), "glGetError");
  EXPECT_TRUE(log.Contains("Couldn't load function glGetError"));
}
}  // namespace
