// Graphics mods act on a small scene: they skip a draw or a copy, move and stretch what a
// projection shows, in the order of their weights, and draw a copy through a material.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Canvas.h"
#include "Common/Config/Config.h"
#include "Common/ScopeGuard.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/HW/Memmap.h"
#include "HardwareBackend.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/Resources/CustomResourceManager.h"
#include "VideoCommon/Textures/TextureInfo.h"
#include "VideoCommon/VideoConfig.h"
#include "VideoCommon/VideoEvents.h"

namespace
{
using namespace Support;

constexpr u32 SIZE = Canvas::SIZE;
constexpr u32 RGBA8 = 6;
constexpr u32 COLOR = 0x3060C0, OTHER_COLOR = 0xD0A020;
// Edges may go to either side.
constexpr Tolerance EDGES = {.levels = 2, .stray_pixels = 2 * SIZE};

// A texture of one colour, in the tiles of RGBA8: alpha and red, then green and blue.
std::vector<u8> SolidTexture(u32 rgb)
{
  std::vector<u8> texels;
  for (u32 tile = 0; tile < SIZE * SIZE / 16; ++tile)
  {
    for (u32 i = 0; i < 16; ++i)
      texels.insert(texels.end(), {0xFF, u8(rgb >> 16)});
    for (u32 i = 0; i < 16; ++i)
      texels.insert(texels.end(), {u8(rgb >> 8), u8(rgb)});
  }
  return texels;
}

// Black, with a rectangle of the colour from left to right and top to bottom.
Picture Rectangle(u32 left, u32 top, u32 right, u32 bottom, u32 rgb = COLOR)
{
  Picture picture = {SIZE, SIZE, std::vector<u32>(SIZE * SIZE)};
  for (u32 y = top; y < bottom; ++y)
  {
    for (u32 x = left; x < right; ++x)
      picture.pixels[y * SIZE + x] = rgb;
  }
  return picture;
}

struct Mod
{
  std::string title;
  // A group "g" of these targets, and a feature that acts on it.
  std::string targets;
  std::string action;
  std::string action_data = "{}";
  int weight = 0;
  // The members of its "assets" array.
  std::string assets = "";
};

class ModdedCanvas
{
public:
  // The user folder is the machine's.
  ModdedCanvas(Canvas& canvas, const ScratchFolder& user, std::string backend)
      : m_canvas(canvas), m_user(user), m_backend(std::move(backend))
  {
  }
  ~ModdedCanvas() { Switch(false); }

  // The mods of the running game, enabled, with the group file that lists them, as the settings
  // are checked at the end of a frame.
  void Use(const std::vector<Mod>& mods)
  {
    const std::string game = ConfigManager::GetInstance().GetGameID();
    std::string entries;
    for (const Mod& mod : mods)
    {
      const std::string path = fmt::format("{}/{}/metadata.json", game, mod.title);
      m_user.Write("Load/GraphicMods/" + path,
                   fmt::format(R"({{"meta": {{"title": "{}"}},
                                   "groups": [{{"name": "g", "targets": [{}]}}],
                                   "features": [{{"group": "g", "action": "{}",
                                                  "action_data": {}}}],
                                   "assets": [{}]}})",
                               mod.title, mod.targets, mod.action, mod.action_data, mod.assets));
      entries += fmt::format(R"({}{{"source": "user", "path": "{}", "enabled": true,
                                   "weight": {}}})",
                             entries.empty() ? "" : ",", path, mod.weight);
    }
    m_user.Write(fmt::format("Config/GraphicMods/{}.json", game),
                 fmt::format(R"({{"mods": [{}]}})", entries));
    Switch(false);
    Switch(true);
  }

  Picture Draw(const std::string& name)
  {
    m_canvas.Clear(0, 0);
    m_canvas.DrawSquare();
    return Peek(name);
  }

  Picture Peek(const std::string& name) const
  {
    Picture picture = m_canvas.Peek();
    picture.Keep(fmt::format("{}-{}", m_backend, name));
    return picture;
  }

  static std::string TextureName()
  {
    return TextureInfo::FromStage(0).CalculateTextureName().GetFullName();
  }

private:
  static void Switch(bool on)
  {
    SetVolatileSetting(Config::Graphics::EnableMods, on);
    g_video_config.Refresh();
    Core::System& system = Core::System::GetInstance();
    system.GetVideoEvents().after_frame.Trigger(system);
  }

  Canvas& m_canvas;
  const ScratchFolder& m_user;
  std::string m_backend;
};

std::string DrawTarget(const std::string& texture)
{
  return fmt::format(R"({{"type": "draw_started", "texture_filename": "{}"}})", texture);
}
}  // namespace

TEST_P(HardwareBackend, ModsSkipADraw)
{
  const ScratchUserFolder user;
  Canvas::Use(GetParam(), Exact(), [&](Canvas& canvas) {
    ModdedCanvas mods(canvas, user, GetParam());
    canvas.SetTexture(0, RGBA8, SolidTexture(OTHER_COLOR));
    const std::string other = ModdedCanvas::TextureName();
    canvas.SetTexture(0, RGBA8, SolidTexture(COLOR));
    mods.Use({{"skip", DrawTarget(other), "skip"}});

    const auto draw_both = [&](const std::string& name) {
      canvas.Clear(0, 0);
      canvas.SetTexture(0, RGBA8, SolidTexture(COLOR));
      canvas.DrawSquare(0, 0, SIZE / 2, SIZE);
      canvas.SetTexture(0, RGBA8, SolidTexture(OTHER_COLOR));
      canvas.DrawSquare(SIZE / 2, 0, SIZE, SIZE);
      return mods.Peek(name);
    };
    EXPECT_TRUE(PicturesMatch("skipped draw", draw_both("mods-skip-on"),
                              Rectangle(0, 0, SIZE / 2, SIZE), EDGES));

    mods.Use({});
    Picture both = Rectangle(0, 0, SIZE / 2, SIZE);
    for (u32 y = 0; y < SIZE; ++y)
    {
      for (u32 x = SIZE / 2; x < SIZE; ++x)
        both.pixels[y * SIZE + x] = OTHER_COLOR;
    }
    EXPECT_TRUE(PicturesMatch("no mods", draw_both("mods-skip-off"), both, EDGES));
  });
}

TEST_P(HardwareBackend, ModsMoveAndScaleProjectionsInOrderOfWeight)
{
  const ScratchUserFolder user;
  Canvas::Use(GetParam(), Exact(), [&](Canvas& canvas) {
    ModdedCanvas mods(canvas, user, GetParam());
    canvas.SetTexture(0, RGBA8, SolidTexture(COLOR));
    const std::string texture = ModdedCanvas::TextureName();
    const std::string orthographic = R"({"type": "projection", "value": "2d"})";
    const std::string orthographic_of_texture = fmt::format(
        R"({{"type": "projection", "value": "2d", "texture_filename": "{}"}})", texture);
    const Mod move = {"move", orthographic_of_texture, "move", R"({"X": 0.5})", 1};
    const Mod scale = {"scale", orthographic, "scale", R"({"X": 0.5, "Y": 1})", 2};

    EXPECT_TRUE(PicturesMatch("unmoved", mods.Draw("mods-projection-off"),
                              Rectangle(0, 0, SIZE, SIZE), EDGES));

    mods.Use({move});
    EXPECT_TRUE(PicturesMatch("moved a quarter to the right", mods.Draw("mods-move"),
                              Rectangle(SIZE / 4, 0, SIZE, SIZE), EDGES));

    mods.Use({{"scale", orthographic, "scale", R"({"X": 0.5, "Y": 0.5})"}});
    EXPECT_TRUE(PicturesMatch("halved about the middle", mods.Draw("mods-scale"),
                              Rectangle(SIZE / 4, SIZE / 4, SIZE * 3 / 4, SIZE * 3 / 4), EDGES));

    // Moved first, the offset stays whole; scaled first, it is halved too. Actions for projections
    // of any texture come before those of a texture's, so both are of any.
    const Mod plain_move = {"move", orthographic, "move", R"({"X": 0.5})", 1};
    mods.Use({plain_move, scale});
    EXPECT_TRUE(PicturesMatch("moved, then scaled", mods.Draw("mods-move-then-scale"),
                              Rectangle(SIZE / 2, 0, SIZE, SIZE), EDGES));
    mods.Use({{"move", orthographic, "move", R"({"X": 0.5})", 3}, scale});
    EXPECT_TRUE(PicturesMatch("scaled, then moved", mods.Draw("mods-scale-then-move"),
                              Rectangle(SIZE * 3 / 8, 0, SIZE * 7 / 8, SIZE), EDGES));

    // The first draw without the actions computes the projection afresh.
    mods.Use({});
    EXPECT_TRUE(PicturesMatch("unmoved again", mods.Draw("mods-projection-off-again"),
                              Rectangle(0, 0, SIZE, SIZE), EDGES));
  });
}

TEST_P(HardwareBackend, ModsSkipACopyAndLeaveZerosInMemory)
{
  constexpr u32 ADDRESS = 0x0100'0000, ROW_BYTES = SIZE * 16;
  const auto copy = [](Canvas& canvas) {
    std::vector<u8> bytes(SIZE * ROW_BYTES / 4, 0xEE);
    Memory::MemoryManager& memory = Core::System::GetInstance().GetMemory();
    memory.CopyToEmu(ADDRESS, bytes.data(), bytes.size());
    GpuCommands commands;
    commands.BP(0x49, 0).BP(0x4A, (SIZE - 1) | (SIZE - 1) << 10);
    commands.BP(0x4B, ADDRESS / 32).BP(0x4D, ROW_BYTES / 32);
    commands.BP(0x52, RGBA8 % 8 << 4).BP(0x45, 2);
    canvas.Run(commands);
    memory.CopyFromEmu(bytes.data(), ADDRESS, bytes.size());
    return bytes;
  };

  const ScratchUserFolder user;
  Canvas::Use(GetParam(), Exact({"Graphics.Hacks.EFBToTextureEnable=False"}), [&](Canvas& canvas) {
    ModdedCanvas mods(canvas, user, GetParam());
    canvas.SetTexture(0, RGBA8, SolidTexture(COLOR));
    canvas.DrawSquare();
    const std::vector<u8> made = copy(canvas);
    EXPECT_EQ(made, SolidTexture(COLOR));

    mods.Use({{"skip", R"({"type": "efb", "texture_filename": "efb1_32x32_6"})", "skip"}});
    EXPECT_EQ(copy(canvas), std::vector<u8>(made.size(), 0));
    mods.Use({{"skip", R"({"type": "efb", "texture_filename": "efb1_32x16_6"})", "skip"}});
    EXPECT_EQ(copy(canvas), made);
  });
}

namespace
{
constexpr u32 COPY_ADDRESS = 0x0100'0000, COPY_ROW_BYTES = SIZE * 16;
constexpr u32 SQUARE_TEXTURE_ADDRESS = 0x0080'0000;

// Unit 0 samples the 32 by 32 RGBA8 texture at the address, one texel to a pixel.
void BindTexture(Canvas& canvas, u32 address)
{
  constexpr u32 MIRRORED = 0xA, LAST = SIZE - 1;
  GpuCommands commands;
  commands.BP(0x80, MIRRORED).BP(0x88, LAST | LAST << 10 | RGBA8 << 20);
  canvas.Run(commands.BP(0x94, address / 32).BP(0x66, 0));
}

// The square of the colour, drawn from a texture that stays at one address.
void DrawColorSquare(Canvas& canvas)
{
  BindTexture(canvas, SQUARE_TEXTURE_ADDRESS);
  canvas.Clear(0, 0);
  canvas.DrawSquare();
}

// The square's EFB as a 32 by 32 RGBA8 copy, into a texture only.
void CopySquare(Canvas& canvas)
{
  GpuCommands commands;
  commands.BP(0x49, 0).BP(0x4A, (SIZE - 1) | (SIZE - 1) << 10);
  commands.BP(0x4B, COPY_ADDRESS / 32).BP(0x4D, COPY_ROW_BYTES / 32);
  canvas.Run(commands.BP(0x52, RGBA8 % 8 << 4).BP(0x45, 2));
}

// Draws the copy back into the square, one texel to a pixel.
Picture DrawCopy(Canvas& canvas)
{
  BindTexture(canvas, COPY_ADDRESS);
  canvas.Clear(0, 0);
  canvas.DrawSquare();
  return canvas.Peek();
}

// A DDS file of 2x2 texels of one colour, laid out as the format's specification says.
std::vector<u8> SolidDds(u32 rgb)
{
  std::vector<u32> words(32, 0);
  words[0] = 0x2053'4444;  // "DDS "
  words[1] = 124;
  words[2] = 0x100F;  // caps, height, width, pitch, pixel format
  words[3] = 2;
  words[4] = 2;
  words[5] = 8;
  words[19] = 32;
  words[20] = 0x41;  // RGB with alpha
  words[22] = 32;
  words[23] = 0x00FF'0000;
  words[24] = 0x0000'FF00;
  words[25] = 0x0000'00FF;
  words[26] = 0xFF00'0000;
  words[27] = 0x1000;
  for (int i = 0; i < 4; ++i)
    words.push_back(0xFF00'0000 | rgb);
  std::vector<u8> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

constexpr u32 TINT = 0xFF80FF;

// (strength - colour) * tint, channel by channel.
u32 Inverted(u32 rgb, float strength)
{
  u32 result = 0;
  for (u32 shift : {16u, 8u, 0u})
  {
    const float color = float((rgb >> shift) & 0xFF) / 255.0f;
    const float tint = float((TINT >> shift) & 0xFF) / 255.0f;
    const float value = std::clamp((strength - color) * tint, 0.0f, 1.0f);
    result |= u32(std::lround(value * 255.0f)) << shift;
  }
  return result;
}

std::string InvertMaterial(float strength)
{
  return fmt::format(R"({{"shader_asset": "invert_shader", "next_material_asset": "",
                          "properties": [{{"type": "float", "value": {}}}],
                          "textures": [{{"asset": "tint"}}]}})",
                     strength);
}
}  // namespace

TEST_P(HardwareBackend, ModsDrawACopyThroughAMaterialThatReloads)
{
  const ScratchUserFolder user;
  Canvas::Use(GetParam(), Exact(), [&](Canvas& canvas) {
    ModdedCanvas mods(canvas, user, GetParam());
    const std::string folder =
        fmt::format("Load/GraphicMods/{}/invert/", ConfigManager::GetInstance().GetGameID());
    user.Write(folder + "shader.json", R"({"properties": [{"type": "float", "description": "",
                                                          "code_name": "strength", "default": 1}],
                                          "samplers": [{"name": "tint", "type": 1}]})");
    user.Write(folder + "vertex.glsl", "");
    user.Write(folder + "pixel.glsl", R"(
void process_fragment(in CorvaneFragmentInput frag_input, out CorvaneFragmentOutput frag_output)
{
  vec4 color = texture(samp0, frag_input.tex0);
  vec4 tint = texture(samp_tint, float2(0.5, 0.5));
  frag_output.main = vec4((vec3(strength) - color.rgb) * tint.rgb, 1.0);
}
)");
    user.Write(folder + "tint.dds", SolidDds(TINT));
    // Wine reports no edits below the top of a watched folder, so the material that the test edits
    // lies at the top of the mods' folder, where a mod names it by an absolute path.
    const std::string material = "Load/GraphicMods/material.json";
    user.Write(material, InvertMaterial(1.0f));
    const Mod invert = {
        .title = "invert",
        .targets = R"({"type": "efb", "texture_filename": "efb1_32x32_6"})",
        .action = "custom_pipeline",
        .action_data = R"({"material_asset": "material"})",
        .assets = fmt::format(R"({{"name": "material", "data": {{"material": "{}"}}}},
                     {{"name": "tint", "data": {{"texture": "tint.dds"}}}},
                     {{"name": "invert_shader", "data": {{"metadata": "shader.json",
                      "vertex_shader": "vertex.glsl", "pixel_shader": "pixel.glsl"}}}})",
                              user.Path(material)),
    };

    Core::System& system = Core::System::GetInstance();
    const std::vector<u8> square = SolidTexture(COLOR);
    system.GetMemory().CopyToEmu(SQUARE_TEXTURE_ADDRESS, square.data(), square.size());
    // Copies the square and draws the copy back, a frame at a time, until the picture is as
    // expected or 20 seconds have passed.
    const auto copy_until = [&](const std::string& name, const Picture& expected) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      Picture picture;
      do
      {
        DrawColorSquare(canvas);
        CopySquare(canvas);
        picture = DrawCopy(canvas);
        system.GetVideoEvents().after_frame.Trigger(system);
      } while (!PicturesMatch(name, picture, expected, EDGES) &&
               std::chrono::steady_clock::now() < deadline);
      picture.Keep(fmt::format("{}-{}", GetParam(), name));
      return PicturesMatch(name, picture, expected, EDGES);
    };

    EXPECT_TRUE(copy_until("material-off", Rectangle(0, 0, SIZE, SIZE, COLOR)));
    mods.Use({invert});
    const Picture inverted = Rectangle(0, 0, SIZE, SIZE, Inverted(COLOR, 1.0f));
    ASSERT_TRUE(copy_until("material-inverted", inverted));

    user.Write(material, InvertMaterial(0.75f));
    EXPECT_TRUE(copy_until("material-edited", Rectangle(0, 0, SIZE, SIZE, Inverted(COLOR, 0.75f))));

    {
      const LogCapture log(Common::Log::LogType::Video);
      user.Write(material, "{ broken");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!log.Contains("loaded: material (0.00 B)") &&
             std::chrono::steady_clock::now() < deadline)
      {
        system.GetVideoEvents().after_frame.Trigger(system);
      }
      ASSERT_TRUE(log.Contains("loaded: material (0.00 B)"));
      const size_t loads = log.Count("CustomAssetLoader thread");
      EXPECT_TRUE(
          copy_until("material-broken", Rectangle(0, 0, SIZE, SIZE, Inverted(COLOR, 0.75f))));
      // A load that was scheduled again before the first result came may still finish; a reload
      // for ever would go on every frame.
      for (int frame = 0; frame < 50; ++frame)
        system.GetVideoEvents().after_frame.Trigger(system);
      EXPECT_LE(log.Count("CustomAssetLoader thread"), loads + 1);
    }

    user.Write(material, InvertMaterial(1.0f));
    ASSERT_TRUE(copy_until("material-mended", inverted));

    // With no memory to spare the tint goes, and the copy is drawn plainly until it is back.
    VideoCommon::CustomAssetCache& assets = system.GetCustomResourceManager().GetAssetCache();
    {
      const LogCapture log(Common::Log::LogType::Video);
      assets.SetMemoryBudget(1);
      system.GetVideoEvents().after_frame.Trigger(system);
      EXPECT_TRUE(log.Contains("Unloading asset: tint"));
    }
    DrawColorSquare(canvas);
    CopySquare(canvas);
    EXPECT_TRUE(
        PicturesMatch("evicted", DrawCopy(canvas), Rectangle(0, 0, SIZE, SIZE, COLOR), EDGES));
    assets.SetMemoryBudget(u64{1} << 30);
    EXPECT_TRUE(copy_until("material-back", inverted));
  });
}
