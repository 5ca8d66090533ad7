/*
 * Finds the guest's threads by walking a doubly linked list in guest memory, and copies each
 * record into a view. ListAll starts from the thread that a fixed address points to, and follows
 * its links both ways. Guest memory may hold anything, so addresses are checked before they are
 * followed, and a thread counts only while the sentinel stands at its stack's end.
 */
#include "Core/Debugger/GuestThreads.h"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "Core/PowerPC/MMU.h"

namespace
{
using PowerPC::MMU;

constexpr u32 THREAD_LIST_ADDRESS = 0x8000'00DC;

// What is not RAM reads as zero.
GuestOSThread ReadThread(const Core::CPUThreadGuard& guard, u32 address)
{
  std::array<u8, sizeof(GuestOSThread)> bytes{};
  // Byte by byte, so that a record which is only partly readable keeps the part that is.
  for (u8& byte : bytes)
  {
    if (const auto read = MMU::HostTryRead<u8>(guard, address++))
      byte = read->value;
  }
  // The bytes stay in guest order; the BigEndian fields swap them when they are read.
  return std::bit_cast<GuestOSThread>(bytes);
}

template <typename T, size_t size>
std::array<T, size> ToHost(const std::array<Common::BigEndian<T>, size>& values)
{
  std::array<T, size> result;
  std::ranges::transform(values, result.begin(), &Common::BigEndian<T>::Get);
  return result;
}
}  // namespace

GuestOSThreadView::GuestOSThreadView(const Core::CPUThreadGuard& guard, u32 address)
    : m_address(address), m_thread(ReadThread(guard, address))
{
}

std::vector<std::unique_ptr<GuestThreadView>>
GuestOSThreadView::ListAll(const Core::CPUThreadGuard& guard)
{
  const auto head_address = MMU::HostTryRead<u32>(guard, THREAD_LIST_ADDRESS);
  if (!head_address || !MMU::HostIsRAMAddress(guard, head_address->value))
    return {};
  const GuestOSThreadView head(guard, head_address->value);
  if (!head.IsValid(guard))
    return {};

  std::vector<std::unique_ptr<GuestThreadView>> threads;
  // Shared by both walks and holding the first thread from the start, so that a list which loops
  // back on itself ends the walk.
  std::set<u32> visited{head.m_address};
  const auto follow = [&](Common::BigEndian<u32> GuestOSThread::*link) {
    u32 address = head.m_thread.*link;
    while (address != 0 && MMU::HostIsRAMAddress(guard, address) && visited.insert(address).second)
    {
      auto view = std::make_unique<GuestOSThreadView>(guard, address);
      // An invalid thread ends this direction, because its links cannot be relied on either.
      if (!view->IsValid(guard))
        return;
      address = view->m_thread.*link;
      threads.push_back(std::move(view));
    }
  };

  // The backward walk meets the nearest thread first. With A, B, head, C in the list it collects
  // B, A; reversing gives A, B, and then head and C follow.
  follow(&GuestOSThread::previous);
  std::ranges::reverse(threads);
  threads.push_back(std::make_unique<GuestOSThreadView>(head));
  follow(&GuestOSThread::next);
  return threads;
}

GuestThreadContext GuestOSThreadView::GetContext(const Core::CPUThreadGuard& guard) const
{
  if (!IsValid(guard))
    return {};

  const GuestOSContext& saved = m_thread.context;
  return {
      .gpr = ToHost(saved.gpr),
      .cr = saved.cr,
      .lr = saved.lr,
      .ctr = saved.ctr,
      .xer = saved.xer,
      .fpr = ToHost(saved.fpr),
      .fpscr = saved.fpscr,
      .srr0 = saved.srr0,
      .srr1 = saved.srr1,
      .mode = saved.mode,
      .state = saved.state,
      .gqr = ToHost(saved.gqr),
      .ps1 = ToHost(saved.ps1),
  };
}

std::string GuestOSThreadView::GetSpecific(const Core::CPUThreadGuard& guard) const
{
  std::string text;
  for (const u32 pointer : m_thread.specific)
  {
    // The first pointer outside RAM ends the list, even if a later one would be good.
    if (!MMU::HostIsRAMAddress(guard, pointer))
      break;
    text += fmt::format("{:08x} \"{}\"\n", pointer, MMU::HostGetString(guard, pointer));
  }
  return text;
}

bool GuestOSThreadView::IsValid(const Core::CPUThreadGuard& guard) const
{
  // The stack's end comes from the snapshot but the word is read now, so the answer can change
  // during a view's life. An unreadable word means invalid.
  const auto word = MMU::HostTryRead<u32>(guard, GetStackEnd());
  return word && word->value == GuestOSThread::STACK_SENTINEL;
}
