// Settings of the DSP, the mixer and the audio output.

#pragma once

#include "Core/Config/DefineSetting.h"

namespace Config::Core
{
DEFINE_SETTING(bool, DSPHLE, true);
DEFINE_SETTING(bool, DPL2Decoder, false);
// The surround decoder's block: 0 to 3 stand for 512 to 4096 samples.
DEFINE_SETTING(s32, DPL2Quality, 2);
// Both in milliseconds.
DEFINE_SETTING(s32, AudioLatency, 20);
DEFINE_SETTING(s32, AudioBufferSize, 80);
DEFINE_SETTING(bool, AudioFillGaps, true);
DEFINE_SETTING(bool, AudioPreservePitch, false);

DEFINE_SETTING(bool, WiimoteAudioRoutingEnabled, false);
inline constinit const SettingDef<bool> WiimoteAudioOutputEnabled[] = {
    SECTION.Define<bool>("Wiimote1AudioOutputEnabled", false),
    SECTION.Define<bool>("Wiimote2AudioOutputEnabled", false),
    SECTION.Define<bool>("Wiimote3AudioOutputEnabled", false),
    SECTION.Define<bool>("Wiimote4AudioOutputEnabled", false),
};
inline constinit const SettingDef<std::string> WiimoteAudioOutputDevice[] = {
    SECTION.Define<std::string>("Wiimote1AudioOutputDevice", ""),
    SECTION.Define<std::string>("Wiimote2AudioOutputDevice", ""),
    SECTION.Define<std::string>("Wiimote3AudioOutputDevice", ""),
    SECTION.Define<std::string>("Wiimote4AudioOutputDevice", ""),
};
}  // namespace Config::Core

namespace Config::DSP
{
inline constexpr Section SECTION{ConfigSystem::Main, "DSP"};

DEFINE_SETTING(std::string, Backend, "Cubeb");
// In percent.
DEFINE_SETTING(s32, Volume, 100);
DEFINE_SETTING(bool, Muted, false);
DEFINE_SETTING(std::string, WASAPIDevice, "default");

// These apply to the low-level DSP only.
DEFINE_SETTING(bool, DSPThread, false);
DEFINE_SETTING(bool, EnableJIT, true);
DEFINE_SETTING(bool, CaptureLog, false);

DEFINE_SETTING(bool, DumpAudio, false);
// Overwrites earlier dumps without asking.
DEFINE_SETTING(bool, DumpAudioSilent, false);
DEFINE_SETTING(bool, DumpUCode, false);
}  // namespace Config::DSP

// Surround decoding needs the low-level DSP.
inline bool UseDPL2Decoder()
{
  return GetSettingBool(Config::Core::DPL2Decoder) && !GetSettingBool(Config::Core::DSPHLE);
}
