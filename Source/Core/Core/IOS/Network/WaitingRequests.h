// The requests that a network service keeps waiting on its slots, the sockets or contexts that
// it numbers for the guest. A slot has two lanes, what goes out and what comes in, and a request
// holds one of them or both: sends keep their order among themselves and so do receives, while a
// request that holds both (a connection, a handshake) comes before all that follow it. Only the
// oldest request of each lane of a slot may go on. No slot comes back with a state, so what waited
// when it was saved is answered as gone at the next update.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "Common/CommonTypes.h"
#include "Core/IOS/Device.h"

class PointerWrap;

namespace IOS::HLE
{
namespace Lane
{
inline constexpr u8 OUTGOING = 1;
inline constexpr u8 INCOMING = 2;
inline constexpr u8 BOTH = OUTGOING | INCOMING;
}  // namespace Lane

// What does not depend on the service's own kind of request: answering, and the requests lost to
// a state load.
class WaitingAnswers
{
public:
  // `gone_answer` is what a request gets when its slot is closed or lost.
  WaitingAnswers(EmulationKernel& ios, s32 gone_answer) : m_ios(ios), m_gone_answer(gone_answer) {}

protected:
  void Answer(u32 request_address, s32 value);
  void AnswerGone(u32 request_address) { Answer(request_address, m_gone_answer); }
  void AnswerLost();
  // Saves the addresses of the requests that wait, with those lost and not yet answered. When
  // reading, keeps those that a loaded state had waiting as lost and returns true.
  bool DoState(PointerWrap& p, std::vector<u32> waiting);

private:
  EmulationKernel& m_ios;
  s32 m_gone_answer;
  std::vector<u32> m_lost;
};

// `Operation` is what the service keeps of a request while it waits; the service carries it on
// with a function of (slot, Operation&) that gives the answer once it is over, none while it must
// wait.
template <typename Operation, size_t SLOTS>
class WaitingRequests : WaitingAnswers
{
public:
  using WaitingAnswers::WaitingAnswers;

  // Carried out now unless an earlier request of the slot still holds one of its lanes.
  template <typename Continue>
  std::optional<IPCReply> Begin(u32 request_address, u32 slot, u8 lanes, Operation operation,
                                Continue&& go_on)
  {
    const bool lane_busy = std::ranges::any_of(m_waiting, [&](const Waiting& waiting) {
      return waiting.slot == slot && (waiting.lanes & lanes) != 0;
    });
    if (!lane_busy)
    {
      if (const std::optional<s32> answer = go_on(slot, operation))
        return IPCReply(*answer);
    }
    m_waiting.push_back({request_address, slot, lanes, std::move(operation)});
    return std::nullopt;
  }

  template <typename Continue>
  void Update(Continue&& go_on)
  {
    AnswerLost();
    // Those behind a request that cannot go on keep their order.
    std::array<u8, SLOTS> blocked{};
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
    {
      if ((blocked[it->slot] & it->lanes) == 0)
      {
        if (const std::optional<s32> answer = go_on(it->slot, it->operation))
        {
          Answer(it->request_address, *answer);
          it = m_waiting.erase(it);
          continue;
        }
      }
      blocked[it->slot] |= it->lanes;
      ++it;
    }
  }

  // Answers every waiting request of the slot, or of every slot, as gone.
  void Drop(std::optional<u32> only)
  {
    std::erase_if(m_waiting, [&](const Waiting& waiting) {
      if (only && waiting.slot != *only)
        return false;
      AnswerGone(waiting.request_address);
      return true;
    });
  }

  // True when a state was read: the service then lets go of all its slots.
  bool DoState(PointerWrap& p)
  {
    std::vector<u32> waiting;
    for (const Waiting& request : m_waiting)
      waiting.push_back(request.request_address);
    if (!WaitingAnswers::DoState(p, std::move(waiting)))
      return false;
    m_waiting.clear();
    return true;
  }

private:
  struct Waiting
  {
    u32 request_address;
    u32 slot;
    u8 lanes;
    Operation operation;
  };

  std::deque<Waiting> m_waiting;
};
}  // namespace IOS::HLE
