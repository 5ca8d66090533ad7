// A started audio client in exclusive, event-driven mode, and the thread that feeds it.

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <thread>

#include <audioclient.h>
#include <wrl/client.h>

#include "Common/CommonTypes.h"

class Mixer;

// Logs a failure, and returns whether the call has succeeded.
bool HandleWinAPI(std::string_view message, HRESULT result);

class WASAPIClient
{
public:
  // Gives a fresh client of the endpoint. One whose initialisation has failed cannot try again.
  using Activator = std::function<HRESULT(IAudioClient** client)>;

  // Null on failure, which has been reported.
  static std::unique_ptr<WASAPIClient> Start(const Activator& activate, Mixer& mixer);
  ~WASAPIClient();

private:
  explicit WASAPIClient(Mixer& mixer) : m_mixer(mixer) {}

  bool Initialize(const Activator& activate);
  HRESULT InitializeWithPeriod(REFERENCE_TIME period);
  bool Play();
  void SoundLoop();
  // Returns the flags with which to release the buffer.
  DWORD Render(std::span<s16> samples);

  Mixer& m_mixer;
  // It has to outlive the client that signals it.
  std::unique_ptr<void, decltype(&CloseHandle)> m_need_data_event{nullptr, CloseHandle};
  Microsoft::WRL::ComPtr<IAudioClient> m_client;
  Microsoft::WRL::ComPtr<IAudioRenderClient> m_render_client;
  UINT32 m_frames_in_buffer = 0;
  std::atomic<bool> m_running = false;
  std::thread m_thread;
};
