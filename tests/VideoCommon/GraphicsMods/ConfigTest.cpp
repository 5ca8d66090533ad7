/*
 * Feeds small JSON texts to the graphics mod reader and checks both the values it stores and the
 * exact message it logs on a fault. The text goes through a JSON parser first, so the cases pair
 * well-formed JSON with right or wrong content; the last two tests go through files on disk
 * instead. Failure cases run inside a log capture that hands back the logged text, so a changed
 * wording breaks a test just as a changed result does. The file tests depend on the process-wide
 * user path, which a scratch folder has to set up before a path is looked up.
 */
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <picojson.h>

#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/GraphicsModSystem/Config/GraphicsMod.h"

using testing::ElementsAre;

namespace
{
picojson::value Parse(std::string_view text)
{
  picojson::value value;
  const std::string error = picojson::parse(value, std::string(text));
  // A parse error is recorded here but does not stop the test, so a mistyped sample shows up with
  // its own text as well as with whatever fails after it.
  EXPECT_EQ(error, "") << text;
  return value;
}

std::optional<GraphicsTargetConfig> ReadTarget(std::string_view json)
{
  // The text must have an object at its root, since the typed get fails on anything else. The
  // parsed value is a temporary that lives until the reader has returned.
  return ReadGraphicsTarget(Parse(json).get<picojson::object>());
}

// The one error that reading logged, or "" when it logged none.
template <typename Read>
std::string OnlyError(const Read& read)
{
  // The capture has to exist before the read starts, or the messages would be missed.
  const Support::LogCapture log(Common::Log::LogType::Video);
  read();
  const auto messages = log.Messages();
  if (messages.empty())
    return "";
  // These are expectations and not assertions, because an assertion cannot leave a function that
  // returns a value. With two messages the test fails, and the first is still returned for
  // comparison.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].level, Common::Log::LogLevel::Error);
  return messages[0].text;
}

constexpr std::string_view FAILED = "Failed to load mod configuration file, ";

// Covers the seven kinds of target entry in one file, along with empty objects where a group and a
// feature may stand.
TEST(GraphicsModConfig, ReadsAWholeModFile)
{
  GraphicsModConfig mod;
  // An assertion, because the checks below index into lists that a failed read might leave empty.
  ASSERT_TRUE(mod.ReadFromJson(Parse(R"({
    "meta": {"title": "Crisp shadows", "author": "someone", "description": 7},
    "groups": [
      {"name": "shadows", "targets": [
        {"type": "draw_started", "texture_filename": "tex1_64x64_abcdef_6"},
        {"type": "load_texture", "texture_filename": "efb1_n000012_640x528_6"},
        {"type": "create_texture", "texture_filename": "xfb1_n3"},
        {"type": "efb", "texture_filename": "efb1_640x528_6"},
        {"type": "xfb", "texture_filename": "xfb1_320x240_14"},
        {"type": "projection", "value": "3d"},
        {"type": "projection", "value": "2d", "texture_filename": "tex1_8x8_00_1"}
      ]},
      {}
    ],
    "features": [
      {"group": "shadows", "action": "scale", "action_data": {"X": 2}},
      {}
    ],
    "assets": [
      {"name": "shadow", "data": {"texture": "shadow.png", "metadata": "sub/shadow.json"}}
    ]
  })")));

  EXPECT_EQ(mod.title, "Crisp shadows");
  EXPECT_EQ(mod.author, "someone");
  // The description in the file is the number 7. A meta value of the wrong type is left empty and
  // does not fail the read.
  EXPECT_EQ(mod.description, "");
  // The file says nothing of these two, so they show the defaults.
  EXPECT_FALSE(mod.enabled);
  EXPECT_EQ(mod.weight, 0);

  ASSERT_EQ(mod.groups.size(), 2u);
  // An empty group object is accepted and gives no name and no targets.
  EXPECT_EQ(mod.groups[1].name, "");
  EXPECT_TRUE(mod.groups[1].targets.empty());
  const std::vector<GraphicsTargetConfig>& targets = mod.groups[0].targets;
  ASSERT_EQ(targets.size(), 7u);
  EXPECT_EQ(std::get<DrawStartedTextureTarget>(targets[0]).texture_info_string,
            "tex1_64x64_abcdef_6");
  // The count is cut out of copy names: "efb1_n000012_640x528_6" loses "_n000012". When nothing
  // follows the count, as in "xfb1_n3", only "xfb1" is left.
  EXPECT_EQ(std::get<LoadTextureTarget>(targets[1]).texture_info_string, "efb1_640x528_6");
  EXPECT_EQ(std::get<CreateTextureTarget>(targets[2]).texture_info_string, "xfb1");
  // Names give width before height while FBInfo holds height first, so "640x528_6" becomes {528,
  // 640, 6}.
  EXPECT_EQ(std::get<EFBTarget>(targets[3]).texture_info, (FBInfo{528, 640, 6}));
  EXPECT_EQ(std::get<XFBTarget>(targets[4]).texture_info, (FBInfo{240, 320, 14}));
  const auto& perspective = std::get<ProjectionTarget>(targets[5]);
  EXPECT_EQ(perspective.projection_type, ProjectionType::Perspective);
  // The texture is optional for a projection target; leaving it out is different from an empty
  // name.
  EXPECT_EQ(perspective.texture_info_string, std::nullopt);
  const auto& orthographic = std::get<ProjectionTarget>(targets[6]);
  EXPECT_EQ(orthographic.projection_type, ProjectionType::Orthographic);
  EXPECT_EQ(orthographic.texture_info_string, "tex1_8x8_00_1");

  ASSERT_EQ(mod.features.size(), 2u);
  EXPECT_EQ(mod.features[0].group, "shadows");
  EXPECT_EQ(mod.features[0].action, "scale");
  EXPECT_EQ(mod.features[0].action_data.serialize(), R"({"X":2})");
  // A feature without action data holds a JSON null, which callers can tell from an empty object.
  EXPECT_TRUE(mod.features[1].action_data.is<picojson::null>());

  ASSERT_EQ(mod.assets.size(), 1u);
  EXPECT_EQ(mod.assets[0].name, "shadow");
  // The match is ordered. The file lists "texture" first, but the entries come out sorted by key.
  EXPECT_THAT(mod.assets[0].map,
              ElementsAre(testing::Pair("metadata", std::filesystem::path("sub/shadow.json")),
                          testing::Pair("texture", std::filesystem::path("shadow.png"))));
}

// A section or meta field of the wrong type counts as absent: the read succeeds and logs nothing.
// This leniency ends inside the lists, where the next test shows a wrong element failing the mod.
TEST(GraphicsModConfig, SectionsOfAnotherTypeArePassedOver)
{
  for (const std::string_view json : {
           R"({})",
           R"({"meta": [], "groups": {"name": "x"}, "features": 1, "assets": "none"})",
           R"({"meta": {"title": 1, "author": null}})",
       })
  {
    GraphicsModConfig mod;
    EXPECT_EQ(OnlyError([&] { EXPECT_TRUE(mod.ReadFromJson(Parse(json))) << json; }), "") << json;
    EXPECT_EQ(mod.title, "");
    EXPECT_TRUE(mod.groups.empty() && mod.features.empty() && mod.assets.empty());
  }
}

TEST(GraphicsModConfig, AModWithOneFaultIsRejectedWhole)
{
  // The last case has a valid group and feature before its bad asset, so a fault in the last
  // section still fails the read. In the case with keys "k" and "m" the message names the key at
  // fault, not the first one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"([])", "its root is not a json object"},
      {R"({"groups": [1]})", "specified group is not a json object"},
      {R"({"groups": [{"name": 1}]})", "specified group's name is not a string"},
      {R"({"groups": [{"targets": {}}]})", "specified group's targets is not an array"},
      {R"({"features": [[]]})", "specified feature is not a json object"},
      {R"({"features": [{"group": 1}]})", "specified feature's group is not a string"},
      {R"({"features": [{"action": true}]})", "specified feature's action is not a string"},
      {R"({"assets": [null]})", "specified asset is not a json object"},
      {R"({"assets": [{}]})", "specified asset has no name"},
      {R"({"assets": [{"name": 3}]})", "specified asset has a name that is not a string"},
      {R"({"assets": [{"name": "a"}]})", "specified asset 'a' has no data"},
      {R"({"assets": [{"name": "a", "data": "x.png"}]})",
       "specified asset 'a' has data that is not an object"},
      {R"({"assets": [{"name": "a", "data": {"k": "x.png", "m": 1}}]})",
       "specified asset 'a' has data with a value for key 'm' that is not a string"},
      {R"({"groups": [{"name": "good"}], "features": [{}], "assets": [{"name": "a", "data": 1}]})",
       "specified asset 'a' has data that is not an object"},
  };
  for (const auto& [json, reason] : cases)
  {
    // A fresh object for each case keeps values from an earlier read out of the next.
    GraphicsModConfig mod;
    EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(mod.ReadFromJson(Parse(json))) << json; }),
              std::string(FAILED) + std::string(reason));
  }
}

TEST(GraphicsModConfig, BadTargetsFailTheirGroup)
{
  // The messages are written out in full because the one for a target that is not an object starts
  // differently from FAILED. Values are matched exactly, including case: "2D" is refused although
  // "2d" is valid.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(7)", "Failed to load shader configuration file, specified target is not a json object"},
      {R"({})", "Failed to load mod configuration file, option 'type' not found"},
      {R"({"type": 1})",
       "Failed to load mod configuration file, option 'type' is not a string type"},
      {R"({"type": "draw"})",
       "Failed to load mod configuration file, option 'type' is not a valid value"},
      {R"({"type": "load_texture"})",
       "Failed to load mod configuration file, option 'texture_filename' not found"},
      {R"({"type": "efb", "texture_filename": 5})",
       "Failed to load mod configuration file, option 'texture_filename' is not a string type"},
      {R"({"type": "projection"})",
       "Failed to load mod configuration file, option 'value' not found"},
      {R"({"type": "projection", "value": 3})",
       "Failed to load mod configuration file, option 'value' is not a string type"},
      {R"({"type": "projection", "value": "2D"})",
       "Failed to load mod configuration file, option 'value' is not a valid value, valid values "
       "are: 2d, 3d"},
      {R"({"type": "projection", "value": "3d", "texture_filename": "efb1_1x1_6"})",
       "Failed to load mod configuration file, value in 'texture_filename' is an efb without a "
       "count"},
  };
  for (const auto& [target, error] : cases)
  {
    // Doubled braces are literal ones to fmt. The target 7 gives {"groups": [{"targets": [7]}]},
    // so the error has to travel from the target through its group to the mod.
    const std::string json = fmt::format(R"({{"groups": [{{"targets": [{}]}}]}})", target);
    GraphicsModConfig mod;
    EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(mod.ReadFromJson(Parse(json))) << json; }), error);
  }
}

TEST(GraphicsModConfig, CopyNamesLoseTheirCount)
{
  // An empty expectation means the name is refused. The count marker needs no digits, so "efb1_n"
  // still gives "efb1". Names that start with "tex1" keep an "_n9" part untouched, and a bare
  // "efb" passes as an ordinary name.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"efb1_n000012_640x528_6", "efb1_640x528_6"},
      {"xfb1_n000012_640x528_6", "xfb1_640x528_6"},
      {"efb1_n5", "efb1"},
      {"efb1_n", "efb1"},
      {"efb1_640x528_6", std::nullopt},
      {"tex1_64x64_n9_6", "tex1_64x64_n9_6"},
      {"efb", "efb"},
  };
  for (const auto& [name, expected] : cases)
  {
    const std::string json = fmt::format(R"({{"texture_filename": "{}"}})", name);
    EXPECT_EQ(ReadTargetTextureName(Parse(json).get<picojson::object>()), expected) << name;
  }

  // Reads a target only for what it logs; the returned value is dropped.
  const auto without_count = [](std::string_view name) {
    return OnlyError([&] {
      ReadTarget(fmt::format(R"({{"type": "draw_started", "texture_filename": "{}"}})", name));
    });
  };
  EXPECT_EQ(without_count("efb1_640x528_6"),
            std::string(FAILED) + "value in 'texture_filename' is an efb without a count");
  EXPECT_EQ(without_count("xfb1"),
            std::string(FAILED) + "value in 'texture_filename' is a xfb without a count");
}

TEST(GraphicsModConfig, CopyTargetsReadSizeAndFormatFromTheName)
{
  // A case with info must succeed in silence. One without must fail, and error is then the tail
  // that follows the common "is not valid" text; an empty tail means the message ends there.
  struct Case
  {
    std::string_view name;
    std::optional<FBInfo> info;
    std::string_view error;
  };
  // A missing number reads as 0, so "x528" has width 0 and "640x" has height 0, while letters in
  // its place are an error. An "x" anywhere counts as a separator, which is why the format "0x0E"
  // is refused for too many matches. Formats 6 and 14 pass but 7 and 15 do not. Text after the
  // format, such as "_9", is ignored. The width 99999999999 is above the 32-bit limit of
  // 4294967295 and is reported as not a number.
  const Case cases[] = {
      {"efb1_640x528_6", FBInfo{528, 640, 6}, ""},
      {"xfb1_640x528_6_9", FBInfo{528, 640, 6}, ""},
      {"efb1_x528_6", FBInfo{528, 0, 6}, ""},
      {"efb1_0x10x0x20_0", std::nullopt,
       ", width and height separator found more matches than expected"},
      {"efb1_640x528_0x0E", std::nullopt,
       ", width and height separator found more matches than expected"},
      {"efb1_1x2x3_6", std::nullopt,
       ", width and height separator found more matches than expected"},
      {"efb1_640x528", std::nullopt, ""},
      {"efb1_640x528_", std::nullopt, ""},
      {"efb1_wx528_6", std::nullopt, ", width not a number"},
      {"efb1_640x_6", FBInfo{0, 640, 6}, ""},
      {"efb1_640x5h_6", std::nullopt, ", height not a number"},
      {"efb1_640_x528", std::nullopt, ", underscore after height is missing or incomplete"},
      {"efb1_640x528_f", std::nullopt, ", texture format is not a number"},
      {"efb1_640x528_7", std::nullopt, ", texture format is not valid"},
      {"efb1_640x528_15", std::nullopt, ", texture format is not valid"},
      {"efb1_640x528_14", FBInfo{528, 640, 14}, ""},
      {"efb1_99999999999x528_6", std::nullopt, ", width not a number"},
      {"efb1", std::nullopt, ", it is too short to name a copy"},
  };
  for (const Case& test : cases)
  {
    // The type stays "efb" even for names that start with "xfb1", so the prefix does not have to
    // agree with the type. These names carry no count, which this type accepts and "draw_started"
    // does not.
    const std::string json =
        fmt::format(R"({{"type": "efb", "texture_filename": "{}"}})", test.name);
    std::optional<GraphicsTargetConfig> target;
    const std::string error = OnlyError([&] { target = ReadTarget(json); });
    if (test.info)
    {
      // Stops the test before the empty optional would be dereferenced below.
      ASSERT_TRUE(target) << test.name;
      EXPECT_EQ(std::get<EFBTarget>(*target).texture_info, *test.info) << test.name;
      EXPECT_EQ(error, "") << test.name;
    }
    else
    {
      EXPECT_FALSE(target) << test.name;
      EXPECT_EQ(error, std::string(FAILED) + "value in 'texture_filename' is not valid" +
                           std::string(test.error));
    }
  }
}

TEST(GraphicsModConfig, ModFilesKnowWhereTheyLie)
{
  const Support::ScratchUserFolder user;
  const std::string path =
      user.Write("Load/GraphicMods/mymod/metadata.json", R"({"meta": {"title": "Mine"}})");
  // The relative path checked below is what remains after this folder is cut off, so the test is
  // pointless if the scratch folder is not in effect.
  ASSERT_EQ(File::GetUserPath(UserPathIndex::GraphicModsDir), user.Path("Load/GraphicMods/"));

  const std::optional<GraphicsModConfig> mod =
      GraphicsModConfig::Create(path, GraphicsModConfig::Source::User);
  ASSERT_TRUE(mod);
  EXPECT_EQ(mod->title, "Mine");
  EXPECT_EQ(mod->source, GraphicsModConfig::Source::User);
  EXPECT_EQ(mod->relative_path, "mymod/metadata.json");
  EXPECT_EQ(mod->GetAbsolutePath(), path);

  GraphicsModConfig system_mod;
  system_mod.source = GraphicsModConfig::Source::System;
  // Backslashes in a stored path come back as forward slashes. No file is needed, since the
  // absolute path is only put together from the source's base folder and this text.
  system_mod.relative_path = "sub\\metadata.json";
  EXPECT_EQ(system_mod.GetAbsolutePath(),
            WithForwardSlashes(File::GetSysDirectory()) + "Load/GraphicMods/sub/metadata.json");
}

TEST(GraphicsModConfig, UnusableModFilesAreRejected)
{
  const Support::ScratchUserFolder user;
  // The base folder is made over 200 characters long so that the path of "m.json" is shorter than
  // the base it is compared with. The files are written beside that folder, not in it.
  const std::string folder = user.Path(std::string(200, 'm') + "/");
  File::SetUserPath(UserPathIndex::GraphicModsDir, folder);
  const std::string broken = user.Write("broken.json", R"({"meta": )");
  const std::string missing = user.Path("missing.json");
  const std::string short_path = user.Write("m.json", "{}");
  const std::string wrong = user.Write("wrong.json", R"({"groups": [1]})");

  // Nothing follows the colon for a file that cannot be read. For the broken file below, the
  // parser's own words follow, so only the start is compared.
  EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(GraphicsModConfig::Create(missing, {})); }),
            "Failed to load graphics mod json file '" + missing + "' due to parse error: ");
  EXPECT_THAT(OnlyError([&] { EXPECT_FALSE(GraphicsModConfig::Create(broken, {})); }),
              testing::StartsWith("Failed to load graphics mod json file '" + broken +
                                  "' due to parse error: "));
  // This file also lies outside the base folder, yet the only error concerns its content: the
  // content is read before the location is checked.
  EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(GraphicsModConfig::Create(wrong, {})); }),
            std::string(FAILED) + "specified group is not a json object");
  EXPECT_EQ(OnlyError([&] { EXPECT_FALSE(GraphicsModConfig::Create(short_path, {})); }),
            "Failed to load graphics mod json file '" + short_path +
                "' due to it not matching the base path: " + folder);
}
}  // namespace
