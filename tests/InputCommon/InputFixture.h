// A running controller interface with a device whose states the test sets, and a clock that moves
// only when told to.

#pragma once

#include <initializer_list>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Core/HW/Controllers/Controllers.h"
#include "InputCommon/ControlReference/ControlReference.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/InputClock.h"
#include "Support/ScratchFolder.h"
#include "guestrun/Session.h"

class FakeDevice final : public ciface::Core::Device
{
public:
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

  std::map<std::string, double> states;
  ciface::Core::RefreshStatus status = ciface::Core::RefreshStatus::Success;
  std::optional<s32> preferred_id;
  s32 priority = 0;
};

class InputFixture : public testing::Test
{
protected:
  explicit InputFixture(const WindowInfo& window = {})
  {
    ciface::InputClock::g_source = [] { return s_now; };
    Controllers::Initialize(window);
    g_controller_interface.AddDevice(m_device);
  }

  ~InputFixture() override
  {
    Controllers::Shutdown();
    ControllerEmu::ControlReference::SetInputGate(true);
    ciface::InputClock::g_source = &std::chrono::steady_clock::now;
  }

  static void Advance(int milliseconds) { s_now += std::chrono::milliseconds(milliseconds); }
  double& State(const std::string& control) { return m_device->states.at(control); }

  ControllerEmu::BindingEnvironment GetEnvironment()
  {
    return {m_variables, g_controller_interface, m_selector};
  }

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do
    {
      Controllers::PollForSerialInterface();
      if (condition())
        return true;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  static inline ciface::InputClock::TimePoint s_now;

  Support::ScratchUserFolder m_user_folder;
  GuestRun::Environment m_settings;
  std::shared_ptr<FakeDevice> m_device = std::make_shared<FakeDevice>();
  ciface::Core::DeviceSelector m_selector{"Test", 0, "Fake"};
  ciface::ExpressionParser::VariableTable m_variables;
};
