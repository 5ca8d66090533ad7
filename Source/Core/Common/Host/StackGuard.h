// Turns an overflow of the calling thread's stack into a fault that leaves enough stack to be
// handled and survived. On Linux the handler needs a signal stack of its own.

#pragma once

#include <cstddef>
#include <cstdint>

namespace Common::StackGuard
{
// May be called again. The guard lasts as long as the thread.
bool Install(std::size_t reserve_bytes);

// Whether a fault at this address is the guard's. Windows tells so by the kind of fault instead.
bool Contains(std::uintptr_t address);

// From the fault handler: lets the thread go on into the reserve.
void Lift();
// Once the stack has unwound.
void Restore();
}  // namespace Common::StackGuard
