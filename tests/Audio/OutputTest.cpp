// What the real outputs cannot be made to do in audible_tones.py.

#include <utility>

#include <gmock/gmock.h>

#include "AudioCommon/Outputs/OpenALStream.h"
#include "Common/Threading/Event.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"

namespace
{
// A card that offers 5.1 in 16 bits, and then refuses it.
struct RefusingCard
{
  // The library's entries are plain function pointers, and the lambdas put there can capture
  // nothing, so all that they share has to be static.
  static inline std::vector<std::pair<int, int>> formats_and_sizes;
  static inline int error = 0;
  static inline Common::Event is_full;

  // Takes the signature from the pointer it is given, so one template can fill entries of any type
  // with a function that returns zero or null.
  template <typename Result, typename... Arguments>
  static void Ignore(Result (*&function)(Arguments...))
  {
    function = [](Arguments...) { return Result(); };
  }

  static OpenAL::Library MakeLibrary()
  {
    OpenAL::Library al;
    [](auto&... functions) {
      (Ignore(functions), ...);
    }(al.alcCloseDevice, al.alcDestroyContext, al.alcGetContextsDevice, al.alcGetCurrentContext,
      al.alcMakeContextCurrent, al.alDeleteBuffers, al.alDeleteSources, al.alGenBuffers,
      al.alGenSources, al.alGetSourcei, al.alGetString, al.alSourcef, al.alSourcei, al.alSourcePlay,
      al.alSourceQueueBuffers, al.alSourceStop, al.alSourceUnqueueBuffers);
    al.alcIsExtensionPresent = [](auto, auto) { return char(1); };
    al.alcGetString = [](auto, auto) { return "card"; };
    al.alcOpenDevice = [](auto) { return reinterpret_cast<OpenAL::Device*>(&error); };
    al.alcCreateContext = [](auto, auto) { return reinterpret_cast<OpenAL::Context*>(&error); };
    al.alIsExtensionPresent = [](const char* name) {
      return char(name == std::string_view("AL_EXT_MCFORMATS"));
    };
    // Reading the error clears it, as in OpenAL, so a refusal is reported once and does not spoil
    // the next buffer.
    al.alGetError = [] { return std::exchange(error, 0); };
    al.alBufferData = [](u32, int format, const void*, int size, int) {
      error = format == OpenAL::FORMAT_STEREO_16 ? 0 : OpenAL::INVALID_ENUM;
      formats_and_sizes.emplace_back(format, size);
      // The third buffer shows that the stream went on in stereo after the refused one and its
      // replacement.
      if (formats_and_sizes.size() == 3)
        is_full.Set();
    };
    return al;
  }
};

TEST(OpenALStream, FallsBackToStereoWhenSurroundIsRefused)
{
  const Support::Machine machine(
      {.settings = {"Main.Core.DPL2Decoder=True", "Main.Core.DSPHLE=False"}});
  Support::LogCapture log;
  const OpenAL::Library library = RefusingCard::MakeLibrary();
  {
    OpenALStream stream(library);
    ASSERT_TRUE(stream.Init());
    // Leaving the scope then destroys the stream, so the list is not read while the stream exists.
    RefusingCard::is_full.Wait();
  }
  using testing::Pair;
  // All three hold 320 frames of 16-bit samples: 320 * 6 * 2 = 3840 bytes in 5.1, and 320 * 2 * 2
  // = 1280 in stereo. The third comes straight in stereo, with no new attempt at 5.1.
  EXPECT_THAT(RefusingCard::formats_and_sizes,
              testing::ElementsAre(Pair(0x120B, 3840), Pair(0x1103, 1280), Pair(0x1103, 1280)));
  EXPECT_EQ(log.Count("Unable to set 5.1"), 1u);
}
}  // namespace
