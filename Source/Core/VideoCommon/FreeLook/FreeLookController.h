// The controls for the free-look camera, with their bindings. Nothing moves the camera with them.

#pragma once

class InputConfig;

namespace FreeLook
{
void Initialize();
void Shutdown();
void LoadInputConfig();
InputConfig* GetInputConfig();
}  // namespace FreeLook
