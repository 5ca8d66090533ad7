// Save states: the whole machine in one file. docs/save-states.md describes the format.

#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

class PointerWrap;

namespace Core
{
class System;
}

namespace State
{
constexpr int NUM_SLOTS = 10;

// Start and stop the threads that copy the machine for a save and write the files. Shutdown waits
// for the pending files.
void Init(Core::System& system);
void Shutdown();

// What follows fails unless a machine runs, and tells the player the outcome on screen. Call it
// from another thread than the CPU's and without a guard, or from a job of Core::RunOnCPUThread:
// in the midst of an instruction or an event the machine is in no state to be saved.

// Returns once the machine has been copied; the file is written in the background, and
// `on_written` is called on the writer's thread once it is complete on the disk.
bool SaveAs(Core::System& system, const std::string& path,
            std::function<void()> on_written = nullptr);
// Waits for the files of all earlier saves. False when one of them could not be written.
bool FlushSaves();
// A state that is refused leaves the machine as it was.
bool LoadAs(Core::System& system, const std::string& path);

// The running game's numbered states, 1 to NUM_SLOTS, in the user's StateSaves folder.
std::string GetSlotPath(int slot);
bool Save(Core::System& system, int slot);
bool Load(Core::System& system, int slot);

// The same without a file: the bare stream of DoState. Empty on failure.
std::vector<u8> SaveToBuffer(Core::System& system);
bool LoadFromBuffer(Core::System& system, std::span<const u8> buffer);

// Transfers the machine. CPU thread only.
void DoState(Core::System& system, PointerWrap& p);
}  // namespace State
