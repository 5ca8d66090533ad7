#include "Core/Boot/Boot.h"

#include "Common/Alert.h"
#include "Common/Logging/Log.h"
#include "Core/Boot/BootParameters.h"
#include "Core/Boot/ConsoleSetup.h"
#include "Core/Config/ConfigManager.h"
#include "Core/Core.h"
#include "Core/FifoPlayer/FifoPlayer.h"
#include "Core/HW/VideoInterface.h"
#include "Core/System.h"

namespace
{
bool BootFrom(const Core::CPUThreadGuard&, BootParameters::Disc&)
{
  return false;
}

bool BootFrom(const Core::CPUThreadGuard& guard, const BootParameters::Executable& executable)
{
  LOG_NOTICE(BOOT, "Booting from executable: {}", executable.path);
  Core::System& system = guard.GetSystem();

  Boot::SetUpConsole(system);
  if (!executable.reader->LoadIntoMemory(system.GetMemory()))
  {
    ALERT_WARNING("{0} does not fit into the console's memory.", executable.path);
    return false;
  }
  Boot::JumpTo(system, executable.reader->GetEntryPoint());
  Core::OnTitleBooted(guard);
  return true;
}

bool BootFrom(const Core::CPUThreadGuard& guard, const BootParameters::FifoLog& log)
{
  LOG_NOTICE(BOOT, "Booting GXL: {}", log.path);
  return guard.GetSystem().GetFifoPlayer().Open(log.path);
}
}  // namespace

bool CBoot::BootUp(Core::System& system, const Core::CPUThreadGuard& guard, BootParameters& boot)
{
  system.GetVideoInterface().ApplyPreset(DiscIO::IsNTSC(ConfigManager::GetInstance().GetRegion()));
  return std::visit([&guard](auto& request) { return BootFrom(guard, request); }, boot.parameters);
}

void Core::OnTitleBooted(const CPUThreadGuard& guard)
{
  if (!IsRunningOrStarting(guard.GetSystem()))
    return;
}

void Core::OnRunningGameChanged(const CPUThreadGuard&) {}
