/*
 * Loads whole sets of mods from disk into the runtime manager and checks which actions it returns
 * for a texture, a framebuffer copy or a projection. Each load writes the mod files, then the
 * group file, then passes the loaded group configuration to the manager. The returned actions are
 * also run on local values, since being listed does not mean that an action has an effect. The
 * last test checks the hash and comparison used for framebuffer copy keys.
 */
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Common/Hash.h"
#include "Common/Math/Matrix.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModGroup.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModManager.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

namespace
{
constexpr std::string_view GAME_ID = "GQZE4K";
constexpr std::string_view TEXTURE = "tex1_32x32_00000000000000aa_6";
// The projection number under which "2d" targets are found; the tests use 0 as the one that must
// not match.
constexpr u32 ORTHOGRAPHIC = 1;

class ModManager : public testing::Test
{
protected:
  // The groups and features are the contents of JSON arrays, without brackets, so an empty string
  // gives an empty array. They are views: the strings behind them must outlive the call to Load,
  // as temporaries in its argument list do.
  struct Mod
  {
    std::string_view title;
    std::string_view groups;
    std::string_view features;
    bool enabled = true;
    int weight = 0;
  };

  // Writes the mods, a group file that lists them, and loads the manager from them.
  void Load(std::initializer_list<Mod> mods)
  {
    std::string entries;
    for (const Mod& mod : mods)
    {
      // The title is also the folder name, so two mods in one load need different titles.
      const std::string path = fmt::format("{}/{}/metadata.json", GAME_ID, mod.title);
      m_user.Write(fmt::format("Load/GraphicMods/{}", path),
                   fmt::format(R"({{"meta": {{"title": "{}"}}, "groups": [{}], "features": [{}]}})",
                               mod.title, mod.groups, mod.features));
      entries += fmt::format(R"({}{{"source": "user", "path": "{}", "enabled": {}, "weight": {}}})",
                             entries.empty() ? "" : ",", path, mod.enabled, mod.weight);
    }
    m_user.Write(fmt::format("Config/GraphicMods/{}.json", GAME_ID),
                 fmt::format(R"({{"mods": [{}]}})", entries));

    // Reads the files written above, so it has to come after them. The configuration is gone when
    // this function returns, while the manager is queried later.
    GraphicsModGroupConfig config{std::string(GAME_ID)};
    config.Load();
    m_manager.Load(config);
  }

  bool DrawIsSkipped(std::string_view texture_name) const
  {
    bool skip = false;
    // Actions answer through the pointer. With no action for the texture, the flag stays false.
    DrawStartedArgs args = {.skip = &skip};
    for (GraphicsModAction* action : m_manager.GetDrawStartedActions(texture_name))
      action->OnDrawStarted(&args);
    return skip;
  }

  Matrix4x4 Project(const GraphicsModManager::ActionList& actions) const
  {
    // Starting from identity, the actions change one shared matrix in list order, so the result
    // shows the order they ran in.
    Matrix4x4 matrix = Matrix4x4::Identity();
    ProjectionArgs args = {.matrix = matrix.data.data()};
    for (GraphicsModAction* action : actions)
      action->OnProjection(&args);
    return matrix;
  }

  // Declared before the manager, so the folder is created first and removed last.
  Support::ScratchUserFolder m_user;
  GraphicsModManager m_manager;
};

// The extra text goes in directly after the name, so it must bring its own leading comma, as in `,
// "value": "2d"`.
std::string Target(std::string_view type, std::string_view name, std::string_view extra = "")
{
  return fmt::format(R"({{"type": "{}", "texture_filename": "{}"{}}})", type, name, extra);
}

std::string Group(std::string_view name, std::string_view targets)
{
  return fmt::format(R"({{"name": "{}", "targets": [{}]}})", name, targets);
}
}  // namespace

TEST_F(ModManager, TargetsFileTheirFeatureUnderEveryKind)
{
  const std::string targets = fmt::format(
      "{},{},{},{},{},{},{}", Target("draw_started", TEXTURE), Target("load_texture", TEXTURE),
      Target("create_texture", TEXTURE), Target("efb", "efb1_640x480_6"),
      Target("xfb", "xfb1_640x480_6"), R"({"type": "projection", "value": "2d"})",
      Target("projection", TEXTURE, R"(, "value": "2d")"));
  Load({{"all", Group("everything", targets), R"({"group": "everything", "action": "print"})"}});

  EXPECT_THAT(m_manager.GetDrawStartedActions(TEXTURE), SizeIs(1));
  EXPECT_THAT(m_manager.GetTextureLoadActions(TEXTURE), SizeIs(1));
  EXPECT_THAT(m_manager.GetTextureCreateActions(TEXTURE), SizeIs(1));
  EXPECT_THAT(m_manager.GetEFBActions({480, 640, 6}), SizeIs(1));
  EXPECT_THAT(m_manager.GetXFBActions({480, 640, 6}), SizeIs(1));
  // The same projection is targeted once with a texture and once without. One result in each list
  // shows that the two kinds are kept apart.
  EXPECT_THAT(m_manager.GetProjectionActions(ORTHOGRAPHIC), SizeIs(1));
  EXPECT_THAT(m_manager.GetProjectionTextureActions(ORTHOGRAPHIC, TEXTURE), SizeIs(1));
  // All of them are one action.
  EXPECT_EQ(m_manager.GetDrawStartedActions(TEXTURE)[0], m_manager.GetXFBActions({480, 640, 6})[0]);

  EXPECT_THAT(m_manager.GetDrawStartedActions("tex1_32x32_00000000000000ab_6"), IsEmpty());
  // Height and width swapped must not match, nor a copy that differs only in format.
  EXPECT_THAT(m_manager.GetEFBActions({640, 480, 6}), IsEmpty());
  EXPECT_THAT(m_manager.GetEFBActions({480, 640, 4}), IsEmpty());
  EXPECT_THAT(m_manager.GetProjectionActions(0), IsEmpty());
  EXPECT_THAT(m_manager.GetProjectionTextureActions(0, TEXTURE), IsEmpty());

  // A load starts afresh.
  std::filesystem::remove_all(m_user.Path("Load/GraphicMods"));
  Load({});
  EXPECT_THAT(m_manager.GetDrawStartedActions(TEXTURE), IsEmpty());
  EXPECT_THAT(m_manager.GetEFBActions({480, 640, 6}), IsEmpty());
}

TEST_F(ModManager, ActionsRunInWeightOrderAndOnlyForEnabledMods)
{
  const std::string projection = Group("p", R"({"type": "projection", "value": "2d"})");
  // The mods are given in the opposite order to their weights: "move" has weight 1 and runs before
  // "scale" with weight 2. Element 0 goes from 1 to 0.5, and element 3, the X translation, from 0
  // to 4.
  Load({{"scale", projection, R"({"group": "p", "action": "scale", "action_data": {"X": 0.5}})",
         true, 2},
        {"move", projection, R"({"group": "p", "action": "move", "action_data": {"X": 4}})", true,
         1},
        {"off", Group("d", Target("draw_started", TEXTURE)), R"({"group": "d", "action": "skip"})",
         false, 0}});

  // Moved first: the translation is not scaled.
  const Matrix4x4 matrix = Project(m_manager.GetProjectionActions(ORTHOGRAPHIC));
  EXPECT_EQ(matrix.data[0], 0.5f);
  EXPECT_EQ(matrix.data[3], 4.0f);

  // The action of a disabled mod is still listed under its target; it just does nothing when run,
  // so the skip flag stays false.
  EXPECT_THAT(m_manager.GetDrawStartedActions(TEXTURE), SizeIs(1));
  EXPECT_FALSE(DrawIsSkipped(TEXTURE));
}

TEST_F(ModManager, GroupsAreFoundByModAndByName)
{
  // Must be in place before the load, which is when these messages are written.
  const Support::LogCapture log(Common::Log::LogType::Video);
  Load({{"first", Group("shared", Target("draw_started", TEXTURE)),
         R"({"group": "missing", "action": "skip"}, {"group": "shared", "action": "Skip"})"},
        {"second", Group("shared", Target("draw_started", "tex1_4x4_00000000000000bb_1")),
         R"({"group": "shared", "action": "skip"})"},
        {"third", "", R"({"group": "shared", "action": "skip"})"}});

  // The second mod's feature takes its own group; the third's takes every group of that name.
  EXPECT_THAT(m_manager.GetDrawStartedActions(TEXTURE), SizeIs(1));
  // One action comes from the second mod and one from the third. The other texture gets only the
  // third's, because the first mod's own action "Skip" does not exist under that spelling.
  EXPECT_THAT(m_manager.GetDrawStartedActions("tex1_4x4_00000000000000bb_1"), SizeIs(2));
  EXPECT_TRUE(DrawIsSkipped(TEXTURE));
  EXPECT_THAT(
      log.Texts(),
      ElementsAre("Specified graphics mod group 'shared' for mod 'second' is already specified by "
                  "another mod.",
                  "Specified graphics mod group 'missing' was not found for mod 'first'",
                  "Failed to create action 'Skip' for group 'shared'."));
}

TEST_F(ModManager, CopyKeysHashTheirFieldsInOrder)
{
  const u8 zeros[12] = {};
  EXPECT_EQ(GraphicsModManager::KeyHash({}), ComputeAdler32(zeros));
  // Adler-32 starts its low half at 1 and adds the low half to the high half for each byte. Twelve
  // zero bytes leave 1 in the low half and 12, or 0x000C, in the high half.
  EXPECT_EQ(GraphicsModManager::KeyHash({}), 0x000C'0001u);

  // The three fields as 32-bit little-endian numbers, in the order height, width, format: 480 is
  // 0x01E0 and 640 is 0x0280.
  const u8 bytes[12] = {0xE0, 0x01, 0, 0, 0x80, 0x02, 0, 0, 6, 0, 0, 0};
  EXPECT_EQ(GraphicsModManager::KeyHash({480, 640, 6}), ComputeAdler32(bytes));
  // The same sum of bytes: only the order tells them apart.
  const FBInfo wide = {480, 640, 6}, tall = {640, 480, 6};
  // The low half is 1 plus the sum of the bytes, 362 for both. The high half weighs bytes by
  // position, which gives 3773 for wide and 3393 for tall.
  EXPECT_EQ(GraphicsModManager::KeyHash(wide) & 0xFFFF, GraphicsModManager::KeyHash(tall) & 0xFFFF);
  EXPECT_NE(GraphicsModManager::KeyHash(wide), GraphicsModManager::KeyHash(tall));
  EXPECT_FALSE(GraphicsModManager::KeyEquals(wide, tall));
  EXPECT_FALSE(GraphicsModManager::KeyEquals(wide, {480, 640, 5}));
  EXPECT_TRUE(GraphicsModManager::KeyEquals(wide, {480, 640, 6}));
}
