#include "InputCommon/ControllerInterface/WGInput/WGInput.h"

#include <fmt/format.h>

#include "Common/Host/ErrorTextWindows.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/StringUtil.h"
#include "Common/Threading/WorkQueueThread.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/WGInput/WGInputDevice.h"

namespace ciface::WGInput
{
namespace
{
// Set on the thread on which COM was started for the back end, which ends it there again.
thread_local bool tls_started_com = false;

// The system calls it on threads of its own, so it only queues.
class EventHandler final : public ComObject<RawGameControllerHandler>
{
public:
  EventHandler(std::shared_ptr<GameControllers::EventQueue> events, AddRemoveEvent::Kind kind)
      : m_events(std::move(events)), m_kind(kind)
  {
  }

  HRESULT Invoke(IInspectable*, IRawGameController* controller) override
  {
    m_events->Push({m_kind, controller});
    return S_OK;
  }

private:
  std::shared_ptr<GameControllers::EventQueue> m_events;
  AddRemoveEvent::Kind m_kind;
};

template <typename Statics>
ComPtr<Statics> ActivateOrLog()
{
  ComPtr<Statics> statics;
  if (const HRESULT result = Activate(Statics::CLASS_NAME, statics); FAILED(result))
  {
    LOG_INFO(CI, "WGInput: {} is unavailable: {}", WStringToUTF8(Statics::CLASS_NAME),
             HResultText{s32(result)});
  }
  return statics;
}
}  // namespace

RuntimeStatics ActivateRuntimeStatics()
{
  return {ActivateOrLog<IRawGameControllerStatics>(), ActivateOrLog<IGamepadStatics2>(),
          ActivateOrLog<IKnownSimpleHapticsControllerWaveformsStatics>()};
}

GameControllers::GameControllers(ControllerInterface& owner,
                                 std::optional<RuntimeStatics> stand_ins)
    : m_interface(owner), m_events(std::make_shared<EventQueue>())
{
  Init(std::move(stand_ins));
}

GameControllers::~GameControllers()
{
  DeInit();
}

void GameControllers::Init(std::optional<RuntimeStatics> stand_ins)
{
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (CoGetApartmentType(&type, &qualifier) != S_OK)
  {
    if (const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(result))
    {
      // Then the controllers are the other interfaces' alone.
      LOG_ERROR(CI, "WGInput: Failed to CoInitialize: {}", HResultText{s32(result)});
      return;
    }
    tls_started_com = true;
  }
  // Activation needs COM.
  m_statics = stand_ins ? std::move(*stand_ins) : ActivateRuntimeStatics();
  if (!m_statics.raw_game_controllers)
    return;

  m_events->Start("WGInput Add/Remove Device Thread",
                  [this](AddRemoveEvent event) { HandleAddRemoveEvent(std::move(event)); });

  IRawGameControllerStatics& statics = *m_statics.raw_game_controllers.Get();
  EventRegistrationToken token;
  if (SUCCEEDED(statics.add_RawGameControllerAdded(
          MakeComObject<EventHandler>(m_events, AddRemoveEvent::Added).Get(), &token)))
  {
    m_added_token = token;
  }
  if (SUCCEEDED(statics.add_RawGameControllerRemoved(
          MakeComObject<EventHandler>(m_events, AddRemoveEvent::Removed).Get(), &token)))
  {
    m_removed_token = token;
  }
  if (!m_added_token || !m_removed_token)
    LOG_ERROR(CI, "WGInput: Failed to register event handlers");
}

void GameControllers::DeInit()
{
  m_events->Shutdown();
  if (m_statics.raw_game_controllers)
  {
    if (m_added_token)
      m_statics.raw_game_controllers->remove_RawGameControllerAdded(*m_added_token);
    if (m_removed_token)
      m_statics.raw_game_controllers->remove_RawGameControllerRemoved(*m_removed_token);
  }
  m_added_token.reset();
  m_removed_token.reset();
  if (std::exchange(tls_started_com, false))
    CoUninitialize();
}

void GameControllers::PopulateDevices()
{
  if (!m_statics.raw_game_controllers)
    return;

  ComPtr<RawGameControllerList> controllers;
  u32 count;
  if (FAILED(m_statics.raw_game_controllers->get_RawGameControllers(controllers.GetAddressOf())) ||
      FAILED(controllers->get_Size(&count)))
  {
    LOG_ERROR(CI, "WGInput: PopulateDevices failed");
    return;
  }
  for (u32 index = 0; index < count; ++index)
  {
    ComPtr<IRawGameController> controller;
    if (FAILED(controllers->GetAt(index, controller.GetAddressOf())))
    {
      LOG_ERROR(CI, "WGInput: PopulateDevices failed");
      return;
    }
    RemoveDevice(controller.Get());
    AddDevice(controller.Get());
  }
}

void GameControllers::HandleAddRemoveEvent(AddRemoveEvent event)
{
  if (const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(result))
  {
    LOG_ERROR(CI, "WGInput: Failed to CoInitialize for add/remove controller event: {}",
              GetHResultMessage(result));
    return;
  }

  switch (event.kind)
  {
  case AddRemoveEvent::Added:
    RemoveDevice(event.controller.Get());
    AddDevice(event.controller.Get());
    break;
  case AddRemoveEvent::Removed:
    RemoveDevice(event.controller.Get());
    break;
  default:
    LOG_ERROR(CI, "WGInput: Invalid add/remove controller event: {}", event.kind);
    break;
  }

  // Released while COM still runs on this thread.
  event.controller.Reset();
  CoUninitialize();
}

std::string GameControllers::ChooseName(IRawGameController* controller) const
{
  if (const ComPtr<IRawGameController2> named = Query<IRawGameController2>(controller))
  {
    RuntimeString display_name;
    if (SUCCEEDED(named->get_DisplayName(display_name.Put())))
    {
      if (std::string name(StripWhitespace(display_name.ToUTF8())); !name.empty())
        return name;
      u16 vendor, product;
      if (SUCCEEDED(controller->get_HardwareVendorId(&vendor)) &&
          SUCCEEDED(controller->get_HardwareProductId(&product)))
      {
        std::string name = fmt::format("Device_{:04x}:{:04x}", vendor, product);
        LOG_INFO(CI, "WGInput: Empty device name, using {}", name);
        return name;
      }
    }
  }
  const std::string name = "Device";
  LOG_ERROR(CI, "WGInput: Failed to get device name, using {}", name);
  return name;
}

void GameControllers::AddDevice(IRawGameController* controller)
{
  const std::string name = ChooseName(controller);

  ComPtr<IGamepad> gamepad;
  if (m_statics.gamepads)
  {
    const ComPtr<IGameController> game_controller = Query<IGameController>(controller);
    if (!game_controller || FAILED(m_statics.gamepads->FromGameController(game_controller.Get(),
                                                                          gamepad.GetAddressOf())))
    {
      LOG_ERROR(CI, "WGInput: Failed to add device {}", name);
      return;
    }
  }

  auto device =
      std::make_shared<Device>(name, controller, std::move(gamepad), m_statics.waveforms.Get());
  if (device->HasControls())
    m_interface.AddDevice(std::move(device));
}

void GameControllers::RemoveDevice(IRawGameController* controller)
{
  m_interface.RemoveDevice([controller](const Core::Device& device) {
    return device.GetSource() == SOURCE &&
           IsSameObject(static_cast<const Device&>(device).GetRawController(), controller);
  });
}
}  // namespace ciface::WGInput
