// The console's hardware as one unit: started, shut down and saved in a fixed order.

#pragma once

class PointerWrap;
struct SRAM;

namespace Core
{
class System;
}

namespace HW
{
// `override_sram` replaces the player's SRAM file for this run, which then leaves that file alone.
void Init(Core::System& system, const SRAM* override_sram = nullptr);
void Shutdown(Core::System& system);
void DoState(Core::System& system, PointerWrap& p);
}  // namespace HW
