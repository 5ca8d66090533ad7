// Settings listeners that run only on the CPU thread, where the emulated machine is consistent.
// A change made there runs them at once; any other waits for the CPU thread's next check.
// The list has no lock: only the thread that runs the emulated CPU may use these functions.

#pragma once

#include <functional>

#include "Common/Config/ConfigStore.h"

ConfigListenerHandle AddCpuThreadConfigListener(std::function<void()> callback);
void RemoveCpuThreadConfigListener(ConfigListenerHandle handle);

// Runs the listeners if another thread has changed a setting since they last ran.
void RunCpuThreadConfigListeners();
