// The sound of an emulation run: choosing an output, starting and pausing it, and the WAV dumps.

#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "AudioCommon/GuestFrame.h"

class SoundStream;
namespace Core
{
class System;
}

namespace AudioCommon
{
constexpr std::string_view BACKEND_NONE = "No Audio Output";

std::string GetDefaultSoundBackend();
// Those that this machine has.
std::vector<std::string> GetSoundBackends();
// Null for any other name. The stream is not initialised yet.
std::unique_ptr<SoundStream> CreateSoundStreamForBackend(std::string_view name);

// Before the hardware starts. It always leaves a stream, at worst one without output.
void InitSoundStream(Core::System& system);
// Once the DSP is up.
void PostInitSoundStream(Core::System& system);
void ShutdownSoundStream(Core::System& system);
void SetSoundStreamRunning(Core::System& system, bool running);

// A block of the audio DMA. This is also where dumps follow their setting.
void SendAIBuffer(Core::System& system, std::span<const GuestFrame> frames);

void StartAudioDump(Core::System& system);
void StopAudioDump(Core::System& system);
}  // namespace AudioCommon
