// Copies the main executable out of a disc image, so that a module can be recompiled from it.

#include <cstdio>

#include <fmt/core.h>

#include "Common/Host/CommandLine.h"
#include "DiscIO/DiscExtractor.h"
#include "DiscIO/Volume.h"
#include "UICommon/GameRoot.h"

int main(int argc, char** argv)
{
  // Returns the exit code along with printing, so that a check can report and leave in one
  // statement.
  const auto fail = [](const std::string& reason) {
    fmt::print(stderr, "extractdol: {}\n", reason);
    return EXIT_FAILURE;
  };

  const std::vector<std::string> arguments = Common::GetProgramArguments(argc, argv);
  if (arguments.size() != 2)
    return fail("usage: extractdol IMAGE OUTPUT.dol");
  const std::string& image = arguments[0];

  const std::unique_ptr<DiscIO::Volume> volume = DiscIO::CreateDisc(image);
  if (!volume)
    return fail(image + " is not a disc image");
  // The ID is compared before anything is extracted, so an image of another disc ends the run with
  // the output path untouched. Both IDs go into the message to show which disc was given.
  if (const std::string id = volume->GetGameID(); id != PINNED_DISC_ID)
    return fail(fmt::format("expected disc ID {}; {} has {}", PINNED_DISC_ID, image, id));
  if (!DiscIO::ExtractBootDOL(*volume, volume->GetGamePartition(), arguments[1]))
    return fail("the disc's executable could not be copied");
  return EXIT_SUCCESS;
}
