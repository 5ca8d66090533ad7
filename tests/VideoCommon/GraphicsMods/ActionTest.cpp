/*
 * Makes the print, skip, move and scale actions from a name and json data, calls their hooks with
 * hand-filled argument records and compares what changed. Project and ScaleCopy wrap the records:
 * they point the action at their own copies and return those, so the caller's values stay as they
 * were and serve for comparison. Print and skip need no data, whereas move and scale are refused
 * without a json object.
 */
#include <array>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <picojson.h>

#include "Common/Math/Matrix.h"
#include "Support/LogCapture.h"
#include "VideoCommon/BackendInfo.h"
#include "VideoCommon/GraphicsModSystem/Runtime/GraphicsModActionFactory.h"

using testing::ElementsAre;

namespace
{
picojson::value Parse(std::string_view text)
{
  picojson::value value;
  // The parser returns its error text, which is empty on success, so a mistyped test text fails
  // here and is printed.
  EXPECT_EQ(picojson::parse(value, std::string(text)), "") << text;
  return value;
}

// The default parses well but is no object, which is just what move and scale have to refuse.
std::unique_ptr<GraphicsModAction> Create(std::string_view name, std::string_view data = "null")
{
  return CreateGraphicsModAction(name, Parse(data));
}

// A matrix whose elements are all different, so that every change shows.
Matrix4x4 Numbered()
{
  Matrix4x4 matrix;
  // Counts from 1 to 16, so that no element is 0, for which scaling would not show.
  for (size_t i = 0; i < matrix.data.size(); ++i)
    matrix.data[i] = float(i + 1);
  return matrix;
}

Matrix4x4 Project(GraphicsModAction& action, Matrix4x4 matrix)
{
  ProjectionArgs args = {.matrix = matrix.data.data()};
  // The action writes through the pointer into the by-value parameter, which is then returned.
  action.OnProjection(&args);
  return matrix;
}

struct CopySize
{
  u32 width;
  u32 height;
  bool operator==(const CopySize&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const CopySize& size)
  {
    return out << size.width << "x" << size.height;
  }
};

CopySize ScaleCopy(GraphicsModAction& action, CopySize guest, CopySize scaled)
{
  bool skip = false;
  EFBArgs args = {.texture_width = guest.width,
                  .texture_height = guest.height,
                  .skip = &skip,
                  .scaled_width = &scaled.width,
                  .scaled_height = &scaled.height};
  action.OnEFB(&args);
  // None of the actions passed here may ask to skip the copy; only its size may change.
  EXPECT_FALSE(skip);
  return scaled;
}
}  // namespace

TEST(GraphicsModActions, NamesAreExactAndDataMustBeAnObject)
{
  for (const char* name : {"print", "skip"})
    EXPECT_NE(Create(name), nullptr) << name;
  for (const char* name : {"move", "scale"})
  {
    EXPECT_NE(Create(name, R"({"X": 1})"), nullptr) << name;
    // Made anew for each name, so the count of 2 covers the two refusals below: the array and the
    // default null.
    const Support::LogCapture log(Common::Log::LogType::Video);
    EXPECT_EQ(Create(name, "[1, 2, 3]"), nullptr) << name;
    EXPECT_EQ(Create(name), nullptr) << name;
    EXPECT_EQ(log.Count("its action data is not a json object"), 2u) << name;
  }
  for (const char* name : {"Print", "SKIP", "", "custom"})
    EXPECT_EQ(Create(name), nullptr) << name;
}

TEST(GraphicsModActions, SkipSkipsDrawsAndCopies)
{
  const auto skip = Create("skip");
  bool draw_skipped = false, copy_skipped = false;
  DrawStartedArgs draw = {.skip = &draw_skipped};
  EFBArgs copy = {.skip = &copy_skipped};
  skip->OnDrawStarted(&draw);
  skip->OnEFB(&copy);
  EXPECT_TRUE(draw_skipped);
  EXPECT_TRUE(copy_skipped);

  // Null records and pointers are passed over.
  skip->OnDrawStarted(nullptr);
  skip->OnEFB(nullptr);
  DrawStartedArgs no_flag;
  skip->OnDrawStarted(&no_flag);
}

TEST(GraphicsModActions, MoveTranslatesBeforeTheProjection)
{
  const Matrix4x4 before = Numbered();
  // The "2" is a string and not a number, so Y counts as 0 and only X moves.
  const Matrix4x4 after = Project(*Create("move", R"({"X": 1, "Y": "2"})"), before);
  for (u32 row = 0; row < 4; ++row)
  {
    for (u32 column = 0; column < 3; ++column)
      EXPECT_EQ(after.data[row * 4 + column], before.data[row * 4 + column]);
    // Moving by 1 in X adds each row's first element to its last: row 0 goes from 4 to 5, row 1
    // from 8 to 13.
    EXPECT_EQ(after.data[row * 4 + 3], before.data[row * 4 + 3] + before.data[row * 4]) << row;
  }

  const Matrix4x4 all_three = Project(*Create("move", R"({"X": 1, "Y": 2, "Z": 3})"), before);
  // The translation stands on the right, so it is applied before the projection. The last element
  // of row 0 becomes 4 + 1 * 1 + 2 * 2 + 3 * 3 = 18.
  EXPECT_EQ(all_three.data, (before * Matrix4x4::Translate({1, 2, 3})).data);
}

TEST(GraphicsModActions, ScaleStretchesTheProjection)
{
  const Matrix4x4 before = Numbered();
  Matrix4x4 expected = before;
  // Elements 0 and 5 scale x and y: 1 becomes 2 and 6 becomes 3. The Z of 9 has no effect on the
  // matrix.
  expected.data[0] *= 2;
  expected.data[5] *= 0.5f;
  EXPECT_EQ(Project(*Create("scale", R"({"X": 2, "Y": 0.5, "Z": 9})"), before).data, expected.data);

  // Without "X" the first element is lost: what mods have always seen.
  expected.data[0] = 0;
  expected.data[5] = before.data[5] * 0.5f;
  EXPECT_EQ(Project(*Create("scale", R"({"Y": 0.5})"), before).data, expected.data);
}

TEST(GraphicsModActions, ScaleResizesCopiesFromTheirGuestSize)
{
  const u32 largest = g_backend_info.MaxTextureSize;
  struct Case
  {
    const char* data;
    CopySize expected;
  };
  // Factors apply to the guest size of 320 by 240, not to the scaled 960 by 720: 2 and 0.5 give
  // 640 and 120. A factor that is zero, negative or no number keeps the scaled side. Tiny results
  // such as 320 * 0.0001 are raised to 1, and huge ones stop at the largest texture size.
  const Case cases[] = {
      {R"({"X": 2, "Y": 0.5})", {640, 120}},
      {R"({"X": 0, "Y": 1})", {960, 240}},
      {R"({"X": -2, "Y": "3"})", {960, 720}},
      {R"({"X": 0.0001, "Y": 0.001})", {1, 1}},
      {R"({"X": 1e30, "Y": 100})", {largest, largest}},
  };
  for (const Case& c : cases)
  {
    const auto scale = Create("scale", c.data);
    EXPECT_EQ(ScaleCopy(*scale, {320, 240}, {960, 720}), c.expected) << c.data;
  }
}

TEST(GraphicsModActions, PrintLogsWhatReachesIt)
{
  const Support::LogCapture log(Common::Log::LogType::Video);
  const auto print = Create("print");
  DrawStartedArgs draw;
  print->OnDrawStarted(&draw);
  ScaleCopy(*print, {320, 240}, {640, 480});
  print->OnEFB(nullptr);
  Matrix4x4 matrix = Numbered();
  ProjectionArgs projection = {.matrix = matrix.data.data()};
  print->OnProjection(&projection);
  print->OnProjectionAndTexture(&projection);
  TextureLoadArgs load = {.texture_name = "tex1_8x8_0123456789abcdef_5"};
  print->OnTextureLoad(&load);
  print->OnTextureLoad(nullptr);
  print->OnFrameEnd();

  // Eight calls give five lines: the two null records and the end of the frame log nothing.
  EXPECT_THAT(log.Texts(),
              ElementsAre("OnDrawStarted Called",
                          "OnEFB Called. Original [320, 240], Scaled [640, 480]",
                          "OnProjection Called", "OnProjectionAndTexture Called",
                          "OnTextureLoad Called.  Texture: tex1_8x8_0123456789abcdef_5"));
  // Print may only look at the projection, so the matrix must come through unchanged.
  EXPECT_EQ(matrix.data, Numbered().data);
}
