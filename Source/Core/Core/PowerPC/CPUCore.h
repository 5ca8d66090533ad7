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
}  // namespace PowerPC
