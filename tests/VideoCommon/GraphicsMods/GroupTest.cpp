/*
 * Writes mod files and a per-game group file into a scratch user folder, loads them through the
 * group configuration and checks which mods are listed, in what order and with what settings. Mods
 * are found by scanning the game's folders, and entries in the group file then supply the enabled
 * state and weight. The files must be written before the load, which reads them from disk. The
 * last test looks at the folder search by itself.
 */
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Common/UserPaths.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsModGroup.h"
#include "VideoCommon/Textures/GameTextureFolders.h"

using testing::ElementsAre;

namespace
{
// The first three characters matter too: folders and marker files named "GQZ" also stand for this
// game.
constexpr std::string_view GAME_ID = "GQZE4K";

class ModFolders : public testing::Test
{
protected:
  // A mod file below the user's graphics-mods folder, with one group and one feature.
  std::string WriteMod(std::string_view below, std::string_view title)
  {
    return m_user.Write(fmt::format("Load/GraphicMods/{}", below),
                        fmt::format(R"({{"meta": {{"title": "{}"}}, "groups": [{{"name": "g"}}],
                                        "features": [{{"group": "g", "action": "skip"}}]}})",
                                    title));
  }

  void WriteGroupFile(std::string_view mods)
  {
    // The argument goes between the array brackets, so callers pass entries separated by commas. A
    // second call replaces the first file.
    m_user.Write(fmt::format("Config/GraphicMods/{}.json", GAME_ID),
                 fmt::format(R"({{"mods": [{}]}})", mods));
  }

  struct Summary
  {
    std::string title;
    bool enabled;
    u16 weight;
    bool operator==(const Summary&) const = default;
    // Lets a failed match print a readable entry such as "a on 65535" in place of raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Summary& mod)
    {
      return out << mod.title << (mod.enabled ? " on " : " off ") << mod.weight;
    }
  };

  std::vector<Summary> Load(GraphicsModGroupConfig& config)
  {
    config.Load();
    std::vector<Summary> mods;
    // Keeps the order of the list, which the tests compare as well.
    for (const GraphicsModConfig& mod : config.GetMods())
      mods.push_back({mod.title, mod.enabled, mod.weight});
    return mods;
  }

  Support::ScratchUserFolder m_user;
};

TEST_F(ModFolders, ScannedModsAreListedDisabled)
{
  // The extension may be in any case, as "metadata.JSON" shows, but "Metadata.json" is not picked
  // up. The mod under "GQZ" is left out because a folder for the full ID exists.
  WriteMod("GQZE4K/one/metadata.json", "one");
  WriteMod("GQZE4K/two/metadata.JSON", "two");
  WriteMod("GQZE4K/three/Metadata.json", "three");
  WriteMod("GQZE4K/four/other.json", "four");
  WriteMod("GQZ/five/metadata.json", "five");

  GraphicsModGroupConfig config{std::string(GAME_ID)};
  EXPECT_EQ(config.GetChangeCount(), 0u);
  EXPECT_THAT(Load(config), ElementsAre(Summary{"one", false, 0}, Summary{"two", false, 0}));
  // The count goes up once for the load, not once per mod found.
  EXPECT_EQ(config.GetChangeCount(), 1u);
  EXPECT_EQ(config.GetMods()[0].relative_path, "GQZE4K/one/metadata.json");
}

TEST_F(ModFolders, GroupFileSetsEnabledAndWeight)
{
  WriteMod("GQZE4K/a/metadata.json", "a");
  WriteMod("GQZE4K/b/metadata.json", "b");
  WriteMod("GQZE4K/c/metadata.json", "c");
  WriteMod("GQZE4K/d/metadata.json", "d");
  WriteMod("GQZE4K/e/metadata.json", "e");
  WriteMod("GQZE4K/f/metadata.json", "f");
  WriteMod("GQZE4K/scanned/metadata.json", "scanned");
  // Weights end up in 16 bits: -1 becomes 65535 and 70000 becomes 70000 - 65536 = 4464. 2.9 is cut
  // to 2, and 1e12, which does not fit in 32 bits, gives 0 and not its low 16 bits, 4096. The
  // entry for "d" lists two groups where the mod has one, so its settings are not applied; "e" has
  // matching group and feature counts, and its differing targets do not matter. The string "true"
  // does not enable "c".
  WriteGroupFile(R"(
    {"source": "user", "path": "GQZE4K/a/metadata.json", "enabled": true, "weight": -1},
    {"source": "user", "path": "GQZE4K/b/metadata.json", "enabled": true, "weight": 70000},
    {"source": "System", "path": "GQZE4K/c/metadata.json", "enabled": "true", "weight": 2.9},
    {"source": "user", "path": "GQZE4K/d/metadata.json", "enabled": true, "weight": 5,
     "groups": [{}, {}]},
    {"source": "user", "path": "GQZE4K/e/metadata.json", "enabled": true, "weight": 6,
     "groups": [{"targets": [1, 2]}], "features": [{}]},
    {"source": "user", "path": "GQZE4K/f/metadata.json", "enabled": true, "weight": 1e12},
    {"path": "GQZE4K/a/metadata.json", "enabled": true},
    {"source": "user", "path": "GQZE4K/a/metadata.json", "enabled": false, "weight": 3},
    "not an entry"
  )");

  GraphicsModGroupConfig config{std::string(GAME_ID)};
  // Sorted by rising weight. "a" appears twice because two entries name it, each with its own
  // settings; its entry without a source adds nothing.
  EXPECT_THAT(Load(config), ElementsAre(Summary{"d", false, 0}, Summary{"f", true, 0},
                                        Summary{"scanned", false, 0}, Summary{"c", false, 2},
                                        Summary{"a", false, 3}, Summary{"e", true, 6},
                                        Summary{"b", true, 4464}, Summary{"a", true, 65535}));
  EXPECT_EQ(config.GetChangeCount(), 1u);
}

TEST_F(ModFolders, BrokenGroupFileLoadsNothing)
{
  WriteMod("GQZE4K/one/metadata.json", "one");
  for (const auto& [text, error] : {
           std::pair{std::string_view("{\"mods\": "), std::string_view("due to parse error: ")},
           std::pair{std::string_view("[]"), std::string_view("due to root not being an object!")},
       })
  {
    const std::string path = m_user.Write(fmt::format("Config/GraphicMods/{}.json", GAME_ID), text);
    const Support::LogCapture log(Common::Log::LogType::Video);
    GraphicsModGroupConfig config{std::string(GAME_ID)};
    // Even the mod on disk is not listed: a group file that cannot be read ends the load before
    // the scan's results count, and the change count stays at 0.
    EXPECT_THAT(Load(config), testing::IsEmpty());
    EXPECT_EQ(config.GetChangeCount(), 0u);
    EXPECT_THAT(log.Texts(),
                ElementsAre(testing::StartsWith(fmt::format(
                    "Failed to load graphics mod group json file '{}' {}", path, error))));
  }
}

TEST_F(ModFolders, GameFoldersByIDAndByMarker)
{
  const std::string root = m_user.Path("Load/GraphicMods/");
  m_user.Write("Load/GraphicMods/GQZ/x.png", "");
  // A marker deep inside a folder selects the top folder below the root, so "pack" is returned and
  // not "pack/deep".
  m_user.Write("Load/GraphicMods/pack/deep/GQZ.txt", "");
  m_user.Write("Load/GraphicMods/every/all.txt", "");
  m_user.Write("Load/GraphicMods/other/GALE01.txt", "");
  // A marker lying directly in the root selects nothing.
  m_user.Write("Load/GraphicMods/GQZE4K.txt", "");

  EXPECT_THAT(FindGameTextureDirectories(root, GAME_ID),
              ElementsAre(root + "GQZ", root + "every", root + "pack"));

  // Once a folder with the full ID exists it takes the place of the three-character one.
  m_user.Write("Load/GraphicMods/GQZE4K/y.png", "");
  EXPECT_THAT(FindGameTextureDirectories(root, GAME_ID),
              ElementsAre(root + "GQZE4K", root + "every", root + "pack"));

  // An ID from a disc that would lead out of the root names no folder by itself.
  m_user.Write("Load/outside/z.png", "");
  // The folder "Load/outside" does exist, so a plain check for existence would accept this path.
  // "every" still matches through "all.txt", which does not depend on the ID.
  EXPECT_THAT(FindGameTextureDirectories(root, "../outside"), ElementsAre(root + "every"));
  EXPECT_THAT(FindGameTextureDirectories(root, "..\\outside"), ElementsAre(root + "every"));
}
}  // namespace
