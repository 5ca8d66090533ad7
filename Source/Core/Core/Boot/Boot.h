// Puts the software of a boot request into a machine that has just been switched on.

#pragma once

struct BootParameters;

namespace Core
{
class CPUThreadGuard;
class System;
}  // namespace Core

class CBoot
{
public:
  // Leaves the CPU at the program's entry. A disc moves from `boot` into the drive. A failure has
  // been reported to the user.
  static bool BootUp(Core::System& system, const Core::CPUThreadGuard& guard, BootParameters& boot);
};
