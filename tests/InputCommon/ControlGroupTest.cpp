/*
 * Checks how controller groups turn settings and input expressions into state, and what they write
 * back as settings. A test builds a group, loads it from a map of keys, sets the named inputs that
 * the expressions read, and compares what the group's getters return. Loading also binds the
 * expressions to the fixture's inputs, so it comes before the readings that depend on them. Inputs
 * keep their value until the test sets them again, so the steps within a test build on each other.
 * Tests that depend on time advance it through the fixture between polls.
 */
#include <cstring>

#include "InputCommon/ControlState.h"
#include "InputCommon/ControllerEmu/Groups/AnalogStick.h"
#include "InputCommon/ControllerEmu/Groups/Attachments.h"
#include "InputCommon/ControllerEmu/Groups/Buttons.h"
#include "InputCommon/ControllerEmu/Groups/Gestures.h"
#include "InputCommon/ControllerEmu/Groups/Pointing.h"
#include "InputCommon/ControllerEmu/Groups/Sensors.h"
#include "InputCommon/ControllerEmu/Groups/Triggers.h"
#include "InputFixture.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

using namespace ControllerEmu;

namespace
{
using Keys = std::map<std::string, std::string>;

class ControlGroups : public InputFixture
{
protected:
  // Loading sets the expressions and UpdateReferences then ties their names to the fixture's
  // inputs. Keys left out fall back to their defaults, so loading an empty map resets a group.
  void Load(ControlGroup& group, const Keys& keys)
  {
    IniDocument::Section section;
    for (const auto& [key, value] : keys)
      section.Set(key, value);
    group.LoadConfig(section, "");
    group.UpdateReferences(GetEnvironment());
  }

  // The result is a sorted map, so comparisons do not depend on the order in which a group writes
  // its keys.
  static Keys Save(const ControlGroup& group)
  {
    IniDocument::Section section;
    group.SaveConfig(section, "");
    Keys keys;
    for (const auto& [key, value] : section.GetEntries())
      keys[key] = value;
    return keys;
  }
};

// The smallest attachment that can have a binding: its one group and one input give keys such as
// "First/G/Z".
struct Attachment final : ControlGroupContainer
{
  explicit Attachment(std::string name) : name(std::move(name))
  {
    AddGroup<Buttons>("G").AddInputNamed(Translatability::Translate, "Z");
  }
  std::string GetName() const override { return name; }

  std::string name;
};

// Angles run counter-clockwise from the positive x axis: -45 degrees at radius 1 is about (0.707,
// -0.707).
Vec2d AtDegrees(double degrees, double radius = 1)
{
  const double angle = ciface::DegreesToRadians(degrees);
  return Vec2d{std::cos(angle), std::sin(angle)} * radius;
}
}  // namespace

TEST_F(ControlGroups, SticksAreReshapedToTheirGate)
{
  // Eight radii in percent, 45 degrees apart: 100 on the axes and 141.42 on the diagonals describe
  // a square. Its corner (1, -1) is 1.414 long, the full radius there, and so lands on the gate at
  // radius 1.
  const Keys::value_type square = {"S/Calibration", "100 141.42 100 141.42 100 141.42 100 141.42"};
  const Keys::value_type circle = {"S/Calibration", "100"};
  // Each case holds the keys, the raw position and the expected one. A dead zone of 20 turns 0.6
  // into (0.6 - 0.2) / 0.8 = 0.5. The gate is an octagon, so a full circle at 22.5 degrees, the
  // middle of a side, is cut to cos(pi / 8), about 0.924. With notches, 42 degrees is 3 away from
  // 45 and snaps, 35 is 10 away and stays, and at radius 0.8 nothing snaps.
  const std::tuple<Keys, Vec2d, Vec2d> cases[] = {
      {{}, {1, 1}, {1, 1}},
      {{square}, {-1, 0}, {-1, 0}},
      {{square}, {1, -1}, AtDegrees(-45)},
      {{circle}, AtDegrees(22.5), AtDegrees(22.5, std::cos(std::numbers::pi / 8))},
      {{{"S/Calibration", "0 0 0 0"}}, {0.5, 0}, {0.5, 0}},
      {{{"S/Dead Zone", "20"}}, {0.6, 0}, {0.5, 0}},
      {{{"S/Dead Zone", "100"}}, {1, 0}, {0, 0}},
      {{{"S/Gate Size", "50"}, circle}, {0, 1}, {0, 0.5}},
      {{{"S/Center", "10 -20"}}, {0.1, -0.2}, {0, 0}},
      {{{"S/Modifier", "+1"}}, {1, 0}, {0.5, 0}},
      {{{"S/Virtual Notches", "10"}, circle}, AtDegrees(42), AtDegrees(45)},
      {{{"S/Virtual Notches", "10"}}, AtDegrees(35), AtDegrees(35)},
      {{{"S/Virtual Notches", "10"}}, AtDegrees(42, 0.8), AtDegrees(42, 0.8)},
  };
  // The keys are taken by value because the stick's own bindings are added to them below.
  for (auto [keys, input, expected] : cases)
  {
    SCOPED_TRACE(testing::PrintToString(keys));
    OctagonAnalogStick stick("S", 1.0);
    // The inputs are stored one higher and the expressions take the one off again, so Right and Up
    // alone cover both directions: x = -1 is stored as 0 and read as 0 - 1.
    keys.insert({{"S/Right", "A - 1"}, {"S/Up", "B - 1"}});
    Load(stick, keys);
    State("A") = input.x + 1;
    State("B") = input.y + 1;
    EXPECT_NEAR(stick.GetState().x, expected.x, 1e-4);
    EXPECT_NEAR(stick.GetState().y, expected.y, 1e-4);
  }
}

TEST_F(ControlGroups, OnlyWhatDiffersFromTheDefaultsIsSaved)
{
  OctagonAnalogStick stick("S", 0.8);
  // Decimal commas, spaces and a line break are accepted and saved in one form: "50,5" becomes
  // "50.5". "50x" is no number and a centre of three values is no position, so both keep their
  // defaults and are not saved. The gate size of 80 equals the 0.8 given to the constructor and is
  // left out too.
  Load(stick, {{"S/Up", "A |\nB"},
               {"S/Up/Range", "50,5"},
               {"S/Down/Range", "50x"},
               {"S/Modifier/Range", "100"},
               {"S/Dead Zone", " 12,5 "},
               {"S/Gate Size", "80"},
               {"S/Virtual Notches", "A * 45"},
               {"S/Calibration", "50 x"},
               {"S/Center", "1 2 3"}});
  EXPECT_EQ(Save(stick), (Keys{{"S/Up", "A | B"},
                               {"S/Up/Range", "50.5"},
                               {"S/Modifier/Range", "100.0"},
                               {"S/Dead Zone", "12.5"},
                               {"S/Virtual Notches", "A * 45"},
                               {"S/Calibration", "50.00 100.00"}}));
  Load(stick, {});
  EXPECT_EQ(Save(stick), Keys{});
}

TEST_F(ControlGroups, ASettingFollowsItsExpressionWhileTheGateIsOpen)
{
  IRPassthrough group("G", "G");
  EXPECT_FALSE(group.IsEnabled());
  Load(group, {{"G/Enabled", "A"}, {"G/Object 4 Size", "0.5"}});
  // Keys count the objects from 1 and the getter counts from 0, so index 3 is object 4.
  EXPECT_EQ(group.GetObjectSize(3), 0.5);
  State("A") = 0.5;
  EXPECT_TRUE(group.IsEnabled());

  // While the gate is closed the setting holds its last value, so the drop of A to 0 shows only
  // once the gate opens again.
  ControlReference::SetInputGate(false);
  State("A") = 0;
  EXPECT_TRUE(group.IsEnabled());
  ControlReference::SetInputGate(true);
  EXPECT_FALSE(group.IsEnabled());
}

TEST_F(ControlGroups, AttachmentsAreSelectedByNameOrByExpression)
{
  Attachments group("Extension");
  for (const char* name : {"None", "First", "Second"})
    group.AddAttachment(std::make_unique<Attachment>(name));
  std::vector<int> changes;
  const auto hook = group.GetSelection().Subscribe([&](int value) { changes.push_back(value); });

  const Keys by_name = {{"Extension", "Second"}, {"First/G/Z", "B"}};
  Load(group, by_name);
  EXPECT_EQ(group.GetSelectedAttachment(), 2u);
  // The binding of "First" is saved although "Second" is selected.
  EXPECT_EQ(Save(group), by_name);
  EXPECT_TRUE(group.GetAttachmentList()[1]->GetGroups()[0]->HasBoundInput());

  Load(group, {{"Extension", "A - 1"}});
  // A is 0 here, so the expression gives -1, which the getter turns into the first attachment; at
  // 2.4 it gives 1.4, which is cut to 1.
  EXPECT_EQ(group.GetSelectedAttachment(), 0u);
  State("A") = 2.4;
  EXPECT_EQ(group.GetSelectedAttachment(), 1u);
  Load(group, {});
  EXPECT_EQ(Save(group), Keys{});
  // Subscribers see the raw selection, -1 included. The name gives 2, the change to an expression
  // 0 and then -1, the higher reading 1, and the empty load 0.
  EXPECT_EQ(changes, (std::vector{2, 0, -1, 1, 0}));
}

TEST_F(ControlGroups, TheGyroscopeLearnsItsDriftWhileItLiesStill)
{
  IMUGyroscope gyroscope("G", "G");
  EXPECT_FALSE(gyroscope.GetState(true));
  Load(gyroscope, {{"G/Pitch Down", "A"}});
  // Each round advances the clock by the interval in milliseconds before it polls. The last call
  // passes false and reads the result without adding another reading.
  const auto poll = [&](double reading, int count, int interval) {
    State("A") = reading;
    for (int i = 0; i < count; ++i)
    {
      Advance(interval);
      gyroscope.GetState(true);
    }
    return gyroscope.GetState(false)->x;
  };
  // The first reading is taken as the resting value, so 0.5 reads as 0, and 1.5 then reads as 1.5
  // - 0.5 = 1. After 2.9 seconds that still holds; 0.2 seconds more complete the period and 1.5
  // becomes the new rest. The last run lasts 10 seconds, but at only 10 readings a second nothing
  // is learnt, and 2.5 - 1.5 = 1 remains.
  EXPECT_EQ(poll(0.5, 1, 10), 0);
  EXPECT_EQ(poll(1.5, 290, 10), 1) << "still for less than the period";
  EXPECT_EQ(poll(1.5, 20, 10), 0);
  EXPECT_EQ(poll(2.5, 100, 100), 1) << "too few readings a second";
}

TEST_F(ControlGroups, ARelativeCursorMovesStopsAndHides)
{
  Cursor cursor("C", "C");
  Load(cursor, {{"C/Right", "A"},
                {"C/Recenter", "B"},
                {"C/Relative Input Hold", "C"},
                {"C/Relative Input", "True"},
                {"C/Auto-Hide", "True"}});
  const auto after = [&](int milliseconds) {
    Advance(milliseconds);
    return cursor.GetState(true);
  };
  State("A") = 1;
  // The cursor covers 2 units a second, so 250 ms move it by 0.5; the next second would take it
  // past the edge, where it stops at 1.
  EXPECT_NEAR(after(250).x, 0.5, 1e-9);
  EXPECT_EQ(after(1000).x, 1);
  // A is still held, but a cursor resting at the edge counts as still, and it hides 2500 ms after
  // the previous poll.
  EXPECT_TRUE(after(2499).IsVisible());
  EXPECT_FALSE(after(1).IsVisible());
  State("B") = 1;
  EXPECT_EQ(after(1).x, 0);
  // Holding this input suspends relative movement, so the cursor jumps to A's own position of 1;
  // relative movement would cover only 0.002 in this millisecond.
  State("C") = 1;
  EXPECT_NEAR(after(1).x, 1, 1e-9);
}

// A group keeps what it worked out for the last position; what it gives is still what a group that
// sees the position for the first time gives, down to the sign of a zero.
TEST_F(ControlGroups, AReshapingThatIsKeptFollowsEveryChange)
{
  const auto reshaped = [this](ReshapableInput& group, const Keys& keys) {
    Load(group, keys);
    return group.GetReshapableState(true);
  };
  // Bytes are compared because == treats 0.0 and -0.0 as equal.
  const auto same = [](Vec2d a, Vec2d b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
  const Keys axes = {{"G/Right", "A"}, {"G/Up", "B"}, {"G/Forward", "A"}};
  const Keys narrow = {{"G/Right", "A"}, {"G/Up", "B"}, {"G/Angle", "30"}, {"G/Gate Size", "40"}};
  // The steps repeat a position with the same keys, change only the keys, and change only the sign
  // of a zero; a kept result that missed one of these would differ from the fresh group's.
  const std::tuple<Vec2d, Keys> steps[] = {
      {{0.3, 0.4}, axes},  {{0.3, 0.4}, axes},   {{0.3, 0.4}, narrow}, {{0, 0}, narrow},
      {{-0.0, 0}, narrow}, {{-0.0, -0.0}, axes}, {{0.95, 0.1}, axes},  {{0.95, 0.1}, narrow},
  };
  Tilt tilt("G");
  Cursor cursor("G", "G");
  OctagonAnalogStick stick("G", 1.0);
  for (const auto& [position, keys] : steps)
  {
    SCOPED_TRACE(testing::PrintToString(position.x) + " " + testing::PrintToString(position.y));
    State("A") = position.x;
    State("B") = position.y;
    // These are new in each round, while the three groups above live through all steps and carry
    // their kept results along.
    Tilt fresh_tilt("G");
    Cursor fresh_cursor("G", "G");
    OctagonAnalogStick fresh_stick("G", 1.0);
    EXPECT_TRUE(same(reshaped(tilt, keys), reshaped(fresh_tilt, keys)));
    EXPECT_TRUE(same(reshaped(cursor, keys), reshaped(fresh_cursor, keys)));
    EXPECT_TRUE(same(reshaped(stick, keys), reshaped(fresh_stick, keys)));
  }
}

TEST_F(ControlGroups, MotionGroupsApplyTheirUnitsSignsAndDeadZones)
{
  State("A") = 0.75;
  // The dead zone of 50 turns 0.75 into (0.75 - 0.5) / 0.5 = 0.5, the value behind most results
  // below. The accelerometer's expected values show the undiminished 0.75.
  const Keys keys = {{"G/Dead Zone", "50"}, {"G/Forward", "A"}, {"G/Y", "A"}, {"G/Left", "A"}};
  Swing swing("G");
  Tilt tilt("G");
  Shake shake("G", -1);
  Slider slider("G");
  Triggers triggers("G");
  IMUAccelerometer accelerometer("G", "G");
  // The inputs must exist before the keys are loaded, or "G/Y" would have nothing to bind to.
  triggers.AddInputs(Translatability::Translate, {"X", "Y"});
  EXPECT_FALSE(accelerometer.GetState());
  for (ControlGroup* group : std::initializer_list<ControlGroup*>{&swing, &tilt, &shake, &slider,
                                                                  &triggers, &accelerometer})
  {
    Load(*group, keys);
  }

  EXPECT_FLOAT_EQ(swing.GetState().x, -0.25f);
  EXPECT_FLOAT_EQ(swing.GetState().z, 0.25f);
  EXPECT_NEAR(tilt.GetReshapableState(true).y, 0.5 * 85 / 180, 1e-9);
  EXPECT_EQ(shake.GetState(), (Vec3f{0, 0.5f, 0}));
  EXPECT_EQ(shake.GetIntensity(), -0.1);
  EXPECT_EQ(slider.GetState(), -0.5);
  // The override's 3.0 takes the place of the input and is limited to 1.
  EXPECT_EQ(slider.GetState([](auto, auto, double) { return 3.0; }), 1);
  EXPECT_EQ(triggers.GetState()[1], 0.5);
  EXPECT_EQ(accelerometer.GetState(), (Vec3f{0.75f, -0.75f, 0}));
}

TEST_F(ControlGroups, AToggleFlipsOnceForEachPress)
{
  ToggleButtons group("G");
  group.AddInput("Toggle", true);
  group.AddInput("Hold", false);
  Load(group, {{"G/Toggle", "A"}, {"G/Hold", "A"}});
  // Press, hold, release, press again: the toggle changes only on the two presses, while the plain
  // button follows the input throughout.
  for (const auto& [pressed, on] : {std::pair(1, true), {1, true}, {0, true}, {1, false}})
  {
    State("A") = pressed;
    group.UpdateState();
    EXPECT_EQ(group.GetActiveStates(), (std::vector<bool>{on, pressed != 0}));
  }
  // One message for each flip and none for the plain button.
  EXPECT_EQ(OSD::GetMessageTexts(), (std::vector<std::string>{"Toggle: on", "Toggle: off"}));
  OSD::ClearMessages();
}
