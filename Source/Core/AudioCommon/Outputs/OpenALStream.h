// Output through OpenAL, where its library is installed. A thread keeps three buffers queued on one
// source, in stereo or 5.1.

#pragma once

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "AudioCommon/Outputs/OpenALLibrary.h"
#include "AudioCommon/SoundStream.h"

class OpenALStream final : public SoundStream
{
public:
  static bool IsValid() { return OpenAL::Load() != nullptr; }

  // The library has to be there.
  OpenALStream() : OpenALStream(*OpenAL::Load()) {}
  explicit OpenALStream(const OpenAL::Library& library) : m_al(library) {}
  ~OpenALStream() override;

  bool Init() override;
  void SetVolume(int percent) override;
  bool SetRunning(bool running) override;

private:
  static constexpr int BUFFER_COUNT = 3;

  enum class Format
  {
    Stereo,
    SurroundFloat,
    Surround32,
    Surround16,
  };

  bool OpenDevice();
  Format ChooseFormat() const;
  void CreateSource();
  void SoundLoop();
  int ReclaimBuffers();
  void FillBuffer(u32 buffer);
  void FillSurroundBuffer(u32 buffer);
  void QueueBuffer(u32 buffer);
  int CheckALError(const char* description) const;

  const OpenAL::Library& m_al;
  std::thread m_thread;
  std::atomic<bool> m_run_thread = false;
  std::array<u32, BUFFER_COUNT> m_buffers{};
  u32 m_source = 0;
  float m_volume = 1;

  // The thread's own.
  Format m_format = Format::Stereo;
  size_t m_frames_per_buffer = 0;
  std::vector<float> m_samples_float;
  std::vector<s32> m_samples_32;
  std::vector<s16> m_samples_16;
};
