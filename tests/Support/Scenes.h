// Runs the scenes of guest/tests/scenes on any video back end. The software renderer's pictures are
// checked against values worked out by hand, and the other back ends' against its pictures:
//
//   const Scenes expected = RenderScenes(SOFTWARE_RENDERER);
//   for (const auto& [name, picture] : RenderScenes("Vulkan"))
//     EXPECT_TRUE(PicturesMatch(name, picture, expected.at(name), {.levels = 1}));
//
// A test program needs LIBRARIES scene_support, which brings the guest programs with it.

#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Machine.h"
#include "Support/Picture.h"

namespace Support
{
inline const std::string SOFTWARE_RENDERER = "Software Renderer";

using Scenes = std::map<std::string, Picture>;

// For a machine whose embedded framebuffer PeekPicture can read.
Machine::Options DrawingOptions(const std::string& program, const std::string& video,
                                std::vector<std::string> settings = {});
// The 640 by 480 pixels of the embedded framebuffer, as the guest's CPU reads them. They have not
// been through the conversion to YUV that a presented picture may have suffered.
Picture PeekPicture(Machine& machine);

// All of scenes.dol, in one run of a machine in this process.
Scenes RenderScenes(const std::string& video, const std::vector<std::string>& settings = {});

// What guestrun saves of a program's field, at the size of the external framebuffer. From its
// sixth field on, "still.dol" shows the scene "landscape". A failed run fails the test.
Picture PresentedPicture(std::string_view program, u32 field, const std::string& video,
                         std::vector<std::string> options = {});
}  // namespace Support
