// The little of OpenAL that the stream uses. The library is optional, and loaded at run time.

#pragma once

#include "Common/CommonTypes.h"

namespace OpenAL
{
struct Device;
struct Context;

enum Constant : int
{
  DEFAULT_DEVICE_SPECIFIER = 0x1004,
  RENDERER = 0xB003,

  BUFFER = 0x1009,
  GAIN = 0x100A,
  SOURCE_STATE = 0x1010,
  PLAYING = 0x1012,
  BUFFERS_PROCESSED = 0x1016,

  FORMAT_STEREO_16 = 0x1103,
  FORMAT_SURROUND_16 = 0x120B,
  // Floats where the library has the extension for them, and integers otherwise.
  FORMAT_SURROUND_32 = 0x120C,

  INVALID_NAME = 0xA001,
  INVALID_ENUM = 0xA002,
};

struct Library
{
  void (*alBufferData)(u32 buffer, int format, const void* data, int size, int rate);
  char (*alcCloseDevice)(Device* device);
  Context* (*alcCreateContext)(Device* device, const int* attributes);
  void (*alcDestroyContext)(Context* context);
  Device* (*alcGetContextsDevice)(Context* context);
  Context* (*alcGetCurrentContext)();
  const char* (*alcGetString)(Device* device, int what);
  char (*alcIsExtensionPresent)(Device* device, const char* name);
  char (*alcMakeContextCurrent)(Context* context);
  Device* (*alcOpenDevice)(const char* name);
  void (*alDeleteBuffers)(int count, const u32* buffers);
  void (*alDeleteSources)(int count, const u32* sources);
  void (*alGenBuffers)(int count, u32* buffers);
  void (*alGenSources)(int count, u32* sources);
  int (*alGetError)();
  void (*alGetSourcei)(u32 source, int what, int* value);
  const char* (*alGetString)(int what);
  char (*alIsExtensionPresent)(const char* name);
  void (*alSourcef)(u32 source, int what, float value);
  void (*alSourcei)(u32 source, int what, int value);
  void (*alSourcePlay)(u32 source);
  void (*alSourceQueueBuffers)(u32 source, int count, const u32* buffers);
  void (*alSourceStop)(u32 source);
  void (*alSourceUnqueueBuffers)(u32 source, int count, u32* buffers);
};

// Null when the library or one of the functions is missing. Once found, it stays for good.
const Library* Load();
}  // namespace OpenAL
