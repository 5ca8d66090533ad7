// The choices that the graphics settings offer. The numbers are stored in settings files, which
// may also hold numbers that are not listed here.

#pragma once

enum class AspectMode
{
  Auto,
  ForceWide,
  ForceStandard,
  Stretch,
  // The custom ratio, scaled by how far the picture departs from 4:3.
  Custom,
  // The custom ratio as it is.
  CustomStretch,
  // The proportions of the external framebuffer's own pixels.
  Raw,
};

enum class StereoMode
{
  Off,
  SideBySide,
  TopAndBottom,
  Anaglyph,
  QuadBuffer,
  Passive,
};

enum class ShaderCompilationMode
{
  Synchronous,
  SynchronousUberShaders,
  AsynchronousUberShaders,
  AsynchronousSkipRendering,
};

enum class TextureFilteringMode
{
  Default,
  Nearest,
  Linear,
};

// A forced level is the base-2 logarithm of the sample count.
enum class AnisotropicFilteringMode
{
  Default = -1,
  Force1x,
  Force2x,
  Force4x,
  Force8x,
  Force16x,
};

// The post-processing shader gives the other numbers their meaning.
enum class OutputResamplingMode
{
  Default,
};

enum class GameColorSpace
{
  NTSC_M,
  NTSC_J,
  PAL,
};

enum class VertexLoaderType
{
  Native,
  Software,
  Compare,
};

enum class FrameDumpResolutionType
{
  Window,
  AspectCorrected,
  Raw,
};

namespace FreeLook
{
enum class ControlType
{
  SixAxis,
  FirstPerson,
  Orbital,
};
}  // namespace FreeLook
