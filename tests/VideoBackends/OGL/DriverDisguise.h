// Makes the host's OpenGL driver pass for an older or a faulty one. The back end is told of less
// than there is and is refused nothing, so all that it draws is still drawn and checked.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

class GLContext;

struct Driver
{
  u32 version = 450;
  // Beyond what the version implies. There is always debug output.
  std::vector<std::string> extensions = {};
  std::string vendor = "Some Vendor";
  std::string missing_function = {};
};

// While this lives, the OpenGL back end sees that driver.
class DriverDisguise
{
public:
  explicit DriverDisguise(Driver driver);
  ~DriverDisguise();
};
