// The GameCube's keyboard. It has one group of keys for each word of its status.

#pragma once

#include "InputCommon/ControllerEmu/EmulatedController.h"
#include "InputCommon/KeyboardStatus.h"

class GCKeyboard final : public ControllerEmu::EmulatedController
{
public:
  explicit GCKeyboard(int port);

  std::string GetName() const override;
  InputConfig* GetConfig() const override;
  void LoadDefaults(const ControllerInterface& host) override;

  KeyboardStatus GetInput() const;

private:
  ControllerEmu::ControlGroup& GetGroupOf(std::size_t key) const;

  int m_port;
};
