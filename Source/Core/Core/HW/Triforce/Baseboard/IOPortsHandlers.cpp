/*
 * Turns the host's pads into the cabinet's switches, analog channels and coins, and acts on the
 * outputs the game sets. The ports go back to neutral before each request and then run the
 * handlers in the order they were added, so pressed switches add up while plain assignments
 * replace what an earlier handler wrote. Output changes arrive apart from requests, as bits set
 * and bits cleared. The functions at the end hand each handler to the caller; the wheels and card
 * readers are held by reference or pointer and must outlive it.
 */
#include "Core/HW/Triforce/Baseboard/IOPortsHandlers.h"

#include <span>

#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Core/HW/Controllers/Controllers.h"
#include "Core/HW/SI/SI.h"
#include "Core/HW/SI/SIDeviceType.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Core/HW/Triforce/Peripherals/ICCardReader.h"
#include "Core/HW/Triforce/Peripherals/SteeringWheels.h"
#include "Core/System.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace IOPortsHandlers
{
namespace
{
// Test goes into the system switches, service into the first switch byte of the channel's player.
constexpr u8 SYSTEM_TEST = 0x80;
constexpr u8 SERVICE = 0x40;

// One pad button and the switch it presses: of the pad's own player or of the one after it.
struct SwitchMapping
{
  // Both button and bit are masks, not bit numbers; byte picks one of the player's two switch
  // bytes.
  u16 button;
  u8 player_offset;
  u8 byte;
  u8 bit;
};

constexpr SwitchMapping GENERIC_PAD[] = {
    {PAD_BUTTON_START, 0, 0, 0x80}, {PAD_BUTTON_UP, 0, 0, 0x20},    {PAD_BUTTON_DOWN, 0, 0, 0x10},
    {PAD_BUTTON_LEFT, 0, 0, 0x08},  {PAD_BUTTON_RIGHT, 0, 0, 0x04}, {PAD_BUTTON_X, 0, 0, 0x02},
    {PAD_BUTTON_B, 0, 0, 0x01},     {PAD_BUTTON_A, 0, 1, 0x80},
};
// One pad is spread over both players: X and Y press switches of the second, so this table suits
// pad 0 alone.
constexpr SwitchMapping FZERO_AX_PAD[] = {
    {PAD_BUTTON_START, 0, 0, 0x80}, {PAD_BUTTON_RIGHT, 0, 0, 0x20}, {PAD_BUTTON_LEFT, 0, 0, 0x10},
    {PAD_BUTTON_UP, 0, 0, 0x08},    {PAD_BUTTON_DOWN, 0, 0, 0x04},  {PAD_BUTTON_A, 0, 0, 0x02},
    {PAD_BUTTON_X, 1, 0, 0x20},     {PAD_BUTTON_Y, 1, 0, 0x10},
};
constexpr SwitchMapping MARIO_KART_GP_PAD[] = {
    {PAD_BUTTON_START, 0, 0, 0x80},
    {PAD_BUTTON_A, 0, 1, 0x20},
    {PAD_BUTTON_B, 0, 1, 0x02},
};
constexpr SwitchMapping DUAL_IC_CARD_PAD[] = {
    {PAD_BUTTON_START, 0, 0, 0x80}, {PAD_BUTTON_LEFT, 0, 0, 0x20}, {PAD_BUTTON_UP, 0, 0, 0x08},
    {PAD_BUTTON_RIGHT, 0, 0, 0x04}, {PAD_BUTTON_A, 0, 0, 0x02},    {PAD_BUTTON_X, 0, 0, 0x01},
    {PAD_BUTTON_B, 0, 1, 0x80},     {PAD_BUTTON_Y, 0, 1, 0x40},
};
constexpr SwitchMapping IC_CARD_PANEL_PAD[] = {
    {PAD_BUTTON_START, 0, 0, 0x80}, {PAD_BUTTON_UP, 0, 0, 0x20},    {PAD_BUTTON_DOWN, 0, 0, 0x10},
    {PAD_BUTTON_LEFT, 0, 0, 0x08},  {PAD_BUTTON_RIGHT, 0, 0, 0x04}, {PAD_BUTTON_A, 0, 0, 0x02},
    {PAD_BUTTON_B, 0, 0, 0x01},     {PAD_BUTTON_L, 0, 1, 0x80},
};
constexpr SwitchMapping DECK_GAME_PAD[] = {
    {PAD_BUTTON_START, 0, 0, 0x80}, {PAD_BUTTON_B, 0, 0, 0x08}, {PAD_BUTTON_A, 0, 0, 0x04}};

// Switches are added and never released here; that is left to the reset before each request. With
// FZERO_AX_PAD and player 0, X sets 0x20 in byte 0 of player 1.
void PressSwitches(IOPorts& ports, const GCPadStatus& pad, u32 player,
                   std::span<const SwitchMapping> mappings)
{
  for (const SwitchMapping& mapping : mappings)
  {
    if (pad.buttons & mapping.button)
      ports.GetSwitchInputs(player + mapping.player_offset)[mapping.byte] |= mapping.bit;
  }
}

// Unlike PressSwitches this also clears, so it overrides what an earlier handler left in the bit.
void SetBit(u8& byte, u8 bit, bool set)
{
  byte = set ? byte | bit : byte & ~bit;
}

struct Lamp
{
  u8 bit;
  const char* name;
};

void LogLamps(std::span<const Lamp> lamps, std::span<const u8, 4> set,
              std::span<const u8, 4> cleared)
{
  for (const Lamp& lamp : lamps)
  {
    // Just the first output byte holds lamps. A bit in either mask has changed, and its presence
    // in set tells which way.
    if ((set[0] | cleared[0]) & lamp.bit)
      LOG_INFO(SI_JVS, "JVS-IO: {}: {}", lamp.name, set[0] & lamp.bit ? "ON" : "OFF");
  }
}

class CommonSwitchesHandler final : public IOPortsHandler
{
public:
  explicit CommonSwitchesHandler(Core::System& system) : m_system(system) {}

  void UpdateInputs() override
  {
    // The channel number serves as player and as coin slot. Channels without a baseboard are
    // passed over, so their pads press nothing here.
    for (int channel = 0; channel < 2; ++channel)
    {
      if (m_system.GetSerialInterface().GetDeviceType(channel) !=
          SerialInterface::SIDeviceType::ArcadeBaseboard)
      {
        continue;
      }
      const u8 switches = Pad::GetStatus(channel).switches;
      if (switches & SWITCH_TEST)
      {
        // The test switch reaches the game just when the boot image is loaded; otherwise the user
        // is told why nothing happens.
        if (m_system.GetMediaBoard().IsBootImageLoaded())
          GetPorts().GetSystemSwitches() |= SYSTEM_TEST;
        else
          OSD::AddMessage("Test menu is disabled due to missing SegaBoot.", 5000, OSD::Color::RED);
      }
      if (switches & SWITCH_SERVICE)
        GetPorts().GetSwitchInputs(channel)[0] |= SERVICE;
      if (switches & SWITCH_COIN)
        GetPorts().GetCoinInserted(channel) = 1;
    }
  }

private:
  Core::System& m_system;
};

class PadInputs final : public IOPortsHandler
{
public:
  // The table is viewed, not copied, so it has to be one with static storage. Pad n plays as
  // player n.
  PadInputs(std::span<const SwitchMapping> mappings, u32 pads) : m_mappings(mappings), m_pads(pads)
  {
  }

  void UpdateInputs() override
  {
    for (u32 pad = 0; pad < m_pads; ++pad)
      PressSwitches(GetPorts(), Pad::GetStatus(int(pad)), pad, m_mappings);
  }

private:
  std::span<const SwitchMapping> m_mappings;
  u32 m_pads;
};

class FZeroAXInputsHandler final : public IOPortsHandler
{
public:
  explicit FZeroAXInputsHandler(FZeroAX::SteeringWheel& wheel) : m_wheel(wheel) {}

  void UpdateInputs() override
  {
    constexpr u16 SEAT_SWITCH = 0x0020;
    IOPorts& ports = GetPorts();
    // The status switches are not reset between requests, so this changes its one bit and keeps
    // the others, such as STATUS_UNADDRESSED.
    ports.SetStatusSwitches(ports.GetStatusSwitches() & ~SEAT_SWITCH);
    const GCPadStatus pad = Pad::GetStatus(0);
    PressSwitches(ports, pad, 0, FZERO_AX_PAD);
    // In position feedback the wheel's own position is reported instead of the stick. It is
    // signed, at 512 to a step: 10 gives 0x8000 + 5120 = 37,888. Positions from -64 to 63 fit the
    // channel; beyond them the 16-bit value wraps.
    ports.GetAnalogInput(0) = m_wheel.GetMode() == FZeroAX::SteeringWheel::MODE_POSITION_FEEDBACK
                                  ? u16(IOPorts::ANALOG_CENTER + s8(m_wheel.GetPosition()) * 512)
                                  : ScaleAnalog(pad.stickX);
    ports.GetAnalogInput(1) = ScaleAnalog(pad.stickY);
    ports.GetAnalogInput(4) = ScaleAnalog(pad.triggerRight);
    ports.GetAnalogInput(5) = ScaleAnalog(pad.triggerLeft);
    ports.GetAnalogInput(6) = IOPorts::ANALOG_CENTER;
  }

  void HandleGenericOutputs(std::span<const u8, 4> set, std::span<const u8, 4> cleared) override
  {
    constexpr Lamp LAMPS[] = {{0x80, "START BUTTON"},  {0x20, "VIEW CHANGE 1"},
                              {0x10, "VIEW CHANGE 2"}, {0x08, "VIEW CHANGE 3"},
                              {0x04, "VIEW CHANGE 4"}, {0x40, "BOOST"}};
    LogLamps(LAMPS, set, cleared);
  }

private:
  FZeroAX::SteeringWheel& m_wheel;
};

// The linked cabinets' answer, which the game waits to see change.
class FZeroAXLinkReplyHandler final : public IOPortsHandler
{
public:
  void UpdateInputs() override
  {
    IOPorts& ports = GetPorts();
    const std::array<u8, 4>& outputs = ports.GetGenericOutputs();
    // Fourteen bits from the second and third output bytes: 0x01 and 0xC0 give 0x01C0 >> 2 = 0x70.
    const u32 value = u32(outputs[1] << 8 | outputs[2]) >> 2;
    if (value == 0x70)
    {
      // The reply changes on every tenth request that finds this value. The counter is not reset
      // by the other value, so a later change can come after fewer than ten.
      if (++m_counter % 10 == 0)
        m_reply = 0xFB;
    }
    else if (value == 0xF0)
      m_reply = 0xF0;
    ports.GetSwitchInputs(0)[0] |= 0x01;
    // The reply is split into nibbles, each in the upper half of a player's second byte: 0xFB
    // gives 0xF0 and 0xB0. These are assignments, so a handler that ran before loses what it put
    // in those bytes; FZERO_AX_PAD uses the first bytes only.
    ports.GetSwitchInputs(0)[1] = u8(m_reply & 0xF0);
    ports.GetSwitchInputs(1)[1] = u8(m_reply << 4);
  }

  // Counter and reply carry over from one request to the next, so a state has to keep them.
  void DoState(PointerWrap& p) override { p.Do(m_counter, m_reply); }

private:
  u32 m_counter = 0;
  u8 m_reply = 0xF0;
};

class FZeroAXHeldSwitchHandler final : public IOPortsHandler
{
public:
  // Pressed anew on each request, because the ports clear the switches before it.
  void UpdateInputs() override { GetPorts().GetSwitchInputs(1)[0] |= 0x02; }
};

class MarioKartGPInputsHandler final : public IOPortsHandler
{
public:
  explicit MarioKartGPInputsHandler(MarioKartGP::SteeringWheel& wheel) : m_wheel(wheel) {}

  void UpdateInputs() override
  {
    IOPorts& ports = GetPorts();
    const GCPadStatus pad = Pad::GetStatus(0);
    PressSwitches(ports, pad, 0, MARIO_KART_GP_PAD);
    ports.GetAnalogInput(0) = ScaleAnalog(pad.stickX);
    ports.GetAnalogInput(1) = ScaleAnalog(pad.triggerRight);
    ports.GetAnalogInput(2) = ScaleAnalog(pad.triggerLeft);
  }

  void HandleGenericOutputs(std::span<const u8, 4> set, std::span<const u8, 4> cleared) override
  {
    // Acts on the change from 0 to 1, so an output that is held resets the wheel once.
    if (set[0] & 0x80)
    {
      LOG_INFO(SI_AMBB, "SteeringWheel: Reset");
      m_wheel.Reset();
    }
    constexpr Lamp LAMPS[] = {{0x04, "ITEM BUTTON"}, {0x08, "CANCEL BUTTON"}};
    LogLamps(LAMPS, set, cleared);
  }

private:
  MarioKartGP::SteeringWheel& m_wheel;
};

// Reports each reader's card and its cool-down in the players' switches.
void ReportCards(IOPorts& ports, std::array<ICCardReader*, 2> readers)
{
  constexpr u8 RECENTLY_EJECTED = 60;
  for (u32 player = 0; player < readers.size(); ++player)
  {
    std::span<u8, 2> switches = ports.GetSwitchInputs(player);
    SetBit(switches[0], 0x10, readers[player]->HasCard());
    // A cool-down of 61 sets the switch, one of 60 no longer does.
    SetBit(switches[1], 0x20, readers[player]->GetEjectCooldown() > RECENTLY_EJECTED);
  }
}

class DualICCardInputsHandler final : public IOPortsHandler
{
public:
  DualICCardInputsHandler(ICCardReader& first, ICCardReader& second) : m_readers{&first, &second} {}

  void UpdateInputs() override
  {
    IOPorts& ports = GetPorts();
    const u8 output = ports.GetGenericOutputs()[0];
    ICCardReader& second = *m_readers[1];
    // The outputs are read as levels on each request. 0x40 puts the second reader's card in, 0x10
    // alone leaves things as they are, and with both off the card is ejected. The first reader
    // waits for no output: its card goes in as soon as it can.
    if (output & 0x40)
    {
      if (second.CanInsertCard())
        second.InsertCard();
    }
    else if (second.HasCard() && !(output & 0x10))
    {
      second.EjectCard();
    }
    if (m_readers[0]->CanInsertCard())
      m_readers[0]->InsertCard();

    // Follows the insertions and ejections, so the game sees their result in the same request. The
    // pad table uses neither of the two reported bits.
    ReportCards(ports, m_readers);
    for (u32 pad = 0; pad < IOPorts::PLAYER_COUNT; ++pad)
      PressSwitches(ports, Pad::GetStatus(int(pad)), pad, DUAL_IC_CARD_PAD);
    for (u32 pad = 0; pad < IOPorts::PLAYER_COUNT; ++pad)
    {
      const GCPadStatus status = Pad::GetStatus(int(pad));
      // Pad 0 fills channels 0 and 1, pad 1 fills 2 and 3. The vertical axis is turned round: 255
      // becomes 0x0000 and 0 becomes 0xFFFF.
      ports.GetAnalogInput(2 * pad) = ScaleAnalogInverted(status.stickY);
      ports.GetAnalogInput(2 * pad + 1) = ScaleAnalog(status.stickX);
    }
  }

  void HandleGenericOutputs(std::span<const u8, 4> set, std::span<const u8, 4> cleared) override
  {
    if ((set[0] | cleared[0]) & 0x40)
      LOG_INFO(SI_JVS, "JVS-IO: Slot 1: {}", set[0] & 0x40 ? "Locked" : "Unlocked");
    if ((set[0] | cleared[0]) & 0x10)
      LOG_INFO(SI_JVS, "JVS-IO: Slot 2: {}", set[0] & 0x10 ? "Locked" : "Unlocked");
  }

private:
  std::array<ICCardReader*, 2> m_readers;
};

class DualICCardEjectOutputsHandler final : public IOPortsHandler
{
public:
  DualICCardEjectOutputsHandler(ICCardReader& first, ICCardReader& second)
      : m_first(first), m_second(second)
  {
  }

  void HandleGenericOutputs(std::span<const u8, 4> set, std::span<const u8, 4>) override
  {
    // Ejects when an output goes on; holding it or letting it go does nothing more. Being a
    // handler of its own, it can be added beside DualICCardInputs or left out.
    if (set[0] & 0x80)
      m_first.EjectCard();
    if (set[0] & 0x20)
      m_second.EjectCard();
  }

private:
  ICCardReader& m_first;
  ICCardReader& m_second;
};

class ICCardPanelInputsHandler final : public IOPortsHandler
{
public:
  ICCardPanelInputsHandler(ICCardReader& first, ICCardReader& second) : m_readers{&first, &second}
  {
  }

  void UpdateInputs() override
  {
    IOPorts& ports = GetPorts();
    for (u32 player = 0; player < m_readers.size(); ++player)
    {
      ICCardReader& reader = *m_readers[player];
      // Both readers take their card whenever they can, with no output asked. The insertion
      // precedes the report, so a new card shows at once.
      if (reader.CanInsertCard())
        reader.InsertCard();
      SetBit(ports.GetSwitchInputs(player)[1], 0x40, reader.HasCard());
      PressSwitches(ports, Pad::GetStatus(int(player)), player, IC_CARD_PANEL_PAD);
    }
  }

  void HandleGenericOutputs(std::span<const u8, 4>, std::span<const u8, 4> cleared) override
  {
    // Here the card comes out when the output goes off, the reverse of
    // DualICCardEjectOutputsHandler: 0x40 for the first reader, 0x10 for the second.
    if (cleared[0] & 0x40)
      m_readers[0]->EjectCard();
    if (cleared[0] & 0x10)
      m_readers[1]->EjectCard();
  }

private:
  std::array<ICCardReader*, 2> m_readers;
};

class DeckGameInputsHandler final : public IOPortsHandler
{
public:
  explicit DeckGameInputsHandler(ICCardReader& reader) : m_reader(reader) {}

  void UpdateInputs() override
  {
    // The game asks again and again while it wants the card back.
    constexpr u8 CHECKS_BEFORE_EJECT = 10;
    // Nine checks leave the card in, the tenth brings it out. The ejection comes before the
    // insertion test, so that test already sees the reader without the card it gave back.
    if (m_reader.GetInsertCheckCount() >= CHECKS_BEFORE_EJECT)
      m_reader.EjectCard();
    if (m_reader.CanInsertCard())
      m_reader.InsertCard();
    PressSwitches(GetPorts(), Pad::GetStatus(0), 0, DECK_GAME_PAD);
  }

private:
  ICCardReader& m_reader;
};
}  // namespace

std::unique_ptr<IOPortsHandler> CommonSwitches(Core::System& system)
{
  return std::make_unique<CommonSwitchesHandler>(system);
}

std::unique_ptr<IOPortsHandler> GenericPadInputs()
{
  // Both pads use the same table, each for its own player.
  return std::make_unique<PadInputs>(GENERIC_PAD, IOPorts::PLAYER_COUNT);
}

std::unique_ptr<IOPortsHandler> FZeroAXInputs(FZeroAX::SteeringWheel& wheel)
{
  return std::make_unique<FZeroAXInputsHandler>(wheel);
}

std::unique_ptr<IOPortsHandler> FZeroAXLinkReply()
{
  // Needs no device: the reply is made from the game's own outputs.
  return std::make_unique<FZeroAXLinkReplyHandler>();
}

std::unique_ptr<IOPortsHandler> FZeroAXHeldSwitch()
{
  return std::make_unique<FZeroAXHeldSwitchHandler>();
}

std::unique_ptr<IOPortsHandler> MarioKartGPInputs(MarioKartGP::SteeringWheel& wheel)
{
  return std::make_unique<MarioKartGPInputsHandler>(wheel);
}

std::unique_ptr<IOPortsHandler> DualICCardInputs(ICCardReader& first, ICCardReader& second)
{
  return std::make_unique<DualICCardInputsHandler>(first, second);
}

std::unique_ptr<IOPortsHandler> DualICCardEjectOutputs(ICCardReader& first, ICCardReader& second)
{
  return std::make_unique<DualICCardEjectOutputsHandler>(first, second);
}

std::unique_ptr<IOPortsHandler> ICCardPanelInputs(ICCardReader& first, ICCardReader& second)
{
  return std::make_unique<ICCardPanelInputsHandler>(first, second);
}

std::unique_ptr<IOPortsHandler> DeckGameInputs(ICCardReader& reader)
{
  return std::make_unique<DeckGameInputsHandler>(reader);
}
}  // namespace IOPortsHandlers
