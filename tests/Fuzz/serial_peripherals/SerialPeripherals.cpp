// The byte streams that a game sends the peripherals behind the arcade baseboard: the first byte
// chooses the peripheral, and each byte after a chunk's length is one that the game sent.

#include <memory>

#include "Common/UserPaths.h"
#include "Core/Config/ConfigManager.h"
#include "Core/HW/Triforce/Baseboard/IOPorts.h"
#include "Core/HW/Triforce/Baseboard/JVSIO.h"
#include "Core/HW/Triforce/Peripherals/DeckReader.h"
#include "Core/HW/Triforce/Peripherals/ICCardReader.h"
#include "Core/HW/Triforce/Peripherals/MagneticCardReader.h"
#include "Core/HW/Triforce/Peripherals/SteeringWheels.h"
#include "Core/HW/Triforce/Peripherals/Touchscreen.h"
#include "Fuzz/Support/FuzzInput.h"
#include "guestrun/Session.h"

namespace
{
std::unique_ptr<SerialPeripheral> Make(u8 kind, IOPorts& ports, const CardFileSettings& settings)
{
  // The remainder lets every byte value choose a peripheral: 23 gives 3, and 9 is what reaches the
  // default.
  switch (kind % 10)
  {
  case 0:
    return std::make_unique<JVSIO_837_13551>(ports);
  case 1:
    return std::make_unique<JVSIO_837_13844>(ports);
  case 2:
    return std::make_unique<JVSIO_FCA1>(ports);
  case 3:
    return std::make_unique<MagneticCardReader>(settings);
  case 4:
    return std::make_unique<C1231BR>(settings);
  case 5:
  {
    // The card goes in before the reader is handed back, so the first chunk already meets a reader
    // with a card.
    auto reader = std::make_unique<ICCardReader>(0);
    reader->InsertCard();
    return reader;
  }
  case 6:
    return std::make_unique<DeckReader>();
  case 7:
    return std::make_unique<FZeroAX::SteeringWheel>();
  case 8:
    return std::make_unique<MarioKartGP::SteeringWheel>();
  default:
    return std::make_unique<Touchscreen>();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static const GuestRun::Environment settings;
  if (size == 0)
    return 0;
  Fuzz::IgnoreAlerts();
  // The root is set before the card settings below ask for a folder.
  File::SetUserPath(UserPathIndex::RootDir, Fuzz::EmptyFolder());
  ConfigManager::GetInstance().SetRunningGameFromID("GFXJ6E");

  // Built anew for each input and declared ahead of the peripheral that is given a reference to
  // it, so it is destroyed after it.
  IOPorts ports;
  const CardFileSettings card{"card.bin", File::GetUserPath(UserPathIndex::TriforceUserDir)};
  const std::unique_ptr<SerialPeripheral> peripheral = Make(data[0], ports, card);
  std::span<const u8> rest(data + 1, size - 1);
  while (!rest.empty())
  {
    // The loop's test keeps the subtraction from wrapping. A length of 5 with 2 bytes behind it is
    // cut to 2, and a length of 0 delivers an empty chunk yet still uses up its own byte, so the
    // loop ends.
    const size_t chunk = std::min<size_t>(rest[0], rest.size() - 1);
    peripheral->ReceiveData(rest.subspan(1, chunk));
    peripheral->Update();
    // The reply is taken after every chunk, in a buffer of the size that the peripheral reports
    // once it has updated.
    std::vector<u8> answer(peripheral->GetSendSize());
    peripheral->TakeSendData(answer);
    rest = rest.subspan(1 + chunk);
  }
  return 0;
}
