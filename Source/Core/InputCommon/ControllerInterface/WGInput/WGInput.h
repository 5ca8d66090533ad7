// Windows.Gaming.Input, which offers every game controller that Windows knows. Controllers that
// arrive or leave reach the device list through a thread of its own, whatever the populations do; a
// population re-creates the device of every controller that is listed.

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "InputCommon/ControllerInterface/WGInput/ControllerRuntime.h"

class ControllerInterface;

namespace Common
{
template <typename Item>
class WorkQueueThread;
}

namespace ciface::WGInput
{
// The runtime classes that the back end calls on. Tests put stand-ins of their own in their place.
struct RuntimeStatics
{
  ComPtr<IRawGameControllerStatics> raw_game_controllers;
  ComPtr<IGamepadStatics2> gamepads;
  ComPtr<IKnownSimpleHapticsControllerWaveformsStatics> waveforms;
};

// Those of the system; a member is null where its class is missing.
RuntimeStatics ActivateRuntimeStatics();

struct AddRemoveEvent
{
  enum Kind : s32
  {
    Added,
    Removed,
  };

  s32 kind;
  ComPtr<IRawGameController> controller;
};

// Of the first back end, which owns it. Without the raw controllers' statics it offers no devices.
class GameControllers
{
public:
  using EventQueue = Common::WorkQueueThread<AddRemoveEvent>;

  // Starts COM on this thread unless it runs there already, then the add/remove thread and the
  // event handlers, on the system's classes or on the stand-ins given.
  explicit GameControllers(ControllerInterface& owner,
                           std::optional<RuntimeStatics> stand_ins = std::nullopt);
  GameControllers(const GameControllers&) = delete;
  GameControllers& operator=(const GameControllers&) = delete;
  // Handles the events that are queued, then lets go of the handlers and of COM.
  ~GameControllers();

  // Runs under the population lock.
  void PopulateDevices();

  // On the add/remove thread.
  void HandleAddRemoveEvent(AddRemoveEvent event);

private:
  void Init(std::optional<RuntimeStatics> stand_ins);
  void DeInit();
  void AddDevice(IRawGameController* controller);
  void RemoveDevice(IRawGameController* controller);
  std::string ChooseName(IRawGameController* controller) const;

  ControllerInterface& m_interface;
  RuntimeStatics m_statics;
  // Shared with the event handlers, which the system may call for a while after their removal.
  std::shared_ptr<EventQueue> m_events;
  std::optional<EventRegistrationToken> m_added_token;
  std::optional<EventRegistrationToken> m_removed_token;
};
}  // namespace ciface::WGInput
