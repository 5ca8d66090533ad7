#include <gtest/gtest.h>

#include "HostKeys.h"
#include "Support/Process.h"

static void RunXdotool(const char* command, const char* argument)
{
  EXPECT_EQ(Support::RunProcess({"/usr/bin/env", "xdotool", command, argument}).exit_code, 0);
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
