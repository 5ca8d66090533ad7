// Graphics mods act on a small scene: they skip a draw or a copy, and move and stretch what a
// projection shows, in the order of their weights.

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
#include "Support/ScratchFolder.h"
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
                                                  "action_data": {}}}]}})",
                               mod.title, mod.targets, mod.action, mod.action_data));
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
