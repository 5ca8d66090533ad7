// The layer under both Direct3D back ends: the system's libraries, the formats, and the road of a
// shader to bytecode, with the system's compiler and with one that stands in for it.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Support/AlertCapture.h"
#include "Support/D3DShaders.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/D3DCommon/D3DCommon.h"
#include "VideoBackends/D3DCommon/Shader.h"
#include "VideoBackends/D3DCommon/ShaderBytecode.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/Shaders/Utility/FramebufferShaderGen.h"
#include "VideoCommon/VideoBackendBase.h"
#include "VideoCommon/VideoConfig.h"

namespace
{
using namespace D3DCommon;

// Each test begins with default settings and a Direct3D back end of no capabilities, and ends with
// the libraries unloaded. That last step also drops a function pointer that a test has put in
// place of d3d_compile, so a fake compiler cannot reach the test after it.
class D3DCommonLayer : public testing::Test
{
protected:
  D3DCommonLayer()
  {
    g_active_video_config = {};
    g_backend_info = {};
    g_backend_info.api_type = APIType::D3D;
  }
  // This also runs after tests that loaded nothing or have already unloaded, so UnloadLibraries
  // has to bear being called with nothing loaded.
  ~D3DCommonLayer() override { UnloadLibraries(); }

  Support::ScratchUserFolder m_user;
};

TEST_F(D3DCommonLayer, FormatsMapBothWays)
{
  // A depth texture is stored in a typeless format because two typed views are laid over the same
  // memory: one that a shader samples as colour data and one that the depth test writes through. A
  // row holds all three, which must belong to one family of bit layouts.
  const struct
  {
    AbstractTextureFormat format;
    DXGI_FORMAT storage, srv, dsv;
  } depth_formats[] = {
      {AbstractTextureFormat::D16, DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM,
       DXGI_FORMAT_D16_UNORM},
      {AbstractTextureFormat::D24_S8, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
       DXGI_FORMAT_D24_UNORM_S8_UINT},
      {AbstractTextureFormat::D32F, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT,
       DXGI_FORMAT_D32_FLOAT},
      // Its view format could not back a depth buffer.
      {AbstractTextureFormat::D32F_S8, DXGI_FORMAT_R32G8X24_TYPELESS,
       DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
  };
  for (const auto& depth : depth_formats)
  {
    // The second argument asks for the typeless storage format. The round trip further down passes
    // false and gets the typed one.
    EXPECT_EQ(GetDXGIFormatForAbstractFormat(depth.format, true), depth.storage);
    EXPECT_EQ(GetSRVFormatForAbstractFormat(depth.format), depth.srv);
    EXPECT_EQ(GetDSVFormatForAbstractFormat(depth.format), depth.dsv);
  }

  // The loop relies on Undefined standing after the real formats. A format added before it is then
  // covered without a change here, and must map to a DXGI format that no other colour format
  // shares, or the way back would give the wrong one.
  for (u32 i = 0; i < u32(AbstractTextureFormat::Undefined); ++i)
  {
    const auto format = AbstractTextureFormat(i);
    if (AbstractTexture::IsDepthFormat(format))
      continue;
    EXPECT_EQ(GetAbstractFormatForDXGIFormat(GetDXGIFormatForAbstractFormat(format, false)),
              format);
  }
  // With true the view is the integer one, so RGBA8 gives UINT where a normalized view would be
  // UNORM.
  EXPECT_EQ(GetRTVFormatForAbstractFormat(AbstractTextureFormat::RGBA8, true),
            DXGI_FORMAT_R8G8B8A8_UINT);
  // A DXGI format without a counterpart gives Undefined, not the nearest relative.
  EXPECT_EQ(GetAbstractFormatForDXGIFormat(DXGI_FORMAT_B8G8R8X8_UNORM),
            AbstractTextureFormat::Undefined);
}

TEST_F(D3DCommonLayer, FormatsWithoutAMappingAlertAndFallBack)
{
  Support::AlertCapture alerts;
  // Storage falls back to a usable format, while the two view lookups below answer UNKNOWN. Each
  // of the three calls must raise its own alert exactly once.
  EXPECT_EQ(GetDXGIFormatForAbstractFormat(AbstractTextureFormat::Undefined, false),
            DXGI_FORMAT_R8G8B8A8_UNORM);
  // A block-compressed format cannot be rendered to, and a colour format cannot back a depth view.
  EXPECT_EQ(GetRTVFormatForAbstractFormat(AbstractTextureFormat::DXT1, false), DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(GetDSVFormatForAbstractFormat(AbstractTextureFormat::RGBA8), DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(alerts.Count("Unhandled texture format."), 1u);
  EXPECT_EQ(alerts.Count("Unhandled RTV format"), 1u);
  EXPECT_EQ(alerts.Count("Unhandled DSV format"), 1u);
}

TEST_F(D3DCommonLayer, TheSystemsLibrariesLoadOnceAndListTheAdapters)
{
  ASSERT_TRUE(LoadLibraries());
  // Loading again must succeed too, and the single UnloadLibraries below must still clear the
  // pointers after two loads.
  ASSERT_TRUE(LoadLibraries());
  EXPECT_NE(d3d_compile, nullptr);
  EXPECT_NE(CreateDXGIFactory(false), nullptr);
  EXPECT_FALSE(GetAdapterNames().empty());

  UnloadLibraries();
  EXPECT_EQ(d3d_compile, nullptr);
  EXPECT_EQ(create_dxgi_factory, nullptr);
  // Without the factory function the list is empty; asking for it is no error.
  EXPECT_TRUE(GetAdapterNames().empty());
}

TEST_F(D3DCommonLayer, TheSystemsCompilerTakesTheTranslatedShaders)
{
  ASSERT_TRUE(LoadLibraries());
  // The same generated sources must pass at a level 10 and a level 11 target, since the level
  // decides which shader model the compiler is asked for.
  for (const FeatureLevel level : {FeatureLevel::Level10_0, FeatureLevel::Level11_0})
  {
    const auto vertex = Shader::CompileShader(
        level, ShaderStage::Vertex, FramebufferShaderGen::GenerateTextureCopyVertexShader());
    const auto pixel = Shader::CompileShader(
        level, ShaderStage::Pixel, FramebufferShaderGen::GenerateTextureCopyPixelShader());
    // This has to be an ASSERT, because the lines after it dereference both results.
    ASSERT_TRUE(vertex && pixel);
    EXPECT_FALSE(vertex->empty());
    EXPECT_FALSE(pixel->empty());
  }

  // The length of 4 leaves out the literal's closing zero. These bytes are no real shader: a
  // Shader keeps and returns what it is given without having it checked here.
  const Shader shader(ShaderStage::Pixel, Shader::CreateByteCode("DXBC", 4));
  const std::vector<u8> binary = shader.GetBinary();
  EXPECT_EQ(std::string(binary.begin(), binary.end()), "DXBC");
}

TEST_F(D3DCommonLayer, TheSystemsCompilerTakesEveryKindOfGeneratedShader)
{
  ASSERT_TRUE(LoadLibraries());
  // The three questions are put to the loaded compiler and answer false without it, so
  // LoadLibraries comes first. The answers are set before any shader is generated.
  Support::UseD3DCapabilities(
      {CompilerTakesClipDistances(), CompilerTakesGeometryShaders(), CompilerTakesSampleShading()});
  std::vector<Support::GeneratedShader> shaders = Support::GuestShaders(8);
  // Wine's compiler cannot yet load from a read-write byte-address buffer, which the bounding box
  // is; glslang's HLSL front end judges that shader on Linux.
  for (std::vector<Support::GeneratedShader> group :
       {Support::UberShaders(false), Support::UtilityShaders(),
        Support::TextureConversionShaders()})
  {
    shaders.insert(shaders.end(), group.begin(), group.end());
  }

  // The capture keeps what the compiler complains of, and the last text is printed beside the name
  // of a shader that fails. The check for an empty list is needed because back() on an empty
  // vector is undefined.
  Support::AlertCapture alerts;
  for (const Support::GeneratedShader& shader : shaders)
  {
    EXPECT_TRUE(Shader::CompileShader(FeatureLevel::Level11_0, shader.stage, shader.glsl))
        << shader.name << ":\n"
        << (alerts.Texts().empty() ? "" : alerts.Texts().back());
  }
}

TEST_F(D3DCommonLayer, WithoutTheLibrariesThereIsNoFactory)
{
  Support::AlertCapture alerts;
  // No test step has loaded the libraries, so the function pointers are null. The factory call
  // must notice that and alert, and the three compiler questions must answer false instead of
  // calling through null.
  EXPECT_EQ(CreateDXGIFactory(false), nullptr);
  EXPECT_TRUE(alerts.Contains("dxgi.dll is not loaded"));
  EXPECT_FALSE(CompilerTakesClipDistances());
  EXPECT_FALSE(CompilerTakesGeometryShaders());
  EXPECT_FALSE(CompilerTakesSampleShading());
}

// Stands in for the system's compiler, answering with the error text it is given.
struct FakeCompiler
{
  // The signature has to match the type of d3d_compile exactly, as the function is assigned to
  // that pointer. It reads macros[0] unchecked, so the caller must pass at least one macro.
  static HRESULT WINAPI Compile(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO* macros,
                                ID3DInclude*, const char* entry, const char* target, UINT flags,
                                UINT, ID3DBlob** code, ID3DBlob** errors)
  {
    // The strings are copied into the record, because the caller's pointers need not outlive the
    // call.
    s_calls.push_back({target, entry, flags, macros[0].Name});
    *code = nullptr;
    *errors = nullptr;
    // Failure comes with neither code nor an error blob, so the caller must write its dump and its
    // alert without dereferencing either.
    return E_FAIL;
  }

  struct Call
  {
    std::string target, entry;
    UINT flags;
    std::string first_macro;
  };
  // Static, since a plain function pointer carries no object. Nothing clears it, so calls add up
  // over the whole run of the process.
  static inline std::vector<Call> s_calls;
};

// The result of the read is not looked at: a dump that is not there shows up when the search for
// its expected text fails.
std::string ReadDump(std::string_view target, s32 counter)
{
  std::string text;
  File::ReadFileToString(MakeBadShaderDumpFilename(target, counter), text);
  return text;
}

TEST_F(D3DCommonLayer, AFailedCompileIsDumpedAndReportedWhateverTheCompilerLeftOut)
{
  ASSERT_TRUE(LoadLibraries());
  // The pointer is replaced after LoadLibraries, which sets it and would otherwise overwrite the
  // fake one.
  d3d_compile = FakeCompiler::Compile;
  Support::AlertCapture alerts;

  // The first compile runs with the validation layer and the second without it. The two flag
  // values expected below differ for that reason alone.
  g_active_video_config.EnableValidationLayer = true;
  EXPECT_FALSE(Shader::CompileShader(FeatureLevel::Level10_1, ShaderStage::Compute,
                                     "layout(local_size_x = 1) in; void main() {}"));
  g_active_video_config.EnableValidationLayer = false;
  EXPECT_FALSE(Shader::CompileShader(FeatureLevel::Level11_0, ShaderStage::Geometry,
                                     "[maxvertexcount(1)] void main() {}"));

  // The calls are recorded in order, so index 0 is the compute shader and index 1 the geometry
  // shader. The ASSERT guards the indexing.
  ASSERT_EQ(FakeCompiler::s_calls.size(), 2u);
  EXPECT_EQ(FakeCompiler::s_calls[0].target, "");
  EXPECT_EQ(FakeCompiler::s_calls[0].flags, 5u);
  EXPECT_EQ(FakeCompiler::s_calls[1].target, "gs_5_0");
  EXPECT_EQ(FakeCompiler::s_calls[1].flags, 0x8002u);
  EXPECT_EQ(FakeCompiler::s_calls[1].entry, "main");
  EXPECT_EQ(FakeCompiler::s_calls[1].first_macro, "API_D3D");

  EXPECT_EQ(alerts.Count("Failed to compile"), 2u);
  const std::string compute = ReadDump("", 0);
  // The counter runs over all failures and not per target: the geometry shader is the first of its
  // kind to fail, yet its dump has number 1.
  const std::string geometry = ReadDump("gs_5_0", 1);
  // The compute shader is GLSL and had to be translated, so its dump keeps the original source and
  // the SPIR-V beside the result. The geometry shader is HLSL already and goes to the compiler
  // untranslated, so its dump has no section for an original.
  EXPECT_NE(compute.find("Original Source"), std::string::npos);
  EXPECT_NE(compute.find("SPIRV:"), std::string::npos);
  EXPECT_NE(geometry.find("[maxvertexcount(1)]"), std::string::npos);
  EXPECT_EQ(geometry.find("Original Source"), std::string::npos);
}

// A container begins with a tag of 4 bytes and a checksum of 16. What the checksum covers
// therefore starts at 4 + 16 = 20.
constexpr size_t CHECKSUM_OFFSET = 4, CHECKSUMMED_FROM = 20;

// Compares the stored checksum with one computed afresh. The container must hold at least 20
// bytes, or the subspan would reach past its end.
bool HasItsChecksum(std::span<const u8> container)
{
  return std::ranges::equal(ContainerChecksum(container), container.subspan(CHECKSUM_OFFSET, 16));
}

// The compiler's containers are of every length, so that both ways in which the last block is
// filled are taken. Its vertex shaders copy parts of registers, which the spelling out finds.
TEST_F(D3DCommonLayer, TheChecksumIsTheCompilersAndStaysRightWhenMovesAreSpelledOut)
{
  ASSERT_TRUE(LoadLibraries());
  Support::UseD3DCapabilities(
      {CompilerTakesClipDistances(), CompilerTakesGeometryShaders(), CompilerTakesSampleShading()});
  std::vector<Support::GeneratedShader> shaders = Support::GuestShaders(2);
  for (const Support::GeneratedShader& shader : Support::UtilityShaders())
    shaders.push_back(shader);

  // Past 56 bytes in the last block, the size in bits moves to a block of its own.
  constexpr size_t BLOCK = 64, ROOM_FOR_THE_SIZE = 56;
  u32 spelled_out = 0, endings_in_two_blocks = 0;
  for (const Support::GeneratedShader& shader : shaders)
  {
    std::optional<Shader::BinaryData> bytecode =
        Shader::CompileShader(FeatureLevel::Level11_0, shader.stage, shader.glsl);
    ASSERT_TRUE(bytecode) << shader.name;
    EXPECT_TRUE(HasItsChecksum(*bytecode)) << shader.name;
    // Adds one for a container whose last block has no room left for the size. At 272 bytes, 252
    // are checksummed, and 252 % 64 = 60 is at least 56, so it counts; at 222 bytes the remainder
    // is 202 % 64 = 10 and it does not.
    endings_in_two_blocks += (bytecode->size() - CHECKSUMMED_FROM) % BLOCK >= ROOM_FOR_THE_SIZE;
    // This edits the bytecode in place and returns how many moves it changed. The check before it
    // tests the checksum against the compiler's own, the check after it that the edit renewed the
    // checksum.
    spelled_out += SpellOutPartialMoves(*bytecode);
    EXPECT_TRUE(HasItsChecksum(*bytecode)) << shader.name;
  }
  // These three keep the test from passing on nothing: some move was changed, some container
  // needed the extra block and some container did not.
  EXPECT_GT(spelled_out, 0u);
  EXPECT_GT(endings_in_two_blocks, 0u);
  EXPECT_LT(endings_in_two_blocks, shaders.size());
}

using namespace Support::Bytecode;

// The tokens of one instruction before and after. Both have the same length, because only the
// swizzle in the source operand's token changes.
struct MoveCase
{
  const char* name;
  std::vector<u32> before, after;
};

// A negated source: the operand's token says that a token of modifiers follows.
constexpr u32 EXTENDED = 1u << 31, NEGATED = 0x41;
// x0[r0.x + 1].yw: an indexable register, its second index an immediate added to a register's x.
constexpr u32 ONE_INDEX = 1 << 20, INDEXED_BY_REGISTER = 2 << 20 | 3 << 25;
// The helper's token says one index. Those bits are cleared first, as setting 2 over 1 would leave
// 3 in the field.
constexpr u32 INDEXED_YW =
    (Written(Operand::IndexableTemp, Y | W) & ~ONE_INDEX) | INDEXED_BY_REGISTER;
constexpr u32 SELECTED_X = 2 | 2 << 2 | u32(Operand::Temp) << 12 | ONE_INDEX;
// A block of custom data, such as the immediate constant buffer, gives its length after the opcode.
constexpr u32 IMMEDIATE_CONSTANTS = 3 << 11;
// The length of 4 counts the whole block, its opcode and the length itself included. A walk that
// did not step over it would take the two data words for instructions.
const std::vector<u32> CUSTOM_BLOCK = {u32(Opcode::CustomData) | IMMEDIATE_CONSTANTS, 4,
                                       0x3F80'0000, 0x4000'0000};

// A component that is not written takes the first one that is: writing yzw turns xyzw into yyzw,
// writing xw turns it into xxxw. The tests for broken and trailing data build on the first entry,
// so it must remain a plain partial move.
const MoveCase MOVE_CASES[] = {
    {"mov r1.yzw, r8.xyzw",
     {Instruction(Opcode::Mov, 5), Written(Operand::Temp, Y | Z | W), 1,
      Read(Operand::Temp, "xyzw"), 8},
     {Instruction(Opcode::Mov, 5), Written(Operand::Temp, Y | Z | W), 1,
      Read(Operand::Temp, "yyzw"), 8}},
    {"mov r1.x, v0.xyzw",
     {Instruction(Opcode::Mov, 5), Written(Operand::Temp, X), 1, Read(Operand::Input, "xyzw"), 0},
     {Instruction(Opcode::Mov, 5), Written(Operand::Temp, X), 1, Read(Operand::Input, "xxxx"), 0}},
    {"mov r2.xw, -r3.xyzw",
     {Instruction(Opcode::Mov, 6), Written(Operand::Temp, X | W), 2,
      Read(Operand::Temp, "xyzw") | EXTENDED, NEGATED, 3},
     {Instruction(Opcode::Mov, 6), Written(Operand::Temp, X | W), 2,
      Read(Operand::Temp, "xxxw") | EXTENDED, NEGATED, 3}},
    {"mov x0[r0.x + 1].yw, r1.xyzw",
     {Instruction(Opcode::Mov, 8), INDEXED_YW, 0, 1, SELECTED_X, 0, Read(Operand::Temp, "xyzw"), 1},
     {Instruction(Opcode::Mov, 8), INDEXED_YW, 0, 1, SELECTED_X, 0, Read(Operand::Temp, "yyyw"),
      1}},
};

// Each of them beside instructions that stay as they are: a whole register, a source already
// swizzled otherwise, an immediate and another operation.
const std::vector<std::vector<u32>> UNCHANGED = {
    {Instruction(Opcode::Mov, 5), Written(Operand::Temp, X | Y | Z | W), 1,
     Read(Operand::Temp, "xyzw"), 8},
    {Instruction(Opcode::Mov, 5), Written(Operand::Temp, Y | Z | W), 1, Read(Operand::Temp, "wyzw"),
     8},
    {Instruction(Opcode::Mov, 8), Written(Operand::Temp, Y | Z), 1,
     2 | u32(Operand::Immediate32) << 12, 1, 2, 3, 4},
    {Instruction(Opcode::Add, 7), Written(Operand::Temp, Y | Z | W), 1, Read(Operand::Temp, "xyzw"),
     8, Read(Operand::Temp, "xyzw"), 9},
};

// The instructions that stay, a block of custom data and then `last`, as one program.
std::vector<u8> ProgramEndingIn(const std::vector<u32>& last)
{
  // The move under test comes last for two reasons. The walk reaches it only if it has stepped
  // rightly over the other instructions and the custom block, and its offset can be reckoned from
  // the container's end.
  std::vector<u32> tokens;
  for (const std::vector<u32>& instruction : UNCHANGED)
    tokens.insert(tokens.end(), instruction.begin(), instruction.end());
  tokens.insert(tokens.end(), CUSTOM_BLOCK.begin(), CUSTOM_BLOCK.end());
  tokens.insert(tokens.end(), last.begin(), last.end());
  return Support::Bytecode::Container(tokens);
}

TEST(ShaderBytecode, AMovOfSomeComponentsFromASourceInOrderIsSpelledOut)
{
  for (const MoveCase& move : MOVE_CASES)
  {
    std::vector<u8> container = ProgramEndingIn(move.before);
    // Exactly one: the instructions in front must not be counted. Comparing whole containers
    // afterwards covers the checksum too.
    EXPECT_EQ(SpellOutPartialMoves(container), 1u) << move.name;
    EXPECT_EQ(container, ProgramEndingIn(move.after)) << move.name;
  }
}

// Damage that the runtime would see by the checksum, and damage under a checksum made anew, which
// the walk must see by itself.
TEST(ShaderBytecode, AContainerThatIsNotWellFormedIsLeftAsItIs)
{
  const std::vector<u8> whole = ProgramEndingIn(MOVE_CASES[0].before);
  std::vector<u8> well_formed = whole;
  // Shows that the undamaged container is accepted and has a move to change. Otherwise a result of
  // 0 for the damaged ones would prove nothing.
  ASSERT_EQ(SpellOutPartialMoves(well_formed), 1u);
  // Gives a damaged copy a checksum that fits it. Bytes too few to hold a checksum are returned as
  // they are.
  const auto signed_anew = [](std::vector<u8> bytes) {
    if (bytes.size() >= CHECKSUMMED_FROM)
      std::ranges::copy(ContainerChecksum(bytes), bytes.begin() + CHECKSUM_OFFSET);
    return bytes;
  };
  // Each call starts from the whole container, so a case has just one word of damage. The offset
  // is in bytes and must leave room for four.
  const auto with_word = [&](size_t offset, u32 word) {
    std::vector<u8> bytes = whole;
    std::memcpy(bytes.data() + offset, &word, sizeof(word));
    return signed_anew(bytes);
  };
  // Byte offsets that hold for a container of one chunk, whose header at 36 follows directly on
  // its single table entry at 32.
  constexpr size_t TOTAL_SIZE = 24, CHUNK_OFFSET = 32, CHUNK_TAG = 36, CHUNK_SIZE = 40;
  constexpr size_t PROGRAM_LENGTH = 48, FIRST_INSTRUCTION = 52;
  constexpr u32 INPUT_SIGNATURE = 0x4E47'5349;
  // The length is in tokens and counts the version token before it and itself. Here 34 tokens of
  // instructions from byte 52 make 188 bytes, and (188 - 48 + 4) / 4 = 36.
  const u32 program_length = u32((whole.size() - PROGRAM_LENGTH + 4) / 4);
  const size_t last_instruction = whole.size() - 4 * MOVE_CASES[0].before.size();
  std::vector<u8> unsigned_damage = whole;
  // Flips the lowest bit of the destination's register number, so r1 becomes r0. The program stays
  // well formed and only the checksum can tell.
  unsigned_damage[last_instruction + 8] ^= 1;
  // After the first case the checksums fit, so the structure itself must give the damage away. An
  // instruction of no tokens would hold a careless walk in place for ever, and the last move
  // claims 6 tokens where 5 are left.
  const struct
  {
    const char* name;
    std::vector<u8> bytes;
  } cases[] = {
      {"a checksum other than its own", unsigned_damage},
      {"cut short", signed_anew({whole.begin(), whole.end() - 4})},
      {"a size other than its own", with_word(TOTAL_SIZE, u32(whole.size() + 4))},
      {"a chunk beyond the end", with_word(CHUNK_OFFSET, u32(whole.size()))},
      {"a chunk running past the end", with_word(CHUNK_SIZE, u32(whole.size()))},
      {"a program longer than its chunk", with_word(PROGRAM_LENGTH, program_length + 1)},
      {"an instruction of no tokens", with_word(FIRST_INSTRUCTION, Instruction(Opcode::Mov, 0))},
      {"an instruction running past the end",
       with_word(last_instruction, Instruction(Opcode::Mov, 6))},
      {"no program", with_word(CHUNK_TAG, INPUT_SIGNATURE)},
  };
  for (const auto& broken : cases)
  {
    std::vector<u8> bytes = broken.bytes;
    EXPECT_EQ(SpellOutPartialMoves(bytes), 0u) << broken.name;
    EXPECT_EQ(bytes, broken.bytes) << broken.name;
  }
}

// A sound container with nothing to spell out stays byte for byte, and so do the tokens that follow
// the program's own length in its chunk.
TEST(ShaderBytecode, OnlyThePartialMovesOfTheProgramAreSpelledOut)
{
  const std::vector<u8> nothing = Support::Bytecode::Container(UNCHANGED[0]);
  std::vector<u8> bytes = nothing;
  EXPECT_EQ(SpellOutPartialMoves(bytes), 0u);
  EXPECT_EQ(bytes, nothing);

  std::vector<u8> trailing = ProgramEndingIn(MOVE_CASES[0].before);
  constexpr size_t PROGRAM_LENGTH = 48;
  // Takes the five tokens of the move off the program's length, 36 to 31, while the chunk keeps
  // its size. The move is then still in the chunk but no longer part of the program.
  const u32 without_the_move =
      u32((trailing.size() - PROGRAM_LENGTH + 4) / 4 - MOVE_CASES[0].before.size());
  std::memcpy(trailing.data() + PROGRAM_LENGTH, &without_the_move, sizeof(without_the_move));
  // Signed again, so that the 0 below comes from the program's length and not from a wrong
  // checksum.
  std::ranges::copy(ContainerChecksum(trailing), trailing.begin() + CHECKSUM_OFFSET);
  bytes = trailing;
  EXPECT_EQ(SpellOutPartialMoves(bytes), 0u);
  EXPECT_EQ(bytes, trailing);
}
}  // namespace
