// The default output, through cubeb: stereo or 5.1, and on a Wii a further stream for each remote
// whose speaker is routed to a device of its own.

#pragma once

#include <array>
#include <memory>

#include "AudioCommon/Outputs/CubebUtils.h"
#include "AudioCommon/SoundStream.h"

struct cubeb_stream;

class CubebStream final : public SoundStream
{
public:
  ~CubebStream() override;

  bool Init() override;
  void SetVolume(int percent) override;
  bool SetRunning(bool running) override;

private:
  struct StreamCloser
  {
    void operator()(cubeb_stream* stream) const;
  };
  using Stream = std::unique_ptr<cubeb_stream, StreamCloser>;

  struct Route
  {
    Mixer* mixer = nullptr;
    size_t wiimote = 0;
    Stream stream;
  };

  void OpenMainStream();
  void OpenRoute(size_t wiimote);

  // Every call into the library is made here.
  CubebUtils::CoInitSyncWorker m_worker{"Cubeb Worker"};
  std::shared_ptr<cubeb> m_context;
  Stream m_stream;
  std::array<Route, Mixer::WIIMOTES> m_routes;
};
