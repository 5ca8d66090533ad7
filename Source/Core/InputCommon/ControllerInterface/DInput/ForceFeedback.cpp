/*
 * Plays constant, ramp and periodic effects on a joystick and offers each as an output. The
 * constructor tries the entries of EFFECT_KINDS and keeps those that the driver creates. Setting
 * an output only stores a magnitude in an atomic and sets an event; the update thread then
 * compares the wanted magnitudes with the applied ones and makes the driver calls. The outputs
 * refer to the forces and to this object, so they must not be used after it is destroyed.
 */
#include "InputCommon/ControllerInterface/DInput/ForceFeedback.h"

#include <utility>
#include <variant>

#include "Common/Math/MathUtil.h"
#include "Common/Threading/Thread.h"

namespace ciface::DInput
{
namespace
{
using EffectHandle = Microsoft::WRL::ComPtr<IDirectInputEffect>;
using Parameters = std::variant<DICONSTANTFORCE, DIRAMPFORCE, DIPERIODIC>;

constexpr DWORD DURATION_MICROSECONDS = 10'000'000;
constexpr DWORD PERIOD_MICROSECONDS = 10'000;

Parameters Constant(s32 magnitude)
{
  return DICONSTANTFORCE{magnitude};
}

Parameters Ramp(s32 magnitude)
{
  return DIRAMPFORCE{magnitude, magnitude};
}

Parameters Periodic(s32 magnitude)
{
  // dwMagnitude is unsigned, so a negative magnitude saturates to 0 instead of wrapping round to a
  // huge force.
  return DIPERIODIC{.dwMagnitude = Common::SaturatingCast<u32>(magnitude),
                    .dwPeriod = PERIOD_MICROSECONDS};
}

struct EffectKind
{
  const GUID& guid;
  const char* name;
  Parameters (*describe)(s32 magnitude);
};

constexpr EffectKind EFFECT_KINDS[] = {
    {GUID_ConstantForce, "Constant", Constant},
    {GUID_RampForce, "Ramp", Ramp},
    {GUID_Square, "Square", Periodic},
    {GUID_Sine, "Sine", Periodic},
    {GUID_Triangle, "Triangle", Periodic},
    {GUID_SawtoothUp, "Sawtooth Up", Periodic},
    {GUID_SawtoothDown, "Sawtooth Down", Periodic},
};

// The result points into `parameters`, which must therefore outlive the driver call that uses it.
// Visiting the variant gives the size of the structure that it really holds.
DIEFFECT EffectWith(Parameters& parameters)
{
  return std::visit(
      [](auto& specific) {
        return DIEFFECT{.dwSize = sizeof(DIEFFECT),
                        .cbTypeSpecificParams = sizeof(specific),
                        .lpvTypeSpecificParams = &specific};
      },
      parameters);
}

EffectHandle CreateEffect(IDirectInputDevice8W& device, const EffectKind& kind)
{
  DWORD axis = DIJOFS_X;
  LONG direction = -200;
  // The effect is created with no force, so a kind that the driver refuses is found here, before
  // an output is made for it.
  Parameters parameters = kind.describe(0);

  DIEFFECT description = EffectWith(parameters);
  description.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  description.dwDuration = DURATION_MICROSECONDS;
  description.dwGain = DI_FFNOMINALMAX;
  description.dwTriggerButton = DIEB_NOTRIGGER;
  description.cAxes = 1;
  description.rgdwAxes = &axis;
  description.rglDirection = &direction;

  EffectHandle effect;
  const HRESULT result =
      device.CreateEffect(kind.guid, &description, effect.GetAddressOf(), nullptr);
  return SUCCEEDED(result) ? effect : nullptr;
}
}  // namespace

class ForceFeedback::Force
{
public:
  Force(const EffectKind& kind, EffectHandle effect) : m_kind(kind), m_effect(std::move(effect)) {}

  ~Force()
  {
    m_effect->Stop();
    m_effect->Unload();
  }

  const char* GetName() const { return m_kind.name; }

  // Returns whether that is a change.
  bool Request(double state)
  {
    // A state of 0.5 becomes 5000, as DI_FFNOMINALMAX is 10000.
    const s32 magnitude = Common::SaturatingCast<s32>(state * DI_FFNOMINALMAX);
    return m_desired.exchange(magnitude) != magnitude;
  }

  void UpdateEffect()
  {
    // Only the latest request counts; values replaced before the thread woke are not sent.
    // m_applied is used by this thread alone and so needs no atomic.
    const s32 magnitude = m_desired;
    if (std::exchange(m_applied, magnitude) == magnitude)
      return;
    if (magnitude == 0)
    {
      m_effect->Stop();
      return;
    }
    Parameters parameters = m_kind.describe(magnitude);
    const DIEFFECT change = EffectWith(parameters);
    // DIEP_START restarts the effect, so its duration begins anew with each change of magnitude.
    m_effect->SetParameters(&change, DIEP_TYPESPECIFICPARAMS | DIEP_START);
  }

private:
  const EffectKind& m_kind;
  EffectHandle m_effect;
  std::atomic<s32> m_desired = 0;
  s32 m_applied = 0;
};

ForceFeedback::ForceFeedback(IDirectInputDevice8W& device)
{
  for (const EffectKind& kind : EFFECT_KINDS)
  {
    if (EffectHandle effect = CreateEffect(device, kind))
      m_forces.emplace_back(kind, std::move(effect));
  }
  // Without effects no thread is started, which is why the destructor asks whether it is joinable.
  if (m_forces.empty())
    return;

  const DIPROPDWORD autocenter{PropertyHeader<DIPROPDWORD>(), DIPROPAUTOCENTER_OFF};
  device.SetProperty(DIPROP_AUTOCENTER, &autocenter.diph);
  m_thread = std::thread(&ForceFeedback::RunUpdateThread, this);
}

ForceFeedback::~ForceFeedback()
{
  // The flag has to fall before the event is set. The other way round, the thread could wake,
  // still see true and wait again, and the join would not return.
  m_running = false;
  m_update.Set();
  if (m_thread.joinable())
    m_thread.join();
}

std::vector<std::unique_ptr<Core::Device::Output>> ForceFeedback::MakeOutputs()
{
  std::vector<std::unique_ptr<Core::Device::Output>> outputs;
  for (Force& force : m_forces)
  {
    // Holding a reference to the force works because the elements of a std::list keep their
    // addresses.
    outputs.push_back(Core::MakeOutput(force.GetName(), [this, &force](double state) {
      if (force.Request(state))
        m_update.Set();
    }));
  }
  return outputs;
}

void ForceFeedback::RunUpdateThread()
{
  SetCurrentThreadName("ForceFeedback update thread");
  while (m_running)
  {
    m_update.Wait();
    // The event does not tell which force has changed, so all are visited; UpdateEffect returns
    // early for the others.
    for (Force& force : m_forces)
      force.UpdateEffect();
  }
}
}  // namespace ciface::DInput
