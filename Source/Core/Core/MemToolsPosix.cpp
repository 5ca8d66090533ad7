/*
 * Turns memory faults of the process into calls to the JIT. The signal handler copies the thread's
 * registers into a `MachineContext`, lets the JIT repair the access and writes the registers back,
 * so the thread resumes with them when the handler returns. Faults that the JIT does not take go
 * to whichever handler was installed before. Installing saves the former actions and signal stack,
 * and uninstalling puts them back.
 */
#include "Core/MemTools.h"

#include <csignal>

#include <ucontext.h>

#include "Common/Assert.h"
#include "Common/Host/StackGuard.h"
#include "Core/PowerPC/JitInterface.h"
#include "Core/System.h"

namespace MemTools
{
namespace
{
// `s_previous_actions` runs parallel to this list, and `PassOn` counts on there being exactly two
// entries.
constexpr std::array FAULT_SIGNALS{SIGSEGV, SIGBUS};

// Maps an index of `MachineContext::gpr` to its slot in the signal context, which has an order of
// its own.
constexpr std::array<int, 16> GPR_SLOTS{REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                        REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                        REG_R12, REG_R13, REG_R14, REG_R15};

// The bit of a page fault's error code that marks an instruction fetch.
constexpr greg_t FAULT_ON_FETCH = 0x10;

bool s_installed = false;
std::array<struct sigaction, FAULT_SIGNALS.size()> s_previous_actions;

// A fault in the stack's guard zone leaves no room for the handler on the thread's own stack.
alignas(16) std::array<u8, 256 << 10> s_handler_stack;
stack_t s_previous_stack;

// True means that the thread may run the faulting instruction again, or go on wherever the JIT has
// pointed it.
bool HandleFault(uintptr_t address, gregset_t& registers)
{
  JitInterface& jit = Core::System::GetInstance().GetJitInterface();
  if (registers[REG_ERR] & FAULT_ON_FETCH)
    return false;

  // No registers are passed or changed here, so after success the same instruction is tried again.
  if (Common::StackGuard::Contains(address))
    return jit.HandleStackFault();

  MachineContext context{.rip = u64(registers[REG_RIP])};
  for (size_t i = 0; i < GPR_SLOTS.size(); ++i)
    context.gpr[i] = u64(registers[GPR_SLOTS[i]]);
  // On refusal the copy is dropped, and the earlier handler sees the registers as they were at the
  // fault.
  if (!jit.HandleFault(address, &context))
    return false;

  for (size_t i = 0; i < GPR_SLOTS.size(); ++i)
    registers[GPR_SLOTS[i]] = greg_t(context.gpr[i]);
  registers[REG_RIP] = greg_t(context.rip);
  return true;
}

void PassOn(int number, siginfo_t* info, void* context)
{
  const struct sigaction& previous = s_previous_actions[number == FAULT_SIGNALS[0] ? 0 : 1];
  // The flag tells which of the two handler members is valid. An ignored signal is treated like
  // the default one, as returning would only lead to the same fault again.
  if (previous.sa_flags & SA_SIGINFO)
  {
    previous.sa_sigaction(number, info, context);
  }
  else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
  {
    previous.sa_handler(number);
  }
  else
  {
    // The signal waits until this handler returns, and then ends the process at the fault.
    std::signal(number, SIG_DFL);
    std::raise(number);
  }
}

void OnSignal(int number, siginfo_t* info, void* context)
{
  // Signals sent by a process, as with `kill`, have a code of zero or less and carry no fault
  // address.
  const bool is_fault = info->si_code > 0;
  gregset_t& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  if (!is_fault || !HandleFault(uintptr_t(info->si_addr), registers))
    PassOn(number, info, context);
}
}  // namespace

void InstallExceptionHandler()
{
  ASSERT(!s_installed);
  if (s_installed)
    return;

  // The signal stack belongs to the calling thread alone, whereas the actions below hold for the
  // whole process. It is set first, so that it is there once the handler can run.
  const stack_t stack{.ss_sp = s_handler_stack.data(), .ss_size = s_handler_stack.size()};
  sigaltstack(&stack, &s_previous_stack);

  struct sigaction action = {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (size_t i = 0; i < FAULT_SIGNALS.size(); ++i)
    sigaction(FAULT_SIGNALS[i], &action, &s_previous_actions[i]);
  s_installed = true;
}

void UninstallExceptionHandler()
{
  ASSERT(s_installed);
  if (!s_installed)
    return;

  // In reverse order: our handler is gone before its stack is taken away.
  for (size_t i = 0; i < FAULT_SIGNALS.size(); ++i)
    sigaction(FAULT_SIGNALS[i], &s_previous_actions[i], nullptr);
  sigaltstack(&s_previous_stack, nullptr);
  s_installed = false;
}
}  // namespace MemTools
