#include "InputCommon/ControllerInterface/ControllerInterface.h"
#include "InputCommon/ControllerInterface/DInput/DInput.h"

namespace ciface::Win32
{
namespace
{
class InputBackend final : public ciface::InputBackend
{
public:
  using ciface::InputBackend::InputBackend;

  void PopulateDevices() override { m_direct_input.PopulateDevices(); }

private:
  DInput::DirectInput m_direct_input{m_interface};
};
}  // namespace
}  // namespace ciface::Win32

std::unique_ptr<ciface::InputBackend> ciface::CreateHostInputBackend(ControllerInterface& owner)
{
  return std::make_unique<Win32::InputBackend>(owner);
}
