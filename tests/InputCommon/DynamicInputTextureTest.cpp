/*
 * Checks the painting of button pictures into a game's textures, from the JSON description to the
 * finished PNG. The painting tests write a pack into a scratch user folder, let the manager load
 * it and generate with a set of bindings, then look at single pixels of the output. Others build a
 * DITConfiguration straight from a description and examine its log message or parsed textures, and
 * the last calls the scaling and copying functions on small images in memory. A new pack
 * overwrites the previous one, so the manager has to load again before it generates.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Core/Config/ConfigManager.h"
#include "InputCommon/DynamicInputTextures/DITImage.h"
#include "InputCommon/DynamicInputTextures/DynamicInputTextureManager.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

using namespace InputCommon::DynamicInputTextures;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
// Alpha sits in the top byte and red in the lowest, so a fully transparent pixel is 0.
constexpr u32 RED = 0xFF0000FF, BLUE = 0xFFFF0000, GREY = 0xFF808080;
constexpr const char* GAME = "GQZE4K";

class DynamicInputTextures : public testing::Test
{
protected:
  // The members are built before this body runs, so the scratch folder and settings are in place
  // when the game is set.
  DynamicInputTextures() { ConfigManager::GetInstance().SetRunningGameFromID(GAME); }

  // A pack in the game's folder: a grey base image, a red A and a blue B picture, and one
  // description file.
  std::string WritePack(std::string_view json)
  {
    const std::string folder = m_user.Path(fmt::format("Load/DynamicInputTextures/{}/", GAME));
    File::CreateDirs(folder);
    WriteImageFile(folder + "base.png", DITImage(64, 32, GREY));
    WriteImageFile(folder + "a.png", DITImage(32, 32, RED));
    WriteImageFile(folder + "b.png", DITImage(16, 16, BLUE));
    return m_user.Write(fmt::format("Load/DynamicInputTextures/{}/pack.json", GAME), json);
  }

  // Paints with GCPad1 bound to the keyboard as given.
  void Generate(std::string_view bindings)
  {
    IniDocument document;
    document.Load(
        m_user.Write("Config/GCPadNew.ini",
                     fmt::format("[GCPad1]\nDevice = XInput2/0/Keyboard Mouse\n{}", bindings)));
    // Reads the packs afresh, so that one rewritten since the last call counts. GCPad2 has no
    // section in the document and must be passed over.
    m_manager.Load();
    m_manager.GenerateTextures(document, {"GCPad1", "GCPad2"});
  }

  std::optional<DITImage> Output(std::string_view name = "tex1_64x32_0123456789abcdef_6.png",
                                 std::string_view folder = "GQZE4K_Generated")
  {
    return ReadImageFile(m_user.Path(fmt::format("Load/Textures/{}/{}", folder, name)));
  }

  // Declared first so that it outlives the settings and the manager, which are destroyed before
  // it.
  Support::ScratchUserFolder m_user;
  GuestRun::Environment m_settings;
  InputCommon::DynamicInputTextureManager m_manager;
};

// The region text lands inside A's list, so it may hold several regions separated by commas. The
// extra text goes after the output_textures object, at the root, and has to bring its own leading
// comma.
std::string Pack(std::string_view region, std::string_view extra = "",
                 std::string_view output = "tex1_64x32_0123456789abcdef_6.png")
{
  return fmt::format(R"({{"output_textures": {{"{}": {{
      "image": "base.png",
      "emulated_controls": {{"GCPad1": {{"Buttons/A": [{}], "Buttons/B": [[0, 0, 16, 16]]}}}},
      "host_controls": {{"XInput2/0/Keyboard Mouse": {{"`X`": "a.png", "`Z`": "b.png"}}}}}}}}{}}})",
                     output, region, extra);
}

u32 At(const DITImage& image, u32 x, u32 y)
{
  return image.pixels.at(y * image.width + x);
}
}  // namespace

TEST_F(DynamicInputTextures, PicturesAreFittedIntoTheirRegions)
{
  WritePack(Pack("[0, 0, 64, 32]"));
  Generate("Buttons/A = `X`\nButtons/B = `Z`");
  // A's 32 by 32 picture fills the height of the 64 by 32 region, which leaves (64 - 32) / 2 = 16
  // columns on each side, so red covers 16 to 47. The margins read 0 and not GREY: the base image
  // is replaced there too.
  const std::optional<DITImage> fitted = Output();
  ASSERT_TRUE(fitted);
  ASSERT_EQ(fitted->width, 64u);
  // A square picture in a wide region: centred, with transparent columns on both sides.
  EXPECT_EQ(At(*fitted, 15, 20), 0u);
  EXPECT_EQ(At(*fitted, 16, 20), RED);
  EXPECT_EQ(At(*fitted, 47, 20), RED);
  EXPECT_EQ(At(*fitted, 48, 20), 0u);
  // B's picture has the size of its region, over A's, which was drawn first.
  EXPECT_EQ(At(*fitted, 0, 0), BLUE);
  EXPECT_EQ(At(*fitted, 15, 15), BLUE);
  EXPECT_EQ(At(*fitted, 16, 16), RED);
  EXPECT_TRUE(File::Exists(m_user.Path("Load/Textures/GQZE4K_Generated/gameids/GQZE4K.txt")));

  WritePack(Pack("[0, 0, 64, 32]", R"(, "preserve_aspect_ratio": false)"));
  Generate("Buttons/A = `X`");
  const std::optional<DITImage> stretched = Output();
  ASSERT_TRUE(stretched);
  EXPECT_EQ(At(*stretched, 0, 31), RED);
  EXPECT_EQ(At(*stretched, 63, 31), RED);

  // The region is drawn from its first corner, so this one lies outside the image.
  WritePack(Pack("[64, 32, 0, 0], [8, 4, 12, 8]"));
  Generate("Buttons/A = `X`");
  // The first region is 64 wide and 32 high but starts at (64, 32), so the base stays grey; the
  // second is painted all the same.
  const std::optional<DITImage> reversed = Output();
  ASSERT_TRUE(reversed);
  EXPECT_EQ(At(*reversed, 63, 31), GREY);
  EXPECT_EQ(At(*reversed, 9, 5), RED);
}

TEST_F(DynamicInputTextures, TexturesAreWrittenOnlyForBoundControllers)
{
  WritePack(Pack("[0, 0, 64, 32]"));
  // Without a section for GCPad1 not even the output folder is made. This has to come before the
  // call of Generate below, which creates it.
  IniDocument empty;
  m_manager.Load();
  m_manager.GenerateTextures(empty, {"GCPad1"});
  EXPECT_FALSE(File::Exists(m_user.Path("Load/Textures/GQZE4K_Generated")));

  // A binding without a picture leaves the image as it was, and it is still written.
  Generate("Buttons/A = `Q`");
  const std::optional<DITImage> unchanged = Output();
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(At(*unchanged, 32, 16), GREY);
}

TEST_F(DynamicInputTextures, RegionsLargerThanTheImageAreSkipped)
{
  // The offsets fit a signed 32-bit number, so their size is the only obstacle: stretching to them
  // would take 4 * 10^18 pixels. The region has to be refused before any scaling, and the next one
  // must still be painted.
  WritePack(Pack("[0, 0, 2000000000, 2000000000], [0, 0, 64, 32]",
                 R"(, "preserve_aspect_ratio": false)"));
  Generate("Buttons/A = `X`");
  const std::optional<DITImage> image = Output();
  ASSERT_TRUE(image);
  EXPECT_EQ(At(*image, 40, 20), RED);
}

TEST_F(DynamicInputTextures, BadDescriptionsAreRefused)
{
  const std::string fine = R"("a.png": {"image": "base.png", "emulated_controls": {},
                                         "host_controls": {"": {}}})";
  // Pairs each description with a piece of the message it must give. 2 is within bounds but not a
  // valid specification, while 256 and -1 already fail the bounds check. 1e12 is a number, yet it
  // is refused as an offset. The bad output names come with complete textures, so that the name is
  // the only thing wrong.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"specification": 2, "output_textures": {}})", "specification '2' is invalid"},
      {R"({"specification": 256, "output_textures": {}})",
       "specification '256' is not within bounds"},
      {R"({"specification": -1, "output_textures": {}})",
       "specification '-1' is not within bounds"},
      {R"({"output_textures": []})",
       "because 'output_textures' is missing or was not of type object"},
      {fmt::format(R"({{"output_textures": {{{}, "b.png": {{"emulated_controls": {{}}}}}}}})",
                   fine),
       "because required fields 'image', or 'emulated_controls' are either missing or the "
       "incorrect type"},
      {R"({"output_textures": {"a.png": 3}})", "required fields 'image', or 'emulated_controls'"},
      {R"({"output_textures": {"a.png": {"image": "gone.png", "emulated_controls": {}}}})",
       "gone.png' could not be loaded"},
      {R"({"output_textures": {"a.png": {"image": "base.png", "emulated_controls": {"GCPad1": 1}}}})",
       "because 'emulated_controls' map key 'GCPad1' is incorrect type.  Expected map  "},
      {R"({"output_textures": {"a.png": {"image": "base.png",
           "emulated_controls": {"GCPad1": {"Buttons/A": 1}}}}})",
       "emulated controller 'GCPad1' key 'Buttons/A' has incorrect value type.  Expected array "},
      {R"({"output_textures": {"a.png": {"image": "base.png",
           "emulated_controls": {"GCPad1": {"Buttons/A": [1]}}}}})",
       "has a region with the incorrect type.  Expected array "},
      {R"({"output_textures": {"a.png": {"image": "base.png",
           "emulated_controls": {"GCPad1": {"Buttons/A": [[1, 2, 3]]}}}}})",
       "has a region that does not have 4 offsets (left, top, right, bottom)."},
      {R"({"output_textures": {"a.png": {"image": "base.png",
           "emulated_controls": {"GCPad1": {"Buttons/A": [[1, 2, 3, 1e12]]}}}}})",
       "has a region that has the incorrect offset type."},
      {R"({"output_textures": {"a.png": {"image": "base.png", "emulated_controls": {},
           "host_controls": "keyboard"}}})",
       "because field 'host_controls' is missing "},
      {R"({"output_textures": {"a.png": {"image": "base.png", "emulated_controls": {},
           "host_controls": {"k": 1}}}})",
       "because 'host_controls' map key 'k' is incorrect type "},
      {R"({"generated_folder_name": "../../Config", "output_textures": {}})",
       "'generated_folder_name' '../../Config' leads outside the texture folder"},
      {R"({"output_textures": {"..\\..\\evil.png": {"image": "base.png", "emulated_controls": {},
           "host_controls": {"": {}}}}})",
       "output name '..\\..\\evil.png' leads outside the texture folder"},
      {R"({"output_textures": {"/tmp/evil.png": {"image": "base.png", "emulated_controls": {},
           "host_controls": {"": {}}}}})",
       "output name '/tmp/evil.png' leads outside the texture folder"},
      {"[]", "because its root is not an object"},
      {"{", "due to parse error: "},
  };
  for (const auto& [json, error] : cases)
  {
    const std::string path = WritePack(json);
    const Support::LogCapture log(Common::Log::LogType::Video);
    const DITConfiguration configuration(path);
    // ElementsAre with one matcher also demands exactly one message, so a fault may not set off a
    // chain of others.
    EXPECT_THAT(log.Texts(), ElementsAre(HasSubstr(error))) << json;
    EXPECT_THAT(log.Texts(), ElementsAre(HasSubstr(path))) << json;
  }

  // What was read before the fault stays.
  const DITConfiguration partial(WritePack(fmt::format(
      R"({{"output_textures": {{{}, "b.png": {{"emulated_controls": {{}}}}}}}})", fine)));
  ASSERT_EQ(partial.GetTextures().size(), 1u);
  EXPECT_EQ(partial.GetTextures()[0].output_name, "a.png");
  // The description gives no folder name, so it is formed from the running game's id.
  EXPECT_EQ(partial.GetTextures()[0].generated_folder_name, "GQZE4K_Generated");
}

TEST_F(DynamicInputTextures, HostControlsFallBackAndTakeTextForms)
{
  // The texture's host_controls is not an object, which is an error when there are no defaults, as
  // the "keyboard" case above shows; here the defaults take its place. Numbers and booleans given
  // as pictures become text, 2 without decimals.
  const DITConfiguration configuration(WritePack(R"({
      "specification": 1, "generated_folder_name": "Prompts",
      "default_host_controls": {"": {"`X`": "a.png", "`Y`": 2, "`Z`": 2.5, "`W`": true}},
      "output_textures": {"t.png": {"image": "base.png",
                                    "emulated_controls": {"GCPad1": {"Buttons/A": [[74, 52, 10, 20]]}},
                                    "host_controls": "not an object"}}})"));
  ASSERT_EQ(configuration.GetTextures().size(), 1u);
  const DITOutputTexture& texture = configuration.GetTextures()[0];
  EXPECT_EQ(texture.generated_folder_name, "Prompts");
  const auto& host = texture.host_controls.at("");
  EXPECT_EQ(host.at("`X`"), "a.png");
  EXPECT_EQ(host.at("`Y`"), "2");
  EXPECT_EQ(host.at("`Z`"), "2.5");
  EXPECT_EQ(host.at("`W`"), "true");
  // Sizes are absolute differences, 74 - 10 = 64 and 52 - 20 = 32, while left keeps its 74: the
  // corners are not swapped into order.
  const DITRect& rect = texture.emulated_controls.at("GCPad1").at("Buttons/A").at(0);
  EXPECT_EQ(rect.Width(), 64u);
  EXPECT_EQ(rect.Height(), 32u);
  EXPECT_EQ(rect.left, 74);
}

TEST(DynamicInputTextureImages, ScalingSamplesTheNearestPixel)
{
  DITImage source(2, 1, 0);
  source.pixels = {RED, BLUE};
  const DITImage wide = ScaleImage(source, 4, 1);
  EXPECT_THAT(wide.pixels, ElementsAre(RED, RED, BLUE, BLUE));
  const DITImage tall = ScaleImage(source, 4, 2);
  EXPECT_THAT(tall.pixels, ElementsAre(RED, RED, BLUE, BLUE, RED, RED, BLUE, BLUE));
  EXPECT_TRUE(ScaleImage(source, 0, 3).pixels.empty());

  // A difference of 5 rows is split with the larger half above.
  const DITImage fitted = ScaleImageFit(DITImage(4, 2, RED), 4, 7, GREY);
  // The picture already has the full width, so it stays 2 rows high, with 3 rows of GREY above and
  // 2 below, and lies in rows 3 and 4.
  EXPECT_EQ(At(fitted, 0, 2), GREY);
  EXPECT_EQ(At(fitted, 0, 3), RED);
  EXPECT_EQ(At(fitted, 0, 4), RED);
  EXPECT_EQ(At(fitted, 0, 5), GREY);

  DITImage destination(4, 4, 0);
  // A target that crosses the edge is not clipped but refused as a whole, although its pixel at
  // (3, 3) would fit.
  CopyImageRect(DITImage(2, 2, RED), destination, {0, 0, 2, 2}, {3, 3, 5, 5});
  EXPECT_THAT(destination.pixels, testing::Each(0u));
  // The source is 2 rows high and the target 3, which also runs past the bottom.
  CopyImageRect(DITImage(2, 2, RED), destination, {0, 0, 2, 2}, {2, 2, 4, 5});
  EXPECT_THAT(destination.pixels, testing::Each(0u));
  // Right and bottom are exclusive, so 4 is still inside a 4 by 4 image.
  CopyImageRect(DITImage(2, 2, RED), destination, {0, 0, 2, 2}, {2, 2, 4, 4});
  EXPECT_EQ(At(destination, 3, 3), RED);
  EXPECT_EQ(At(destination, 1, 1), 0u);
}
