// The ways of running guest code. The numbers are stored in settings files and movies.

#pragma once

namespace PowerPC
{
enum class CPUCore
{
  Interpreter = 0,
  JIT64 = 1,
  CachedInterpreter = 5,
  StaticRecomp = 6,
};

constexpr CPUCore GetDefaultCPUCore()
{
  return CPUCore::JIT64;
}

// Whether the interpreter or the compiling core runs the guest.
enum class CoreMode
{
  Interpreter = 0,
  JIT = 1,
};
}  // namespace PowerPC
