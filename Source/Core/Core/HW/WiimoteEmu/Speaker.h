// The remote's speaker. The guest sets its format, rate and volume through its registers and
// streams 4-bit ADPCM or 8-bit PCM to register 0; the decoded samples go to the mixer's queue of
// the remote.

#pragma once

#include <array>
#include <span>

#include "Common/CommonTypes.h"
#include "Core/HW/WiimoteEmu/DeviceBus.h"
#include "InputCommon/ControllerEmu/NumericSetting.h"

class PointerWrap;

namespace WiimoteEmu
{
// The state of the Yamaha ADPCM decoder.
struct ADPCMState
{
  static constexpr s32 INITIAL_STEP = 127;

  // Decodes one 4-bit code.
  s16 Decode(u8 code);

  s32 predictor = 0;
  s32 step = INITIAL_STEP;
};

class SpeakerUnit final : public BusDevice
{
public:
  static constexpr u8 FORMAT_ADPCM = 0x00;
  static constexpr u8 FORMAT_PCM = 0x40;
  // Twenty bytes of ADPCM give the most samples.
  static constexpr std::size_t MAX_SAMPLES = 40;

  explicit SpeakerUnit(u8 index) : m_index(index) {}

  // The output that the samples reach; the mixer of the running sound stream by default.
  using SampleSink = void (*)(u8 index, u32 left, u32 right, std::span<const s16> samples,
                              u32 divisor);
  static void SetSampleSink(SampleSink sink);

  void PlaySamples(const u8* data, int count, float pan);
  void Reset();
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  void DoState(PointerWrap& p);

  int Read(u8 bus_address, u8 offset, int count, u8* out) override;
  int Write(u8 bus_address, u8 offset, int count, const u8* in) override;

  ControllerEmu::SettingValue<double>& GetPanSetting() { return m_speaker_pan; }

private:
  static constexpr u8 FORMAT_REGISTER = 2;
  static constexpr u8 RATE_REGISTER = 3;
  static constexpr u8 VOLUME_REGISTER = 5;

  std::array<u8, 256> m_registers{};
  ADPCMState m_adpcm;
  ControllerEmu::SettingValue<double> m_speaker_pan;
  std::atomic<bool> m_enabled = false;
  u8 m_index;
};
}  // namespace WiimoteEmu
