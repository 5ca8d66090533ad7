/*
 * Runs a WASAPIClient against an endpoint made up here, which serves as both the audio client and
 * its render client. The endpoint answers each initialisation from a list and records the period
 * asked for. After that, releasing one buffer sets the event that calls for the next, until the
 * endpoint declares itself gone. The test then looks at the recorded periods, the buffers' flags,
 * the last samples, the log and the reference count.
 */
#include <gmock/gmock.h>

#include "AudioCommon/Mixer.h"
#include "AudioCommon/Outputs/WASAPIClient.h"
#include "Common/Threading/Event.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"

namespace
{
// An endpoint that answers each attempt to initialise it as told, and goes away after four buffers.
struct Endpoint final : IAudioClient, IAudioRenderClient
{
  static constexpr UINT32 FRAMES = 480;

  HRESULT Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME period,
                     const WAVEFORMATEX*, const GUID*) override
  {
    periods.push_back(period);
    // An attempt beyond the listed answers throws, so a client that keeps trying cannot go
    // unnoticed.
    return answers.at(periods.size() - 1);
  }
  HRESULT GetBufferSize(UINT32* frames) override { return Give(frames, FRAMES); }
  HRESULT GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME* least) override
  {
    // In units of 100 ns, so 3 ms.
    return Give(least, 30000);
  }
  HRESULT GetService(REFIID, void** service) override
  {
    // The interface handed out carries a reference that the client has to release, as COM
    // requires.
    AddRef();
    return Give(service, static_cast<IAudioRenderClient*>(this));
  }
  HRESULT SetEventHandle(HANDLE handle) override { return Give(&event, handle); }
  HRESULT GetBuffer(UINT32, BYTE** data) override
  {
    // The flags count the buffers released so far, so the fifth request is the one that fails.
    if (flags.size() < 4)
      return Give(data, reinterpret_cast<BYTE*>(buffer.data()));
    is_gone.Set();
    return AUDCLNT_E_DEVICE_INVALIDATED;
  }
  HRESULT ReleaseBuffer(UINT32, DWORD buffer_flags) override
  {
    flags.push_back(buffer_flags);
    SetEvent(event);
    return S_OK;
  }

  ULONG AddRef() override { return ++references; }
  // Only counts: the endpoint is a local variable of the test and must not delete itself at zero.
  ULONG Release() override { return --references; }
  HRESULT Start() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT GetCurrentPadding(UINT32*) override { return E_NOTIMPL; }
  HRESULT GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
  HRESULT IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override
  {
    return E_NOTIMPL;
  }

  // The type comes from the destination alone, which lets the value convert, as from an Endpoint
  // pointer to an IAudioClient pointer.
  template <typename T>
  static HRESULT Give(T* destination, std::type_identity_t<T> value)
  {
    *destination = value;
    return S_OK;
  }

  std::vector<HRESULT> answers;
  std::vector<REFERENCE_TIME> periods;
  std::vector<DWORD> flags;
  std::array<s16, 2 * FRAMES> buffer{};
  HANDLE event = nullptr;
  ULONG references = 0;
  Common::Event is_gone;
};

TEST(WASAPI, NegotiatesItsPeriodAndReleasesWhatItTook)
{
  const struct
  {
    std::vector<HRESULT> answers;
    std::vector<REFERENCE_TIME> periods;
    const char* message;
  } cases[] = {
      {{S_OK}, {130000}, "Successfully"},
      {{AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED, S_OK}, {130000, 300000}, "Successfully"},
      {{AUDCLNT_E_DEVICE_IN_USE}, {130000}, "already in use"},
      {{AUDCLNT_E_UNSUPPORTED_FORMAT}, {130000}, "period set to 130000"},
  };
  const Support::Machine machine({.settings = {"Main.DSP.Volume=200"}});
  for (const auto& test : cases)
  {
    Support::LogCapture log;
    const auto mixer = std::make_unique<Mixer>(48000);
    mixer->PushSamples(std::vector(2000, GuestFrame{.right = 100, .left = 30000}));
    Endpoint endpoint;
    endpoint.answers = test.answers;
    const auto activate = [&endpoint](IAudioClient** client) {
      endpoint.AddRef();
      return Endpoint::Give(client, &endpoint);
    };

    auto client = WASAPIClient::Start(activate, *mixer);
    // There is a client exactly when the last answer was a success.
    ASSERT_EQ(client != nullptr, test.answers.back() == S_OK);
    if (client)
    {
      endpoint.is_gone.Wait();
      client.reset();
      // The first buffer is released as silence and the other three carry the mixer's sound.
      EXPECT_THAT(endpoint.flags, testing::ElementsAre(AUDCLNT_BUFFERFLAGS_SILENT, 0, 0, 0));
      // At a volume of 200 percent the left 30000 is clipped to 32767, and the right 100 becomes
      // 200.
      EXPECT_EQ(endpoint.buffer.rbegin()[1], 32767);
      EXPECT_NEAR(endpoint.buffer.back(), 200, 2);
    }
    EXPECT_EQ(endpoint.periods, test.periods);
    // Checked whether or not a client came about, as a failed start has to give back its
    // references too.
    EXPECT_EQ(endpoint.references, 0u);
    EXPECT_TRUE(log.Contains(test.message));
  }
}
}  // namespace
