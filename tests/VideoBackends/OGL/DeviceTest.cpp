// Shaders, programs and uploads, asked of the device as the rest of the video code asks.

#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "DriverDisguise.h"
#include "Support/AlertCapture.h"
#include "Support/DriverChecks.h"
#include "Support/Scenes.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/OGL/OGLPipeline.h"
#include "VideoBackends/OGL/OGLShader.h"
#include "VideoBackends/OGL/ProgramShaderCache.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Gfx/BoundingBox.h"
#include "VideoCommon/PostProcessing/ShaderIncluder.h"
#include "VideoCommon/Shaders/AsyncShaderCompiler.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
using namespace Support;
using testing::HasSubstr;

// Vertices 0, 1 and 2 land on (-1, -1), (-1, 3) and (3, -1). The integer divisions do this without
// a vertex buffer, and the triangle covers the whole clip square.
constexpr const char* COVERING_TRIANGLE =
    "void main() { gl_Position = vec4(gl_VertexID / 2 * 4 - 1, gl_VertexID % 2 * 4 - 1, 0, 1); }";
// UBO_BINDING and FRAGMENT_OUTPUT_LOCATION are macros and not GLSL, so this compiles only with
// definitions put in front of it.
constexpr const char* COLOR_FROM_UNIFORM = R"(
  UBO_BINDING(std140, 1) uniform PSBlock { vec4 color; };
  FRAGMENT_OUTPUT_LOCATION(0) out vec4 ocol0;
  void main() { ocol0 = color; })";

// Both shaders are made through g_gfx, so an object of this type can exist only inside a job given
// to Use. A source that does not compile leaves pixel null, which the failure test looks at.
struct Shaders
{
  explicit Shaders(const char* pixel_source = COLOR_FROM_UNIFORM)
      : pixel(g_gfx->CreateShaderFromSource(ShaderStage::Pixel, pixel_source))
  {
  }

  // The pipeline is linked from the two shaders unless cache_data brings a program binary. Calling
  // this repeatedly on one object asks for the same program again.
  std::unique_ptr<AbstractPipeline> MakePipeline(std::span<const u8> cache_data = {}) const
  {
    return g_gfx->CreatePipeline(
        {.vertex_shader = vertex.get(),
         .pixel_shader = pixel.get(),
         .rasterization_state = RenderState::GetNoCullRasterizationState(PrimitiveType::Triangles),
         .blending_state = RenderState::GetNoBlendingBlendState()},
        cache_data);
  }

  std::unique_ptr<AbstractShader> vertex =
      g_gfx->CreateShaderFromSource(ShaderStage::Vertex, COVERING_TRIANGLE);
  std::unique_ptr<AbstractShader> pixel;
};

// The cast is unchecked and holds only while the OpenGL back end is the active one.
GLuint GetProgramId(const AbstractPipeline& pipeline)
{
  return static_cast<const OGL::OGLPipeline&>(pipeline).GetProgram().program_id;
}

// Draws one texel with the pipeline and reads it back. The colour comes from the uniform alone, so
// a right texel shows both that the program runs and that its uniform block is bound where the
// upload goes.
bool DrawsItsUniform(const AbstractPipeline* pipeline)
{
  const TextureConfig config = {.width = 1, .height = 1, .flags = TextureConfig::RENDER_TARGET};
  const auto texture = g_gfx->CreateTexture(config);
  const auto framebuffer = g_gfx->CreateFramebuffer(texture.get(), nullptr);
  const auto staging = g_gfx->CreateStagingTexture(StagingTextureType::Readback, config);
  const ClearColor magenta = {1, 0, 1, 0};

  g_gfx->BeginUtilityDrawing();
  g_gfx->SetAndClearFramebuffer(framebuffer.get());
  g_gfx->SetViewportAndScissor(config.GetRect());
  g_vertex_manager->UploadUtilityUniforms(&magenta, sizeof(magenta));
  g_gfx->SetPipeline(pipeline);
  g_gfx->DrawCoveringTriangle();
  g_gfx->EndUtilityDrawing();

  u32 texel = 0;
  staging->CopyFromTexture(texture.get());
  staging->ReadTexel(0, 0, &texel);
  // Red is the lowest byte: magenta with zero alpha is FF 00 FF 00 in memory and 0x00FF00FF as a
  // little-endian word.
  return texel == 0x00FF00FF;
}

class OpenGLDevice : public testing::Test
{
protected:
  // The Machine is a temporary that is gone when the statement ends. The device and globals such
  // as g_gfx are therefore there for the job only, and nothing made from them may outlive it.
  void Use(const std::function<void()>& job) { Machine({.video = "OGL"}).OnCPUThread(job); }

  DriverChecks m_checks;
};

TEST_F(OpenGLDevice, TheDriversErrorsReachTheLog)
{
  // GL_TRIANGLES is no capability that can be enabled, so the driver raises an error and reports
  // it through debug output.
  Use([] { glEnable(GL_TRIANGLES); });
  EXPECT_TRUE(m_checks.GetLog().Contains("source: API, type: Error - "));
  // The error was wanted, so it is taken out of the log again.
  m_checks.GetLog().Clear();
}

TEST_F(OpenGLDevice, PipelinesShareAProgramAndHandOutItsBinaryOnce)
{
  Use([this] {
    const Shaders shaders;
    auto first = shaders.MakePipeline();
    auto second = shaders.MakePipeline();
    EXPECT_EQ(GetProgramId(*first), GetProgramId(*second));
    // The binary belongs to the shared program, so the first pipeline to ask gets it and the
    // second gets nothing. A cache then stores it once.
    std::vector<u8> binary = first->GetCacheData();
    ASSERT_FALSE(binary.empty());
    EXPECT_TRUE(second->GetCacheData().empty());

    // The second pipeline must still draw after the first is gone, so the program may go only with
    // its last user.
    first.reset();
    EXPECT_TRUE(DrawsItsUniform(second.get()));
    // With the last user gone, the next pipeline cannot simply share the living program and has to
    // come from the binary.
    second.reset();

    auto restored = shaders.MakePipeline(binary);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(DrawsItsUniform(restored.get()));
    // What came out of a cache is not handed out to be stored again.
    EXPECT_TRUE(restored->GetCacheData().empty());
    restored.reset();

    // Two kinds of bad data end differently. Three bytes are too few and the program is linked
    // from the shaders instead, while a binary of full length with one flipped bit gives no
    // pipeline at all. The bit is flipped last because the steps above need the binary intact.
    EXPECT_TRUE(DrawsItsUniform(shaders.MakePipeline(std::span(binary).first(3)).get()));
    binary.back() ^= 1;
    EXPECT_FALSE(shaders.MakePipeline(binary));
  });
}

// This driver has no binding layouts, so the workers bind each program to assign its blocks.
TEST_F(OpenGLDevice, WorkersThatLinkTheSameShadersEndUpWithOneProgram)
{
  using Pipelines = std::vector<std::unique_ptr<AbstractPipeline>>;
  // Compile touches only its own item and the constant shaders, so several can run at once. The
  // shared vector is not locked and is therefore written only in Collect.
  struct Link final : VideoCommon::AsyncShaderCompiler::WorkItem
  {
    Link(const Shaders& from, Pipelines& into) : shaders(from), results(into) {}
    bool Compile() override { return (pipeline = shaders.MakePipeline()) != nullptr; }
    void Collect() override { results.push_back(std::move(pipeline)); }

    const Shaders& shaders;
    Pipelines& results;
    std::unique_ptr<AbstractPipeline> pipeline;
  };

  // The disguise must stand before Use starts the machine, because it acts when the context is
  // made.
  const DriverDisguise disguise({.version = 330});
  Use([] {
    constexpr size_t ITEMS = 16;
    const Shaders shaders;
    Pipelines pipelines;
    // Made after the shaders and the vector that its items refer to, and so destroyed before them.
    const auto compiler = g_gfx->CreateAsyncShaderCompiler();
    ASSERT_TRUE(compiler->StartWorkerThreads(4));
    for (size_t i = 0; i < ITEMS; ++i)
      compiler->QueueWorkItem(std::make_unique<Link>(shaders, pipelines), 0);
    compiler->WaitForAll([](size_t, size_t) {});
    compiler->CollectFinishedWork();
    compiler->StopWorkerThreads();

    ASSERT_EQ(pipelines.size(), ITEMS);
    for (const auto& pipeline : pipelines)
      EXPECT_EQ(GetProgramId(*pipeline), GetProgramId(*pipelines.front()));
    EXPECT_TRUE(DrawsItsUniform(pipelines.back().get()));
  });
}

TEST_F(OpenGLDevice, AShaderThatFailsIsDumpedAndReported)
{
  Use([this] {
    const AlertCapture alerts;
    // The first source fails to compile. The second compiles, as missing() is declared, and fails
    // only at the link because it has no body. That gives one alert of each kind, in this order.
    EXPECT_FALSE(Shaders("void main() { nonsense; }").pixel);
    EXPECT_FALSE(Shaders("void missing(); void main() { missing(); }").MakePipeline());
    m_checks.GetLog().Clear();

    const std::vector<std::string> texts = alerts.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_THAT(texts[0], HasSubstr("Failed to compile ps shader: "));
    EXPECT_THAT(texts[1], HasSubstr("Failed to link shaders: "));
    for (const auto& [text, code] : {std::pair{texts[0], "nonsense;"}, {texts[1], "missing();"}})
    {
      // The path stands between the first ": " and the end of that line, so the text is cut there
      // to find the dump.
      const size_t path = text.find(": ") + 2;
      std::string dump;
      EXPECT_TRUE(File::ReadFileToString(text.substr(path, text.find('\n') - path), dump));
      EXPECT_THAT(dump, testing::AllOf(testing::StartsWith("#version"), HasSubstr(code),
                                       testing::EndsWith("Video Backend: OpenGL")));
    }
  });
}

TEST_F(OpenGLDevice, APaletteBeginsOnAWholeEntryWhereverTheStreamStood)
{
  Use([] {
    const std::array<u8, 5> texels = {1, 2, 3, 4, 5};
    const std::array<u8, 4> palette = {6, 7, 8, 9};
    u32 offset = 0, palette_offset = 0;
    // Five single bytes leave the stream off a multiple of four, and the pair then adds five more
    // before its palette. If they ended at byte 10, the palette would have to start at byte 12.
    ASSERT_TRUE(g_vertex_manager->UploadTexelBuffer(texels, TexelBufferFormat::R8, &offset));
    ASSERT_TRUE(g_vertex_manager->UploadTexelBufferPair(texels, TexelBufferFormat::R8, &offset,
                                                        palette, TexelBufferFormat::RGBA8,
                                                        &palette_offset));
    std::array<u8, 4> entry = {};
    // The offset counts entries and not bytes, hence the multiplication: entry 3 is byte 12. The
    // read relies on the upload leaving its buffer bound to GL_TEXTURE_BUFFER.
    glGetBufferSubData(GL_TEXTURE_BUFFER, palette_offset * entry.size(), entry.size(), &entry);
    EXPECT_EQ(entry, palette);

    // An upload of 16 MiB must be refused with false.
    const std::vector<u8> too_large(16 << 20);
    EXPECT_FALSE(g_vertex_manager->UploadTexelBuffer(too_large, TexelBufferFormat::R8, &offset));
  });
}

// One driver's box is read through a copy, the other's through a mapping of its buffer.
TEST(OpenGLBoundingBox, ReadsBackWhatWasWrittenOnEveryDriver)
{
  for (const char* vendor : {"Some Vendor", "ATI Technologies Inc."})
  {
    const DriverDisguise disguise({.vendor = vendor});
    const DriverChecks checks;
    Machine({.video = "OGL", .settings = {"Graphics.Hacks.BBoxEnable=True"}}).OnCPUThread([vendor] {
      // Four different values, so that a mixed-up index would show.
      constexpr std::array<u16, NUM_BBOX_VALUES> VALUES = {3, 600, 40, 500};
      for (u32 i = 0; i < NUM_BBOX_VALUES; ++i)
        g_bounding_box->Set(i, VALUES[i]);
      g_bounding_box->Flush();
      for (u32 i = 0; i < NUM_BBOX_VALUES; ++i)
        EXPECT_EQ(g_bounding_box->Get(i), VALUES[i]) << vendor << " " << i;
    });
  }
}

// Stands between the back end and the driver's fences.
struct FenceWatch
{
  // Function pointers take only lambdas without captures, so these find their object through
  // s_instance and just one watch can exist at a time. It must be made inside a job, once the
  // entry points are loaded. The members save the real functions before this body replaces them.
  FenceWatch()
  {
    s_instance = this;
    glFenceSync = [](GLenum condition, GLbitfield flags) {
      const GLsync fence = s_instance->place(condition, flags);
      s_instance->frame_of_fence[fence] = s_instance->frame;
      return fence;
    };
    glClientWaitSync = [](GLsync fence, GLbitfield flags, GLuint64 timeout) {
      // The age is the number of frames since the fence was placed; 0 would mean waiting for work
      // of the present frame.
      s_instance->ages_awaited.insert(s_instance->frame - s_instance->frame_of_fence[fence]);
      return s_instance->wait(fence, flags, timeout);
    };
    glDeleteSync = [](GLsync fence) {
      // Forgotten before it is destroyed, as the driver may give out the same handle again.
      s_instance->frame_of_fence.erase(fence);
      s_instance->destroy(fence);
    };
    // Not passed on, only noted as a wait of age 0, which the test's lower limit on ages would
    // catch.
    glFinish = [] { s_instance->ages_awaited.insert(0); };
  }

  ~FenceWatch()
  {
    glFenceSync = place;
    glClientWaitSync = wait;
    glDeleteSync = destroy;
    glFinish = finish;
  }

  static inline FenceWatch* s_instance;
  const PFNGLFENCESYNCPROC place = glFenceSync;
  const PFNGLCLIENTWAITSYNCPROC wait = glClientWaitSync;
  const PFNGLDELETESYNCPROC destroy = glDeleteSync;
  const PFNGLFINISHPROC finish = glFinish;

  u32 frame = 0;
  std::map<GLsync, u32> frame_of_fence;
  std::multiset<u32> ages_awaited;
};

TEST_F(OpenGLDevice, FramesThatWrapEveryRingAwaitOnlyOldFencesAndLeaveNoneBehind)
{
  Use([] {
    // The rings are those for texels, vertices, indices and uniforms. With 16 slots each, no more
    // than 4 * 16 = 64 fences may be alive.
    constexpr u32 RINGS = 4, SLOTS = 16;
    const std::vector<u8> bytes(64 << 10);
    const std::vector<u16> indices(6000);

    FenceWatch fences;
    // The watch's own frame is the loop counter, so the replaced functions see which frame it is.
    for (; fences.frame < 2000; ++fences.frame)
    {
      u32 offset;
      ASSERT_TRUE(g_vertex_manager->UploadTexelBuffer(bytes, TexelBufferFormat::R16, &offset));
      g_vertex_manager->UploadUtilityVertices(bytes.data(), 12, 5000, indices);
      g_vertex_manager->UploadUtilityUniforms(bytes.data(), u32(bytes.size()));
      g_gfx->Flush();
    }

    // Without enough waits the check on their age would mean little. The set is sorted, so its
    // first element is the youngest fence that was waited for.
    ASSERT_GE(fences.ages_awaited.size(), RINGS * SLOTS);
    EXPECT_GT(*fences.ages_awaited.begin(), 100u);
    EXPECT_LE(fences.frame_of_fence.size(), RINGS * SLOTS);
  });
}

TEST(OpenGLShader, IncludesAreResolvedEachInItsOwnRootAndNotForEver)
{
  const ScratchFolder folder;
  folder.Write("local/outer.h", "#include \"inner.h\"\nouter");
  folder.Write("local/inner.h", "inner\n");
  folder.Write("local/both.h", "local\n");
  folder.Write("system/both.h", "system\n");
  folder.Write("local/self.h", "#include \"self.h\"\n");

  // Quotes look in the local folder and angle brackets in the system one, so <both.h> gives
  // "system" although a local file has that name. A file that includes itself keeps the inner
  // directive as text, and so do a missing file and a malformed line. The result ends in a newline
  // even where the source does not.
  const std::pair<const char*, const char*> cases[] = {
      {"a\n\n#include \"outer.h\"\n#include  <both.h>\nb", "a\n\ninner\nouter\nsystem\nb\n"},
      {"#include \"self.h\"", "#include \"self.h\"\n"},
      {"#include <none.h>\n#include \"both.h\n#include",
       "#include <none.h>\n#include \"both.h\n#include\n"},
  };
  for (const auto& [source, expected] : cases)
  {
    // A new includer for each case, so none sees what another has included.
    VideoCommon::ShaderIncluder includer(folder.Path("local"), folder.Path("system"));
    EXPECT_EQ(OGL::ResolveShaderIncludes(&includer, source), expected);
  }
}
}  // namespace
