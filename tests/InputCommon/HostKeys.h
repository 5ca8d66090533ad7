// Works the host's keyboard and mouse as a player would.

#pragma once

#include "Common/WindowInfo.h"

struct HostKey
{
  const char* x_name;
  // Above 0xFF for an extended key.
  u16 scan_code;
};

void FocusWindow(const WindowInfo& window);
void SetHostKey(HostKey key, bool down);
void SetRightMouseButton(bool down);
// Lets the window's thread take part in the delivery of input, where the host needs that.
void PumpWindowMessages();
