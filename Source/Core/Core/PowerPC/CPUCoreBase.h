// The interface of every engine that executes guest code.

#pragma once

class CPUCoreBase
{
public:
  virtual ~CPUCoreBase() = default;

  virtual void Init() = 0;
  virtual void Shutdown() = 0;

  // Drops all compiled code.
  virtual void ClearCache() = 0;

  // Runs until the CPU manager leaves the running state.
  virtual void Run() = 0;

  // Executes one instruction, or one block on a core that works in blocks.
  virtual void SingleStep() = 0;

  virtual const char* GetName() const = 0;
};
