// The standard controller, from which the other kinds of pad differ in a few answers.

#pragma once

#include <array>

#include "Core/HW/SI/SIDevice.h"
#include "InputCommon/GCPadStatus.h"

namespace Movie
{
class MovieManager;
}

namespace SerialInterface
{
class CSIDevice_GCController : public ISIDevice
{
public:
  // Buttons that the controller itself acts on once they have been held for three seconds.
  enum class ButtonCombo : u32
  {
    None,
    Origin,
    Reset,
  };

  using ISIDevice::ISIDevice;

  int RunBuffer(TransferBuffer& buffer, int request_length) override;
  PollResult GetData(u32& high, u32& low) override;
  void SendCommand(DirectCommand command, bool polled) override;
  void DoState(PointerWrap& p) override;

  // Lets an input movie record or replace the status.
  static void ApplyPadStatusHooks(Movie::MovieManager& movie, int channel, GCPadStatus& status);
  static void Rumble(int pad, double strength, SIDeviceType type);

protected:
  // What the player does with the controller, before a movie has had its say.
  virtual GCPadStatus ReadHostPad();
  // The high word of a poll.
  virtual u32 MapPadStatus(const GCPadStatus& status) const;

  GCPadStatus GetPadStatus();
  // Returns the combination that has just taken effect.
  ButtonCombo HandleButtonCombos(const GCPadStatus& status);
  u8 GetMode() const { return m_mode; }
  void SetMode(u8 mode);

private:
  // The analog values that the guest is to take for the controller's rest position.
  struct Origin
  {
    u16 buttons = 0;
    std::array<u8, 4> sticks = {GCPadStatus::STICK_CENTER, GCPadStatus::STICK_CENTER,
                                GCPadStatus::STICK_CENTER, GCPadStatus::STICK_CENTER};
    std::array<u8, 2> triggers{};
    std::array<u8, 2> analog_buttons{};
  };
  static_assert(sizeof(Origin) == 10);

  void SetOrigin(const GCPadStatus& status);
  int WriteOrigin(TransferBuffer& buffer) const;

  Origin m_origin;
  // Selects the layout of a poll's low word.
  u8 m_mode = 3;
  u64 m_combo_start_ticks = 0;
  ButtonCombo m_last_combo = ButtonCombo::None;
};
}  // namespace SerialInterface
