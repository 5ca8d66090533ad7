// A running controller interface with a device whose states the test sets, and a clock that moves
// only when told to.

#pragma once

#include <initializer_list>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/Controllers/Controllers.h"
#include "InputCommon/ControlReference/ControlReference.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/DynamicInputTextures/DITImage.h"
#include "InputCommon/InputClock.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

class FakeDevice final : public ciface::Core::Device
{
public:
  // Each control's lambda holds a reference to its value in the map. A std::map never moves its
  // nodes, so those references stay good while later names are added.
  explicit FakeDevice(std::initializer_list<const char*> inputs = {"A", "B", "C", "Button A", "1",
                                                                   "LCONTROL", "Shift"})
  {
    for (const char* input : inputs)
      AddInput(ciface::Core::MakeInput(input, [&state = states[input]] { return state; }));
    AddMergedInput("Ctrl", "LCONTROL", "RCONTROL");
    for (const char* output : {"Motor", "Light"})
      AddOutput(
          ciface::Core::MakeOutput(output, [&state = states[output]](double s) { state = s; }));
  }

  std::string GetName() const override { return "Fake"; }
  std::string GetSource() const override { return "Test"; }
  ciface::Core::RefreshStatus UpdateInput() override { return status; }
  std::optional<s32> GetPreferredId() const override { return preferred_id; }
  s32 GetSortPriority() const override { return priority; }

  // Inputs and outputs share this map: a test writes the former and reads the latter. Erasing an
  // entry would leave its control with a dangling reference.
  std::map<std::string, double> states;
  ciface::Core::RefreshStatus status = ciface::Core::RefreshStatus::Success;
  std::optional<s32> preferred_id;
  s32 priority = 0;
};

// The folder and settings members exist before the constructor body starts the controllers, and
// outlive the destructor body that stops them. Keep that work in the bodies, so that configuration
// is never read or written without the scratch folder in place.
class InputFixture : public testing::Test
{
protected:
  explicit InputFixture(const WindowInfo& window = {})
  {
    // Input time stands still until Advance moves it. The time point is static, so a lambda
    // without captures can read it, and its value carries over from one test to the next.
    ciface::InputClock::g_source = [] { return s_now; };
    Controllers::Initialize(window);
    g_controller_interface.AddDevice(m_device);
  }

  ~InputFixture() override
  {
    Controllers::Shutdown();
    // The gate and the clock are global, so they are put back for whatever test runs next in this
    // process.
    ControllerEmu::ControlReference::SetInputGate(true);
    ciface::InputClock::g_source = &std::chrono::steady_clock::now;
  }

  static void Advance(int milliseconds) { s_now += std::chrono::milliseconds(milliseconds); }
  // at() throws for an unknown name, where operator[] would quietly add a value that no control
  // reads.
  double& State(const std::string& control) { return m_device->states.at(control); }

  ControllerEmu::BindingEnvironment GetEnvironment()
  {
    return {m_variables, g_controller_interface, m_selector};
  }

  // The expression is resolved against the environment as it stands during this call, so a test
  // that wants another default device changes m_selector first.
  template <typename Reference = ControllerEmu::InputReference>
  std::unique_ptr<Reference> Bind(std::string expression)
  {
    auto reference = std::make_unique<Reference>();
    reference->SetExpression(std::move(expression));
    reference->UpdateReference(GetEnvironment());
    return reference;
  }

  // Polls as the serial interface does, until what other threads or processes do has arrived.
  static bool PollUntil(const std::function<bool()>& condition)
  {
    // The deadline needs the real clock: s_now does not move by itself, and a wait measured by it
    // would never end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // At least one poll comes before the condition is first looked at, so the condition never
    // judges the state from before the call.
    do
    {
      Controllers::PollForSerialInterface();
      if (condition())
        return true;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Makes GTEST1 the running game, with a pack that paints the A button of `controller` white on
  // black where it is bound to the fake device's A.
  void WriteInputTexturePack(std::string_view controller)
  {
    using namespace InputCommon::DynamicInputTextures;
    ConfigManager::GetInstance().SetRunningGameFromID("GTEST1");
    const std::string pack = m_user_folder.Path("Load/DynamicInputTextures/GTEST1/");
    File::CreateDirs(pack);
    WriteImageFile(pack + "base.png", DITImage(8, 8, 0xFF000000));
    WriteImageFile(pack + "a.png", DITImage(4, 4, 0xFFFFFFFF));
    // fmt turns each doubled brace into a single one; the lone pair takes the controller's name.
    // The rectangle covers the top left 4 by 4 pixels of the 8 by 8 base.
    m_user_folder.Write("Load/DynamicInputTextures/GTEST1/pack.json",
                        fmt::format(R"({{"output_textures": {{"prompt.png": {{"image": "base.png",
                            "emulated_controls": {{"{}": {{"Buttons/A": [[0, 0, 4, 4]]}}}},
                            "host_controls": {{"Test/0/Fake": {{"`A`": "a.png"}}}}}}}}}})",
                                    controller));
  }

  // The texture of that pack, painted: the button's corner white and the rest black.
  void ExpectInputTexturePainted()
  {
    using namespace InputCommon::DynamicInputTextures;
    const std::optional<DITImage> prompt =
        ReadImageFile(m_user_folder.Path("Load/Textures/GTEST1_Generated/prompt.png"));
    // This leaves only the helper, not the calling test, but it keeps the lines below from using
    // an empty image.
    ASSERT_TRUE(prompt);
    // Pixel 0 lies inside the painted corner. Pixel 63, the last of 8 times 8, is the opposite
    // corner and must keep the base's black.
    EXPECT_EQ(prompt->pixels.at(0), 0xFFFFFFFFu);
    EXPECT_EQ(prompt->pixels.at(63), 0xFF000000u);
  }

  static inline ciface::InputClock::TimePoint s_now;

  Support::ScratchUserFolder m_user_folder;
  GuestRun::Environment m_settings;
  std::shared_ptr<FakeDevice> m_device = std::make_shared<FakeDevice>();
  ciface::Core::DeviceSelector m_selector{"Test", 0, "Fake"};
  ciface::ExpressionParser::VariableTable m_variables;
};
