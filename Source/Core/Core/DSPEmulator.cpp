#include "Core/DSPEmulator.h"

#include "Common/Logging/Log.h"
#include "Core/HW/DSPHLE/DSPHLE.h"

std::unique_ptr<DSPEmulator> CreateDSPEmulator(Core::System& system, bool hle)
{
  if (!hle)
    LOG_WARNING(DSPHLE, "There is no low-level DSP emulator, using the high-level one instead.");
  return std::make_unique<DSP::HLE::DSPHLE>(system);
}
