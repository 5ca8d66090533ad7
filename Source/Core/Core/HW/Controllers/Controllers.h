// The emulated controllers as the rest of the machine sees them. They belong to the program around
// the core, which starts them once; without that, every pad reads as unplugged.

#pragma once

#include "InputCommon/GCPadStatus.h"
#include "InputCommon/KeyboardStatus.h"

class InputConfig;
struct WindowInfo;

namespace Controllers
{
constexpr int PORT_COUNT = 4;

// The host's devices and every kind of emulated controller.
void Initialize(const WindowInfo& window);
void Shutdown();

// Reads the host's devices on behalf of the serial interface.
void PollForSerialInterface();
}  // namespace Controllers

namespace Pad
{
void Initialize();
void Shutdown();
bool IsInitialized();
void LoadConfig();
InputConfig* GetConfig();
void UpdateInputTextures();

GCPadStatus GetStatus(int port);
bool GetMicButton(int port);
void Rumble(int port, double strength);
void ResetRumble(int port);
// For a pause, during which the game cannot stop the motors itself.
void ResetAllRumble();

// A Game Boy Advance that serves as a controller.
void InitializeGBA();
void ShutdownGBA();
void LoadGBAConfig();
InputConfig* GetGBAConfig();
GCPadStatus GetGBAPadStatus(int port);
}  // namespace Pad

namespace Keyboard
{
void Initialize();
void Shutdown();
void LoadConfig();
InputConfig* GetConfig();

KeyboardStatus GetStatus(int port);
}  // namespace Keyboard
