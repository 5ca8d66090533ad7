// What the core asks of the program around it. The defaults suit a program without a window.

#pragma once

#include <string>

namespace Core
{
// Called from any of the emulation's threads.
class Host
{
public:
  virtual ~Host() = default;

  virtual bool HasFocus() const { return true; }
  virtual bool HasFullFocus() const { return true; }
  virtual void SetWindowTitle(const std::string&) {}
  // The emulated software has ended by itself, and the CPU is paused: the host should call Stop.
  virtual void OnGuestExit() {}
  // Host jobs are waiting for HostDispatchJobs.
  virtual void WakeUp() {}
};

// Set before a boot and cleared (with null) after the stop.
void SetHost(Host* host);
Host& GetHost();
}  // namespace Core
