/*
 * Owns the sets of emulated GameCube pads, GBA pads and keyboards, and starts and stops them
 * together with the other input systems. Callers ask by port; each query goes through Find, which
 * gives null until that kind has been started, so early or late queries get a neutral answer
 * instead of reaching missing controllers. Initialize brings up host input before the controllers,
 * and Shutdown takes it down after them.
 */
#include "Core/HW/Controllers/Controllers.h"

#include "Core/HW/Controllers/GCKeyboard.h"
#include "Core/HW/Controllers/GCPad.h"
#include "Core/HW/Controllers/Wiimote.h"
#include "Core/HW/WiimoteReal/WiimoteReal.h"
#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/GCAdapter.h"
#include "InputCommon/HotkeyController.h"
#include "InputCommon/InputConfig.h"
#include "VideoCommon/FreeLook/FreeLookController.h"

namespace
{
using Controllers::PORT_COUNT;

InputConfig s_pads("GCPadNew", "Pad", "GCPad", "Pad");
InputConfig s_gba_pads("GBA", "Pad", "GBA", "GBA");
InputConfig s_keyboards("GCKeyNew", "Keyboard", "GCKey", "GCKey");

// Null while the controllers of that kind have not been started.
template <typename Controller>
Controller* Find(const InputConfig& config, int port)
{
  // Asked first, so GetController is not reached before the controllers exist.
  if (config.ControllersNeedToBeCreated())
    return nullptr;
  // The cast is unchecked: Controller has to be the type that this config was initialized with.
  // The port is passed on without a range check.
  return static_cast<Controller*>(config.GetController(port));
}

void Reload(InputConfig& config)
{
  // Does nothing before the start, so settings can be reloaded at any time.
  if (!config.ControllersNeedToBeCreated())
    config.LoadConfig();
}
}  // namespace

namespace Controllers
{
void Initialize(const WindowInfo& window)
{
  g_controller_interface.Initialize(window);
  GCAdapter::Init();
  Pad::Initialize();
  Pad::InitializeGBA();
  Keyboard::Initialize();
  Wiimote::Initialize(Wiimote::InitializeMode::DoWaitForWiimotes);
  HotkeyController::Initialize();
  FreeLook::Initialize();
}

void Shutdown()
{
  GCAdapter::Shutdown();
  Pad::Shutdown();
  Pad::ShutdownGBA();
  Keyboard::Shutdown();
  Wiimote::Shutdown();
  // Joins the scanner's threads, which reach host input.
  WiimoteReal::Shutdown();
  HotkeyController::Shutdown();
  FreeLook::Shutdown();
  // Last, because the threads joined above may use host input until they end.
  g_controller_interface.Shutdown();
}

void PollForSerialInterface()
{
  // The channel is chosen before the update, so that the update is made for it.
  ControllerInterface::SetCurrentInputChannel(ciface::InputChannel::SerialInterface);
  if (g_controller_interface.IsInitialized())
    g_controller_interface.UpdateInput();
}
}  // namespace Controllers

namespace Pad
{
void Initialize()
{
  s_pads.Initialize<GCPad>(PORT_COUNT);
}

void Shutdown()
{
  s_pads.Shutdown();
}

bool IsInitialized()
{
  return !s_pads.ControllersNeedToBeCreated();
}

void LoadConfig()
{
  Reload(s_pads);
}

void UpdateInputTextures()
{
  if (IsInitialized())
    s_pads.UpdateControllerTextures();
}

InputConfig* GetConfig()
{
  // The object is static, so the pointer stays valid across Initialize and Shutdown.
  return &s_pads;
}

GCPadStatus GetStatus(int port)
{
  const GCPad* pad = Find<GCPad>(s_pads, port);
  // Before the start, a pad reports itself as not connected, which differs from a connected pad
  // with nothing pressed.
  return pad ? pad->GetInput() : GCPadStatus{.isConnected = false};
}

bool GetMicButton(int port)
{
  const GCPad* pad = Find<GCPad>(s_pads, port);
  return pad && pad->GetMicButton();
}

void Rumble(int port, double strength)
{
  // Without a pad the request is dropped, so the resets below can be called at any time too.
  if (GCPad* pad = Find<GCPad>(s_pads, port))
    pad->SetOutput(strength);
}

void ResetRumble(int port)
{
  Rumble(port, 0.0);
}

void ResetAllRumble()
{
  for (int port = 0; port < PORT_COUNT; ++port)
    ResetRumble(port);
}

void InitializeGBA()
{
  s_gba_pads.Initialize<GBAPad>(PORT_COUNT);
}

void ShutdownGBA()
{
  s_gba_pads.Shutdown();
}

void LoadGBAConfig()
{
  Reload(s_gba_pads);
}

InputConfig* GetGBAConfig()
{
  return &s_gba_pads;
}

GCPadStatus GetGBAPadStatus(int port)
{
  const GBAPad* pad = Find<GBAPad>(s_gba_pads, port);
  return pad ? pad->GetInput() : GCPadStatus{.isConnected = false};
}
}  // namespace Pad

namespace Keyboard
{
void Initialize()
{
  s_keyboards.Initialize<GCKeyboard>(PORT_COUNT);
}

void Shutdown()
{
  s_keyboards.Shutdown();
}

void LoadConfig()
{
  Reload(s_keyboards);
}

InputConfig* GetConfig()
{
  return &s_keyboards;
}

KeyboardStatus GetStatus(int port)
{
  const GCKeyboard* keyboard = Find<GCKeyboard>(s_keyboards, port);
  // A keyboard that has not been started yields a default-constructed status.
  return keyboard ? keyboard->GetInput() : KeyboardStatus{};
}
}  // namespace Keyboard
