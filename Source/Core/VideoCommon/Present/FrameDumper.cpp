/*
 * Takes a frame from the GPU to a PNG file in steps. CaptureFrame copies it into the readback
 * texture, and at the end of the frame FlushFrameDump swaps that with the output texture, maps it
 * and wakes the worker, which writes the file and signals that it is done. The mapped pixels
 * belong to the worker between the two events, so the output texture may be unmapped, swapped or
 * freed only after WaitForWorker. The thread starts with the first frame handed over and ends in
 * StopFrameDumping.
 */
#include "VideoCommon/Present/FrameDumper.h"

#include <utility>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/Assert.h"
#include "Common/FileUtil.h"
#include "Common/Image.h"
#include "Common/Logging/Log.h"
#include "Common/Threading/Thread.h"
#include "Common/UserPaths.h"
#include "Core/Config/GraphicsSettings.h"
#include "Core/Config/PlaybackSettings.h"
#include "Core/System.h"
#include "VideoCommon/Gfx/AbstractFramebuffer.h"
#include "VideoCommon/Gfx/AbstractGfx.h"
#include "VideoCommon/Gfx/AbstractStagingTexture.h"
#include "VideoCommon/Gfx/AbstractTexture.h"
#include "VideoCommon/UI/OnScreenDisplay.h"
#include "VideoCommon/VideoEvents.h"

std::unique_ptr<FrameDumper> g_frame_dumper;

FrameDumper::FrameDumper()
    : m_frame_end_hook(Core::System::GetInstance().GetVideoEvents().after_frame.Register(
          [this](Core::System&) { FlushFrameDump(); }))
{
}

FrameDumper::~FrameDumper()
{
  // The worker uses the members, and destroying a std::thread that has not been joined would end
  // the program.
  StopFrameDumping();
}

void FrameDumper::RequestScreenshot(std::string path)
{
  // The worker takes name and flag under the same lock, so it can't pair one request with the path
  // of another. A second request made before that replaces the first, and only its path is
  // written.
  std::lock_guard lock(m_screenshot_lock);
  m_screenshot_name = std::move(path);
  m_screenshot_request = true;
}

bool FrameDumper::IsFrameDumping() const
{
  // The flag is atomic, so it can be read here without the lock.
  return m_screenshot_request || GetSetting(Config::Movie::DumpFrames);
}

// Video encoders want sides that are multiples of four.
int FrameDumper::GetDumpSizeAlignment() const
{
  return GetSetting(Config::Movie::DumpFrames) ? 4 : 1;
}

void FrameDumper::CaptureFrame(const AbstractTexture* texture, const Common::Rect& source_rect,
                               const Common::Rect& target_rect)
{
  const s32 width = target_rect.GetWidth();
  const s32 height = target_rect.GetHeight();

  // Only the size of the target counts, not its position. A frame that already has that size is
  // copied straight from the source, without the scaling pass.
  Common::Rect rect = source_rect;
  if (rect.GetWidth() != width || rect.GetHeight() != height)
  {
    if (!CheckFrameDumpRenderTexture(width, height))
      return;
    // From here on the source is the whole render texture, so both the rectangle and the texture
    // must be replaced.
    rect = m_frame_dump_render_texture->GetRect();
    g_gfx->ScaleTexture(m_frame_dump_render_framebuffer.get(), rect, texture, source_rect);
    texture = m_frame_dump_render_texture.get();
  }

  // A frame that was waiting in a texture of another size has gone with it.
  m_frame_dump_needs_flush = CheckReadbackTexture(width, height);
  if (m_frame_dump_needs_flush)
  {
    m_frame_dump_readback_texture->CopyFromTexture(texture, rect, 0, 0,
                                                   m_frame_dump_readback_texture->GetRect());
  }
}

bool FrameDumper::CheckFrameDumpRenderTexture(u32 width, u32 height)
{
  const TextureConfig config{
      .width = width, .height = height, .flags = TextureConfig::RENDER_TARGET};
  // Testing the framebuffer too means that a failure to create it last time leads to a new
  // attempt.
  if (m_frame_dump_render_framebuffer && m_frame_dump_render_texture->GetConfig() == config)
    return true;

  // The framebuffer was created on the texture, so it goes first.
  m_frame_dump_render_framebuffer.reset();
  m_frame_dump_render_texture.reset();
  m_frame_dump_render_texture = g_gfx->CreateTexture(config, "Frame dump render texture");
  if (!m_frame_dump_render_texture)
  {
    ALERT_WARNING("Failed to allocate frame dump render texture");
    return false;
  }

  m_frame_dump_render_framebuffer =
      g_gfx->CreateFramebuffer(m_frame_dump_render_texture.get(), nullptr);
  ASSERT(m_frame_dump_render_framebuffer);
  return m_frame_dump_render_framebuffer != nullptr;
}

bool FrameDumper::CheckReadbackTexture(u32 width, u32 height)
{
  const TextureConfig config{.width = width, .height = height};
  // The swap in FlushFrameDump brings the other texture here, which may be null or still have an
  // older size, so this is checked for each capture.
  if (!m_frame_dump_readback_texture || m_frame_dump_readback_texture->GetConfig() != config)
  {
    m_frame_dump_readback_texture.reset();
    m_frame_dump_readback_texture =
        g_gfx->CreateStagingTexture(StagingTextureType::Readback, config);
  }
  return m_frame_dump_readback_texture != nullptr;
}

void FrameDumper::FlushFrameDump()
{
  // Clearing the flag up front also ends the recursion: StopFrameDumping calls this method again,
  // and that call returns here.
  if (!std::exchange(m_frame_dump_needs_flush, false))
    return;

  // The worker may still be reading the output texture. It has to finish, and the texture has to
  // be unmapped, before the swap makes it the target of the next copy.
  WaitForWorker();
  std::swap(m_frame_dump_readback_texture, m_frame_dump_output_texture);
  HandFrameToWorker();

  if (!IsFrameDumping())
    StopFrameDumping();
}

void FrameDumper::HandFrameToWorker()
{
  AbstractStagingTexture& texture = *m_frame_dump_output_texture;
  texture.Flush();
  // On failure the frame is dropped and m_frame_dump_frame_running stays false, so nobody waits
  // for a signal that won't come.
  if (!texture.Map())
  {
    LOG_ERROR(Video, "Failed to map texture for dumping.");
    return;
  }

  m_frame_dump_data = {texture.GetMappedPointer(), texture.GetWidth(), texture.GetHeight(),
                       texture.GetMappedStride()};
  // The flag is set before the thread exists, because the worker's loop reads it. Later frames
  // find it set and reuse the thread.
  if (!m_frame_dump_thread_running.exchange(true))
    m_frame_dump_thread = std::thread(&FrameDumper::DumpThread, this);
  m_frame_dump_start.Set();
  m_frame_dump_frame_running = true;
}

void FrameDumper::WaitForWorker()
{
  // Without a frame in the worker's hands the event would never be set, and the wait would not
  // end.
  if (!std::exchange(m_frame_dump_frame_running, false))
    return;

  m_frame_dump_done.Wait();
  m_frame_dump_output_texture->Unmap();
}

void FrameDumper::StopFrameDumping()
{
  FlushFrameDump();
  // The flush above may have stopped the worker already.
  if (!m_frame_dump_thread_running)
    return;

  WaitForWorker();
  // The flag must be cleared before the event is set: the worker tests it on waking, and would
  // otherwise take this for another frame.
  m_frame_dump_thread_running = false;
  m_frame_dump_start.Set();
  m_frame_dump_thread.join();

  m_frame_dump_render_framebuffer.reset();
  m_frame_dump_render_texture.reset();
  m_frame_dump_readback_texture.reset();
  m_frame_dump_output_texture.reset();
}

void FrameDumper::DumpThread()
{
  SetCurrentThreadName("FrameDumping");
  if (!GetSetting(Config::Graphics::DumpFramesAsImages))
  {
    LOG_WARNING(Video, "FrameDump: Corvane was not compiled with FFmpeg, using fallback option. "
                       "Frames will be saved as PNG images instead.");
  }

  // Kept for the life of the thread, so the question about overwriting is asked once and not for
  // every frame. A refusal turns dumping off.
  bool sequence_started = false;
  for (m_frame_dump_start.Wait(); m_frame_dump_thread_running; m_frame_dump_start.Wait())
  {
    const std::optional<std::string> screenshot = TakeScreenshotRequest();
    if (screenshot && WriteFramePNG(m_frame_dump_data, *screenshot))
      OSD::AddMessage("Screenshot saved to " + *screenshot);

    if (GetSetting(Config::Movie::DumpFrames))
    {
      sequence_started = sequence_started || BeginImageSequence();
      if (sequence_started)
        WriteNextImage();
      else
        SetVolatileSetting(Config::Movie::DumpFrames, false);
    }

    // Set only after both the screenshot and the dumped image, since the pixels may be unmapped
    // from here on.
    m_frame_dump_done.Set();
  }
}

std::optional<std::string> FrameDumper::TakeScreenshotRequest()
{
  std::lock_guard lock(m_screenshot_lock);
  if (!m_screenshot_request.exchange(false))
    return std::nullopt;
  return std::exchange(m_screenshot_name, {});
}

bool FrameDumper::BeginImageSequence()
{
  // Numbering starts again at 1 with each new thread, and only the first file is checked for being
  // there already.
  m_frame_dump_image_counter = 1;
  const std::string path = GetImagePath();
  return GetSetting(Config::Movie::DumpFramesSilent) || !File::Exists(path) ||
         ASK_YES_NO("Frame dump image(s) '{0}' already exists. Overwrite?", path);
}

void FrameDumper::WriteNextImage()
{
  WriteFramePNG(m_frame_dump_data, GetImagePath());
  // The number goes up even if the write failed, so a missing number marks a lost frame.
  ++m_frame_dump_image_counter;
}

std::string FrameDumper::GetImagePath() const
{
  return fmt::format("{}framedump_{}.png", File::GetUserPath(UserPathIndex::DumpFramesDir),
                     m_frame_dump_image_counter);
}

bool FrameDumper::WriteFramePNG(const Frame& frame, const std::string& path)
{
  return SaveRGBAAsRGBPNG(path, frame.pixels, frame.width, frame.height, frame.stride,
                          GetSetting(Config::Graphics::PNGCompressionLevel));
}
