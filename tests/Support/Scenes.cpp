#include "Support/Scenes.h"

#include <utility>

#include "Support/GuestRun.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/Commands/GpuThreadRequests.h"
#include "VideoCommon/EFB/EFBInterface.h"

namespace Support
{
namespace
{
constexpr u16 WIDTH = 640;
constexpr u16 HEIGHT = 480;
constexpr const char* CPU_CORE = "cached";
constexpr const char* RAW_PICTURES = "Graphics.Settings.FrameDumpsResolutionType=2";

// In the order in which they are drawn.
constexpr const char* SCENE_NAMES[] = {"primitives",   "scissored", "mesh",     "lit",
                                       "textured",     "stages",    "fogged",   "blended",
                                       "stored_alpha", "copied",    "landscape"};
}  // namespace

Machine::Options DrawingOptions(const std::string& program, const std::string& video,
                                std::vector<std::string> settings)
{
  settings.insert(settings.begin(), "Graphics.Hacks.EFBAccessEnable=True");
  return {program, CPU_CORE, video, std::move(settings)};
}

Picture PeekPicture(Machine& machine)
{
  Picture picture = {WIDTH, HEIGHT, {}};
  // One request for the whole picture, not one a pixel.
  machine.OnCPUThread([&picture] {
    GpuThreadRequests::GetInstance().RunBlocking([&picture] {
      for (u16 y = 0; y < HEIGHT; ++y)
      {
        for (u16 x = 0; x < WIDTH; ++x)
          picture.pixels.push_back(g_efb_interface->PeekColor(x, y) & 0xFF'FFFF);
      }
    });
  });
  return picture;
}

Scenes RenderScenes(const std::string& video, const std::vector<std::string>& settings)
{
  Machine machine(DrawingOptions("scenes.dol", video, settings));
  Scenes scenes;
  for (const char* const name : SCENE_NAMES)
  {
    machine.RunToLine(name);
    scenes[name] = PeekPicture(machine);
  }
  return scenes;
}

Picture PresentedPicture(std::string_view program, u32 field, const std::string& video,
                         std::vector<std::string> options)
{
  const ScratchFolder folder;
  const std::string path = folder.Path("picture.png");
  // The run ends at its last field; the limit only stops one that hangs. A machine started afresh
  // compiles every shader, which under Wine takes seconds for each, and more on a busy machine.
  options.insert(options.end(), {"--video", video, "--frames", std::to_string(field), "--png", path,
                                 "--set", RAW_PICTURES, "--timeout", "600"});
  EXPECT_TRUE(Passed(RunGuest(program, CPU_CORE, options)));
  return Picture::Load(path);
}
}  // namespace Support
