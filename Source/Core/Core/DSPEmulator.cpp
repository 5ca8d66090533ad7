/*
 * Builds the HLE or LLE emulator as asked and gives the caller sole ownership.
 */
#include "Core/DSPEmulator.h"

#include "Core/HW/DSPHLE/DSPHLE.h"
#include "Core/HW/DSPLLE/DSPLLE.h"

std::unique_ptr<DSPEmulator> CreateDSPEmulator(Core::System& system, bool hle)
{
  if (hle)
    return std::make_unique<DSP::HLE::DSPHLE>(system);
  return std::make_unique<DSP::LLE::DSPLLE>(system);
}
