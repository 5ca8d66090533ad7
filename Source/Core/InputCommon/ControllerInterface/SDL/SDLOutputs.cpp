/*
 * Drives the motors of a gamepad through a thread, and the haptic effects of a joystick directly
 * from its outputs. For rumble, the setters only record levels under a mutex, adding up how long
 * each motor level held. The thread wakes every period, turns the sums into an average and sends
 * it to SDL with the lock released. For haptics, MakeHapticOutputs picks from a table the kinds
 * that the device supports, and each output creates, updates or destroys its own effect as its
 * level changes.
 */
#include "InputCommon/ControllerInterface/SDL/SDLOutputs.h"

#include <cmath>
#include <utility>

#include "Common/Math/MathUtil.h"
#include "Common/ScopeGuard.h"
#include "Common/Threading/Thread.h"

namespace ciface::SDL
{
namespace
{
using namespace std::chrono_literals;
using Common::SaturatingCast;

constexpr auto RUMBLE_PERIOD = 20ms;
// Less time than this is not averaged but left to add up until the next period.
constexpr auto SHORTEST_AVERAGE = 1ms;
// A host motor barely turns at the levels that games' pulses average out to.
constexpr double RUMBLE_GAIN = 3;
// A level that does not change is not sent again, so a game that hangs does not rumble for ever.
constexpr u32 RUMBLE_DURATION_MS = 3333;

constexpr u32 EFFECT_LENGTH_MS = 10000;
constexpr u16 EFFECT_PERIOD_MS = 10;
constexpr SDL_HapticDirection EFFECT_DIRECTION{SDL_HAPTIC_CARTESIAN, {-1, 0, 0}};

// Scales 0 to 1 onto 0 to 65535, so 0.5 becomes 32768. Without a state the old level is kept.
u16 ToLevel(std::optional<double> state, u16 unchanged)
{
  return state ? SaturatingCast<u16>(std::round(*state * 0xFFFF)) : unchanged;
}

// The fields that this and the functions below do not name, such as delay and fade, are 0.
SDL_HapticEffect Constant(u16 type, s16 level)
{
  return {
      .constant = {
          .type = type, .direction = EFFECT_DIRECTION, .length = EFFECT_LENGTH_MS, .level = level}};
}

// Starts and ends at the same level, so the force does not change over the effect.
SDL_HapticEffect Ramp(u16 type, s16 level)
{
  return {.ramp = {.type = type,
                   .direction = EFFECT_DIRECTION,
                   .length = EFFECT_LENGTH_MS,
                   .start = level,
                   .end = level}};
}

SDL_HapticEffect Periodic(u16 type, s16 level)
{
  return {.periodic = {.type = type,
                       .direction = EFFECT_DIRECTION,
                       .length = EFFECT_LENGTH_MS,
                       .period = EFFECT_PERIOD_MS,
                       .magnitude = level}};
}

SDL_HapticEffect Strong(u16 type, s16 level)
{
  // The last two values are the large and the small motor. This sets the first of them and Weak
  // sets the second.
  return {.leftright = {type, EFFECT_LENGTH_MS, SaturatingCast<u16>(level), 0}};
}

SDL_HapticEffect Weak(u16 type, s16 level)
{
  return {.leftright = {type, EFFECT_LENGTH_MS, 0, SaturatingCast<u16>(level)}};
}

// An output's name, the bit that SDL uses for both the feature and the effect's type, and the
// function that describes the effect at a level.
struct EffectKind
{
  const char* name;
  u16 type;
  SDL_HapticEffect (*describe)(u16 type, s16 level);
};

constexpr EffectKind EFFECT_KINDS[] = {
    {"Constant", SDL_HAPTIC_CONSTANT, Constant},
    {"Ramp", SDL_HAPTIC_RAMP, Ramp},
    {"Sine", SDL_HAPTIC_SINE, Periodic},
    {"Triangle", SDL_HAPTIC_TRIANGLE, Periodic},
    {"Sawtooth Up", SDL_HAPTIC_SAWTOOTHUP, Periodic},
    {"Sawtooth Down", SDL_HAPTIC_SAWTOOTHDOWN, Periodic},
    {"Strong", SDL_HAPTIC_LEFTRIGHT, Strong},
    {"Weak", SDL_HAPTIC_LEFTRIGHT, Weak},
};

// Devices have room for few effects, so one exists only while its level is not 0.
class HapticEffect final : public Core::Device::Output
{
public:
  HapticEffect(SDL_Haptic* haptic, const EffectKind& kind)
      : Output(kind.name), m_haptic(haptic), m_kind(kind)
  {
  }

  void SetState(double state) override
  {
    const s16 level = SaturatingCast<s16>(state * 0x7FFF);
    const std::lock_guard lock(m_mutex);
    // Calls with an unchanged level end here, without a call to the device.
    if (std::exchange(m_level, level) == level)
      return;
    if (level == 0)
      Stop();
    else
      Play(m_kind.describe(m_kind.type, level));
  }

private:
  static constexpr int NO_EFFECT = -1;

  // Needs m_mutex held. If no effect can be created, m_id stays NO_EFFECT, and the next change to
  // another level that is not 0 tries again.
  void Play(const SDL_HapticEffect& effect)
  {
    if (m_id != NO_EFFECT)
    {
      SDL_UpdateHapticEffect(m_haptic, m_id, &effect);
      return;
    }
    m_id = SDL_CreateHapticEffect(m_haptic, &effect);
    if (m_id != NO_EFFECT)
      SDL_RunHapticEffect(m_haptic, m_id, 1);
  }

  void Stop()
  {
    if (m_id == NO_EFFECT)
      return;
    SDL_StopHapticEffect(m_haptic, m_id);
    // Destroying the effect gives its place on the device to other outputs.
    SDL_DestroyHapticEffect(m_haptic, std::exchange(m_id, NO_EFFECT));
  }

  SDL_Haptic* m_haptic;
  const EffectKind& m_kind;
  // The thread that drops all devices stops the effects that the emulation has started.
  std::mutex m_mutex;
  s16 m_level = 0;
  // SDL also returns -1 when it cannot create an effect, so its result is stored unchecked.
  int m_id = NO_EFFECT;
};
}  // namespace

// The thread starts here, which is possible only because m_thread is declared last and all that it
// uses is already set.
Rumble::Rumble(SDL_Gamepad* gamepad) : m_gamepad(gamepad), m_thread(&Rumble::RunRumbleThread, this)
{
}

Rumble::~Rumble()
{
  {
    // Changed under the lock, so that the thread cannot miss the notification between its test of
    // the flag and its sleep.
    const std::lock_guard lock(m_mutex);
    m_running = false;
  }
  m_stop_requested.notify_all();
  m_thread.join();
  // Comes after the join, or the thread could still send a level that turns the motors on again.
  SDL_RumbleGamepad(m_gamepad, 0, 0, 0);
}

void Rumble::SetMotors(std::optional<double> left, std::optional<double> right)
{
  const std::lock_guard lock(m_mutex);
  const Levels levels{ToLevel(left, m_motors[0]), ToLevel(right, m_motors[1])};
  if (levels == m_motors)
    return;
  // The time up to now belongs to the old levels, so it is added before they are replaced.
  AccumulateRumble();
  m_motors = levels;
}

void Rumble::SetTriggers(std::optional<double> left, std::optional<double> right)
{
  const std::lock_guard lock(m_mutex);
  const Levels levels{ToLevel(left, m_triggers[0]), ToLevel(right, m_triggers[1])};
  // Triggers are not averaged: the thread sends the latest levels. The flag gathers changes until
  // it does.
  m_triggers_changed |= std::exchange(m_triggers, levels) != levels;
}

// Needs m_mutex held.
void Rumble::AccumulateRumble()
{
  const auto elapsed = duration_cast<std::chrono::microseconds>(Clock::now() - m_summed_until);
  for (std::size_t side = 0; side < m_sums.size(); ++side)
    m_sums[side] += double(m_motors[side]) * elapsed.count();
  m_summed_time += elapsed;
  // Moves on by the whole microseconds that were counted, not to the present. Of 1500.7
  // microseconds, 1500 are added and the 0.7 counts next time.
  m_summed_until += elapsed;
}

std::optional<Rumble::Levels> Rumble::TakeAverage()
{
  AccumulateRumble();
  if (m_summed_time < SHORTEST_AVERAGE)
    return std::nullopt;

  // Takes the time and, below, the sums together, so that the next average starts from nothing.
  const double time = std::exchange(m_summed_time, {}).count();
  const auto average = [time](double& sum) {
    // A motor at 65535 for 2 ms of 20 averages 6553.5, and the gain makes that 19661. From a third
    // of the time upwards the result stays at the maximum.
    return SaturatingCast<u16>(RUMBLE_GAIN * (std::exchange(sum, 0) / time) + 0.5);
  };
  return Levels{average(m_sums[0]), average(m_sums[1])};
}

void Rumble::RunRumbleThread()
{
  SetCurrentThreadName("SDL Rumble Thread");
  const Common::ScopeGuard free_thread_storage(SDL_CleanupTLS);
  SDL_RumbleGamepad(m_gamepad, 0, 0, 0);
  SDL_RumbleGamepadTriggers(m_gamepad, 0, 0, 0);

  // Empty at first, so the first average is sent whatever it is.
  std::optional<Levels> sent;
  std::unique_lock lock(m_mutex);
  // Waiting releases the lock. The result is true only when the object is being destroyed;
  // otherwise a period has passed.
  while (!m_stop_requested.wait_for(lock, RUMBLE_PERIOD, [this] { return !m_running; }))
  {
    const std::optional<Levels> motors = TakeAverage();
    if (!motors)
      continue;
    const bool triggers_changed = std::exchange(m_triggers_changed, false);
    const Levels triggers = m_triggers;

    // SDL may take a while to send a command, and the setters should not wait for it.
    lock.unlock();
    if (std::exchange(sent, motors) != motors)
      SDL_RumbleGamepad(m_gamepad, (*motors)[0], (*motors)[1], RUMBLE_DURATION_MS);
    if (triggers_changed)
      SDL_RumbleGamepadTriggers(m_gamepad, triggers[0], triggers[1], RUMBLE_DURATION_MS);
    lock.lock();
  }
}

std::vector<std::unique_ptr<Core::Device::Output>> MakeHapticOutputs(SDL_Haptic* haptic)
{
  const u32 features = SDL_GetHapticFeatures(haptic);
  std::vector<std::unique_ptr<Core::Device::Output>> outputs;
  for (const EffectKind& kind : EFFECT_KINDS)
  {
    if (features & kind.type)
      outputs.push_back(std::make_unique<HapticEffect>(haptic, kind));
  }
  return outputs;
}
}  // namespace ciface::SDL
