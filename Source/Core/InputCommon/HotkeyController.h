// An emulated controller whose controls are commands to the application. The hotkeys are numbered
// through its groups, from 0.

#pragma once

#include "InputCommon/ControllerEmu/EmulatedController.h"

class HotkeyController final : public ControllerEmu::EmulatedController
{
public:
  static void Initialize();
  static void Shutdown();
  static InputConfig* GetInputConfig();

  explicit HotkeyController(int port);

  std::string GetName() const override { return "Hotkeys"; }
  InputConfig* GetConfig() const override { return GetInputConfig(); }
  void LoadDefaults(const ControllerInterface& host) override;

  void SetHotkeyExpression(std::size_t number, std::string expression);
};
