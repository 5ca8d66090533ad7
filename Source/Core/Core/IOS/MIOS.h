// The switch of a running Wii into GameCube mode, as launching a GameCube title makes it: the
// hardware becomes a GameCube's, and the symbols and hooks become those of the Wii's GameCube
// loader.

#pragma once

namespace Core
{
class CPUThreadGuard;
}

namespace IOS::HLE
{
bool LoadMIOS(const Core::CPUThreadGuard& guard);
}  // namespace IOS::HLE
