/*
 * Opens the OpenAL library on demand and fills one shared table of its functions, which callers
 * reach through a plain pointer. The file stays open only if every function was found, so an open
 * file also means a complete table.
 */
#include "AudioCommon/Outputs/OpenALLibrary.h"

#include <mutex>

#include "AudioCommon/Outputs/HostAudio.h"
#include "Common/Host/LoadedLibrary.h"

namespace OpenAL
{
namespace
{
bool Resolve(const LoadedLibrary& file, Library& library)
{
// The field and the exported symbol share one spelling, so a new field of Library needs its own
// FIND here or stays null.
#define FIND(name) file.GetSymbol(#name, &library.name)
  return FIND(alBufferData) && FIND(alcCloseDevice) && FIND(alcCreateContext) &&
         FIND(alcDestroyContext) && FIND(alcGetContextsDevice) && FIND(alcGetCurrentContext) &&
         FIND(alcGetString) && FIND(alcIsExtensionPresent) && FIND(alcMakeContextCurrent) &&
         FIND(alcOpenDevice) && FIND(alDeleteBuffers) && FIND(alDeleteSources) &&
         FIND(alGenBuffers) && FIND(alGenSources) && FIND(alGetError) && FIND(alGetSourcei) &&
         FIND(alGetString) && FIND(alIsExtensionPresent) && FIND(alSourcef) && FIND(alSourcei) &&
         FIND(alSourcePlay) && FIND(alSourceQueueBuffers) && FIND(alSourceStop) &&
         FIND(alSourceUnqueueBuffers);
#undef FIND
}
}  // namespace

const Library* Load()
{
  static std::mutex mutex;
  static Library library;
  // Never closed: the library's own threads may outlive our static objects.
  static LoadedLibrary& file = *new LoadedLibrary;

  const std::lock_guard lock(mutex);
  // A failed attempt is not remembered: the next call tries again.
  if (!file.IsOpen() && file.Open(AudioCommon::OPENAL_LIBRARY_NAME) && !Resolve(file, library))
    file.Close();
  return file.IsOpen() ? &library : nullptr;
}
}  // namespace OpenAL
