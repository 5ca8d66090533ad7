/*
 * Presses keys and the right mouse button by running xdotool, one process for each change, and
 * fails the running test if the tool exits with an error.
 */
#include <gtest/gtest.h>

#include "HostKeys.h"
#include "Support/Process.h"

static void RunXdotool(const char* command, const char* argument)
{
  const Support::ProcessResult result =
      Support::RunProcess({"/usr/bin/env", "xdotool", command, argument});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
}

void FocusWindow(const WindowInfo&) {}

void SetHostKey(HostKey key, bool down)
{
  RunXdotool(down ? "keydown" : "keyup", key.x_name);
}

void SetRightMouseButton(bool down)
{
  RunXdotool(down ? "mousedown" : "mouseup", "3");
}

void PumpWindowMessages() {}
