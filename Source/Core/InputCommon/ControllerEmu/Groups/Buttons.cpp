/*
 * Reduces analog input states to digital ones. Plain groups add mask bits to a caller's word,
 * while toggles keep an entry for each input in three parallel vectors, which AddInput grows
 * together and UpdateState advances.
 */
#include "InputCommon/ControllerEmu/Groups/Buttons.h"

#include "InputCommon/ControlState.h"
#include "VideoCommon/UI/OnScreenDisplay.h"

namespace ControllerEmu
{
void Buttons::GetState(u16& bits, std::span<const u16> masks,
                       const InputOverrideFunction& override_function) const
{
  for (std::size_t i = 0; i < GetControls().size(); ++i)
  {
    if (ciface::RoundsToPressed(Override(override_function, GetControls()[i].name, Read(i))))
      bits |= masks[i];
  }
}

void ToggleButtons::AddInput(std::string_view name, bool toggle)
{
  AddInputNamed(Translatability::Translate, name);
  m_was_pressed.push_back(false);
  m_toggles.push_back(toggle);
  m_active.push_back(false);
}

void ToggleButtons::UpdateState()
{
  for (std::size_t i = 0; i < m_active.size(); ++i)
  {
    const bool pressed = ciface::RoundsToPressed(Read(i));
    if (!m_toggles[i])
    {
      m_active[i] = pressed;
    }
    else if (pressed && !m_was_pressed[i])
    {
      // Only the step from released to pressed gets here, so holding the button through many
      // updates flips the option once.
      m_active[i].flip();
      OSD::AddMessage(GetControls()[i].ui_name + (m_active[i] ? ": on" : ": off"),
                      OSD::Duration::SHORT, OSD::Color::YELLOW);
    }
    m_was_pressed[i] = pressed;
  }
}
}  // namespace ControllerEmu
