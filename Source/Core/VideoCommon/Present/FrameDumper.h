// Writes presented frames to PNG files on a thread of its own: screenshots on request, and every
// frame while frame dumping is on. Two staging textures take turns, so that the GPU can copy one
// frame while the previous one is being compressed.

#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Common/CommonTypes.h"
#include "Common/HookableEvent.h"
#include "Common/Rect.h"
#include "Common/Threading/Event.h"

class AbstractFramebuffer;
class AbstractStagingTexture;
class AbstractTexture;

class FrameDumper
{
public:
  FrameDumper();
  ~FrameDumper();

  // Saves the next presented frame. May be called on any thread.
  void RequestScreenshot(std::string path);

  bool IsFrameDumping() const;
  int GetDumpSizeAlignment() const;

  // Copies the source rectangle, scaled to the size of the target rectangle.
  void CaptureFrame(const AbstractTexture* texture, const Common::Rect& source_rect,
                    const Common::Rect& target_rect);
  // Hands the captured frame, if there is one, to the worker.
  void FlushFrameDump();
  // Returns once every captured frame has been written.
  void StopFrameDumping();

private:
  struct Frame
  {
    const u8* pixels = nullptr;
    u32 width = 0;
    u32 height = 0;
    u32 stride = 0;
  };

  bool CheckFrameDumpRenderTexture(u32 width, u32 height);
  bool CheckReadbackTexture(u32 width, u32 height);
  void HandFrameToWorker();
  void WaitForWorker();

  void DumpThread();
  std::optional<std::string> TakeScreenshotRequest();
  bool BeginImageSequence();
  void WriteNextImage();
  std::string GetImagePath() const;
  static bool WriteFramePNG(const Frame& frame, const std::string& path);

  std::thread m_frame_dump_thread;
  std::atomic<bool> m_frame_dump_thread_running = false;
  Common::Event m_frame_dump_start;
  Common::Event m_frame_dump_done;
  // The worker's, with the output texture, between those two events.
  Frame m_frame_dump_data;

  std::unique_ptr<AbstractTexture> m_frame_dump_render_texture;
  std::unique_ptr<AbstractFramebuffer> m_frame_dump_render_framebuffer;
  std::unique_ptr<AbstractStagingTexture> m_frame_dump_readback_texture;
  std::unique_ptr<AbstractStagingTexture> m_frame_dump_output_texture;
  bool m_frame_dump_needs_flush = false;
  bool m_frame_dump_frame_running = false;
  u32 m_frame_dump_image_counter = 0;

  std::atomic<bool> m_screenshot_request = false;
  std::mutex m_screenshot_lock;
  std::string m_screenshot_name;

  Common::EventHook m_frame_end_hook;
};

extern std::unique_ptr<FrameDumper> g_frame_dumper;
